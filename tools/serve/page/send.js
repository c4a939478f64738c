// send.js: requests to the server. Posts run one after another, so a key's
// release never overtakes its press; a refusal becomes an Error with the
// server's own reason. A post resolves with the answer's JSON, or null for none
// (204): a key or world event that started a branch answers with what it did.

async function reason(res) {
  const answer = await res.json().catch(() => ({}));
  return new Error(answer.error || `${res.status} ${res.statusText}`);
}

let chain = Promise.resolve();
export function post(path, body) {
  const run = () =>
    fetch(path, {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify(body)
    }).then(async (res) => {
      if (!res.ok) throw await reason(res);
      return res.status === 204 ? null : res.json().catch(() => null);
    });
  const result = chain.then(run);
  chain = result.catch(() => {});
  return result;
}

export async function getJson(path) {
  const res = await fetch(path);
  if (!res.ok) throw await reason(res);
  return res.json();
}

export async function getBlob(path) {
  const res = await fetch(path);
  if (!res.ok) throw await reason(res);
  return res.blob();
}
