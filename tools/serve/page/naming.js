// naming.js: how the page names keys and native calls, the same everywhere: a key
// as "num1 (97)", a call as its role, hash, named arguments and result. The
// parameter names come from the game's natives table (one native a line,
// tab-separated), read once.

const nativeParams = new Map(); // hash text → parameter names in push order
const nativeRoles = new Map(); // hash text → the native's role

// Resolves once the table is read (or could not be).
export const namesLoaded = fetch('/natives-reference.tsv')
  .then((r) => r.text())
  .then((text) => {
    for (const line of text.split('\n')) {
      if (!line || line.startsWith('#')) continue;
      const [hash, , params, , role] = line.split('\t');
      const names =
        params && params !== 'none'
          ? params.split(';').map((p) => p.trim().split(/\s+/).pop())
          : [];
      const key = hash.toUpperCase().replace(/^0X/, '0x');
      nativeParams.set(key, names);
      if (role) nativeRoles.set(key, role);
    }
  })
  .catch(() => {});

export function paramName(call, k) {
  const names = nativeParams.get(call.native);
  return names && names[k] ? names[k] : `arg${k}`;
}

export const nativeRole = (hash) => nativeRoles.get(hash) || '';

export function keyName(code) {
  const name =
    code >= 0x60 && code <= 0x69
      ? 'num' + (code - 0x60)
      : code === 0x08
        ? 'backspace'
        : '0x' + code.toString(16).toUpperCase().padStart(2, '0');
  return `${name} (${code})`;
}

// A value as the calls list shows it: texts quoted, hashes and numbers bare.
export const valueText = (v) =>
  typeof v === 'string' && !/^0x[0-9A-F]+$/.test(v) ? JSON.stringify(v) : String(v);

// One line for an entry of a frame's calls: a native, a host operation, a key
// message or a world event.
export function callText(c) {
  if (c.native) {
    let out = `${c.role}  ${c.native}  (${c.args.map((v, k) => `${paramName(c, k)}=${valueText(v)}`).join(', ')})`;
    if (c.result !== undefined)
      out += ' → ' + (Array.isArray(c.result) ? `[${c.result.join(', ')}]` : valueText(c.result));
    return out;
  }
  if (c.host)
    return c.host + (c.ms !== undefined ? ` ${c.ms} ms` : c.arg !== undefined ? ` ${c.arg}` : '');
  if (c.key !== undefined) {
    return (
      `key ${keyName(c.key)} ${c.is_up_now ? 'up' : c.was_down_before ? 'repeat' : 'down'}` +
      `  (is-up-now ${c.is_up_now}, was-down-before ${c.was_down_before}, with-alt ${c.with_alt})`
    );
  }
  if (c.event !== undefined) return 'event: ' + c.event;
  return JSON.stringify(c);
}

// A call by what it does, for a sentence: a native by its role, anything else as listed.
const callName = (c) => (c.native ? c.role || c.native : callText(c));

// What changed from call BEFORE to call AFTER (either may be missing), in the call's
// own terms: `text "EQUIPMENT" → "GEAR"` for an argument by its parameter's name,
// the answer, or another call.
export function changeText(before, after) {
  if (before == null && after == null) return 'no change';
  if (before == null) return `a new call to ${callName(after)}`;
  if (after == null) return `no call to ${callName(before)}`;
  if (!before.native || before.native !== after.native)
    return `a call to ${callName(after)} instead of ${callName(before)}`;
  const changes = [];
  const count = Math.max(before.args.length, after.args.length);
  for (let k = 0; k < count; k++) {
    const [was, now] = [before.args[k], after.args[k]];
    if (JSON.stringify(was) !== JSON.stringify(now))
      changes.push(`${paramName(after, k)} ${valueOrNone(was)} → ${valueOrNone(now)}`);
  }
  if (JSON.stringify(before.result) !== JSON.stringify(after.result))
    changes.push(`answer ${resultText(before.result)} → ${resultText(after.result)}`);
  return changes.length ? changes.join(', ') : `the same call to ${callName(after)}`;
}

const valueOrNone = (v) => (v === undefined ? '–' : valueText(v));
const resultText = (r) =>
  r === undefined ? '–' : Array.isArray(r) ? `[${r.join(', ')}]` : valueText(r);
