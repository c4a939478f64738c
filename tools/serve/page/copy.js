// copy.js: a call, a group or the whole frame onto the clipboard, as numbered
// lines of text or as JSON with the parameters by name.
import {$} from './dom.js';
import {say} from './messages.js';
import {callText, keyName, paramName} from './naming.js';

function callJson(c, n) {
  const out = {n};
  if (c.native) {
    out.native = c.native;
    out.role = c.role;
    out.args = Object.fromEntries(c.args.map((v, k) => [paramName(c, k), v]));
    if (c.result !== undefined) out.result = c.result;
  } else if (c.key !== undefined) {
    Object.assign(out, {
      key: keyName(c.key),
      is_up_now: c.is_up_now,
      was_down_before: c.was_down_before
    });
  } else {
    Object.assign(out, c);
    out.n = n;
  }
  return out;
}

async function copyText(text, what) {
  document.body.dataset.copied = what;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Without the clipboard's permission: the old way, through a selection.
    const area = document.createElement('textarea');
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  say(`copied ${what}`);
}

// ENTRIES: [[call, its number]] of frame FRAME (its number in the trace).
export function copyCalls(entries, frame, what) {
  const text =
    $('copy-format').value === 'json'
      ? JSON.stringify(
          {frame: Number(frame), calls: entries.map(([c, n]) => callJson(c, n))},
          null,
          1
        )
      : `frame ${frame}\n` + entries.map(([c, n]) => `${n}. ${callText(c)}`).join('\n');
  return copyText(text, what);
}

$('copy-format').addEventListener('change', (e) => e.target.blur());
