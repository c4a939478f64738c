// breakpoints.js: the session's breakpoints, listed with remove and clear, and set
// from the calls panel. The server keeps one list for every tab: each change posts
// the whole list (POST /api/breakpoints replaces it) and shows the list it answers.
import {$, make} from './dom.js';
import {getJson, post} from './send.js';
import {say, succeeded} from './messages.js';
import {nativeRole, paramName, valueText} from './naming.js';

let list = [];

// One text per breakpoint whatever the order of its keys (the server sorts them).
const canonical = (b) =>
  JSON.stringify(Object.fromEntries(Object.entries(b).sort(([x], [y]) => (x < y ? -1 : 1))));

export function describe(b) {
  if (b.status) return 'a new status text';
  if (b.created) return 'a character, vehicle, fire or blip made';
  if (b.fault) return 'a fault of the plug-in';
  const role = nativeRole(b.native);
  const what = `${role ? role + '  ' : ''}${b.native}`;
  if (b.arg === undefined) return what;
  return `${what}  with ${paramName(b, b.arg)} = ${valueText(b.equals)}`;
}

function draw() {
  $('breakpoint-count').textContent = list.length ? `(${list.length})` : '';
  $('breakpoints-clear').disabled = list.length === 0;
  $('breakpoint-list').replaceChildren(
    ...list.map((b, i) => {
      const remove = make('button', 'remove', 'remove');
      remove.title = 'Remove this breakpoint';
      remove.addEventListener('click', () =>
        replace(
          list.filter((_, k) => k !== i),
          'removed a breakpoint'
        )
      );
      const li = make('li', '', make('span', '', describe(b)), remove);
      li.dataset.breakpoint = JSON.stringify(b);
      return li;
    })
  );
}

async function replace(next, done) {
  try {
    list = await post('/api/breakpoints', next);
    succeeded();
    say(done);
  } catch (e) {
    say('breakpoints not changed: ' + e.message, true);
  }
  draw();
}

// Adds B unless the list has it already.
export function addBreakpoint(b) {
  const text = canonical(b);
  if (list.some((x) => canonical(x) === text)) {
    say('that breakpoint is set already');
    return Promise.resolve();
  }
  return replace([...list, b], 'break on ' + describe(b));
}

// The list as the server holds it now (another tab may have changed it).
export function loadBreakpoints() {
  return getJson('/api/breakpoints')
    .then((answer) => {
      list = answer;
      draw();
    })
    .catch(() => {});
}

$('breakpoints-clear').addEventListener('click', () => replace([], 'cleared the breakpoints'));
$('breakpoint-add').addEventListener('change', (e) => {
  const kind = e.target.value;
  e.target.value = '';
  e.target.blur();
  if (kind) addBreakpoint({[kind]: true});
});
