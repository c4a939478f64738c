// messages.js: the one line beside the toolbar that says what an action did or
// why it was refused. It never wraps (the header keeps its height); the whole
// text is in its tooltip. An error stays until a later action succeeds.
import {$} from './dom.js';

let timer = null;

// Says TEXT; BAD marks a refusal. A good message fades after a few seconds unless
// KEEP: a state the session stays in, such as the build that took over.
export function say(text, bad = false, keep = false) {
  const el = $('control-status');
  el.textContent = text;
  el.title = text;
  el.classList.toggle('bad', bad);
  clearTimeout(timer);
  if (!bad && !keep) timer = setTimeout(() => clear(), 6000);
}

// An action went through: an old refusal no longer holds.
export function succeeded() {
  if ($('control-status').classList.contains('bad')) clear();
}

function clear() {
  const el = $('control-status');
  el.textContent = '';
  el.title = '';
  el.classList.remove('bad');
}
