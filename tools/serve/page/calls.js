// calls.js: the frame's native calls, grouped as the plug-in made them (each menu
// row under its caption, each drawn text, the feature tick's checks, the input,
// the waits), with a filter that keeps each call's own number, copying, and
// breakpoints set from a call. Asked for only while the panel is shown.
import {$, make} from './dom.js';
import {wantCalls} from './stream.js';
import {callText, namesLoaded, paramName, valueText} from './naming.js';
import {copyCalls} from './copy.js';
import {addBreakpoint, loadBreakpoints} from './breakpoints.js';

let shown = false;
let lastKey = '';
let lastList = [];
let lastHit = '';
let marked = null; // {frame, call}: the call a comparison points at
const closedGroups = new Set();

export function toggleCalls() {
  shown = !shown;
  document.body.classList.toggle('calls-shown', shown);
  for (const id of ['calls', 'calls-tools', 'breakpoints']) $(id).hidden = !shown;
  $('calls-toggle').textContent = shown ? 'Hide' : 'Show';
  if (shown) loadBreakpoints();
  else {
    $('calls-count').textContent = '';
    lastKey = '';
  }
  wantCalls(shown);
}

export const callsShown = () => shown;

// Marks call CALL (its index) of frame FRAME (as the API numbers frames) until
// another is marked; BEFORE is what that call was in the build before.
export function markCall(frame, call, before) {
  marked = {frame, call};
  $('difference').replaceChildren(
    ...(before === undefined
      ? []
      : [
          make('b', '', `call ${call + 1} in the build before: `),
          typeof before === 'string' ? before : callText(before)
        ])
  );
  if (!shown) toggleCalls();
  lastHit = '';
}

// The form under a native call: break on it, or on one of its arguments' values.
function breakForm(c) {
  const onNative = make('button', '', 'Break on this native');
  onNative.addEventListener('click', () => addBreakpoint({native: c.native}));
  const form = make('div', 'break-form', onNative);
  if (c.args.length) {
    const slot = make('select', '');
    slot.setAttribute('aria-label', 'The argument to compare');
    c.args.forEach((v, k) =>
      slot.append(new Option(`${paramName(c, k)} = ${valueText(v)}`, String(k)))
    );
    const onArgs = make('button', '', 'Break on these arguments');
    onArgs.title = 'Break when this native is called with the argument picked beside, as here';
    onArgs.addEventListener('click', () => {
      const k = Number(slot.value);
      addBreakpoint({native: c.native, arg: k, equals: c.args[k]});
    });
    form.append(onArgs, slot);
  }
  return form;
}

function callItem(c, n, frame) {
  const li = make('li', '', callText(c));
  li.value = n; // its own number, whatever the filter hides
  li.dataset.n = n;
  const copy = make('button', 'copy');
  copy.title = 'Copy this call';
  copy.setAttribute('aria-label', `Copy call ${n}`);
  copy.addEventListener('click', () => copyCalls([[c, n]], frame, `call ${n}`));
  li.append(copy);
  if (c.native) {
    const brk = make('button', 'brk');
    brk.title = 'Set a breakpoint on this call';
    brk.setAttribute('aria-label', `Break on call ${n}`);
    brk.addEventListener('click', () => {
      const open = li.querySelector('.break-form');
      if (open) open.remove();
      else li.append(breakForm(c));
    });
    li.append(brk);
  }
  return li;
}

function groupItem(g, n, calls) {
  const details = make('details', g.kind);
  const id = `${n}:${g.kind}:${g.title}`;
  details.open = !closedGroups.has(id);
  details.addEventListener('toggle', () => {
    if (details.open) closedGroups.delete(id);
    else closedGroups.add(id);
  });
  const title = make(
    'b',
    '',
    g.kind === 'row' ? `row “${g.title}”` : g.kind === 'text' ? `text “${g.title}”` : g.title
  );
  const entries = calls.calls.slice(g.first, g.first + g.size).map((c, i) => [c, g.first + i + 1]);
  const copyGroup = make('button', 'copy');
  copyGroup.title = 'Copy this group';
  copyGroup.setAttribute('aria-label', 'Copy this group');
  copyGroup.addEventListener('click', (e) => {
    e.preventDefault();
    copyCalls(entries, calls.frame, `group ${title.textContent}`);
  });
  const summary = make(
    'summary',
    '',
    title,
    g.natives ? ` · ${g.natives} call${g.natives === 1 ? '' : 's'}` : '',
    copyGroup
  );
  details.append(summary, make('ol', '', ...entries.map(([c, k]) => callItem(c, k, calls.frame))));
  return details;
}

// Marks LI and brings it into the panel's view once; the page stays put.
function highlight(li, cls, key) {
  li.classList.add(cls);
  if (lastHit === key) return;
  lastHit = key;
  const box = $('calls');
  box.scrollTop = li.offsetTop - box.clientHeight / 2;
}

// CALLS: the frame's calls as the stream sends them; HIT: the break, if any.
export function drawCalls(calls, hit) {
  const key = JSON.stringify([calls.calls, calls.groups]);
  if (key !== lastKey) {
    lastKey = key;
    $('calls').replaceChildren(...calls.groups.map((g, n) => groupItem(g, n, calls)));
    lastList = calls.calls;
  }
  const box = $('calls');
  for (const li of box.querySelectorAll('li.hit, li.differs'))
    li.classList.remove('hit', 'differs');
  const at = (call) => box.querySelector(`li[data-n="${call + 1}"]`);
  // The API numbers a frame by the frames run: the trace's number plus one.
  if (hit && hit.call !== undefined && hit.frame === calls.frame + 1 && at(hit.call))
    highlight(at(hit.call), 'hit', 'break' + JSON.stringify(hit));
  else if (marked && marked.frame === calls.frame + 1 && at(marked.call))
    highlight(at(marked.call), 'differs', `mark ${marked.frame} ${marked.call}`);
  else if (!hit) lastHit = '';
  const difference = $('difference');
  difference.hidden = !(marked && marked.frame === calls.frame + 1 && difference.childNodes.length);
  box.dataset.frame = calls.frame;
  box.dataset.count = calls.count;
  filterCalls();
}

function filterCalls() {
  if (!shown) return;
  const words = $('calls-filter').value.trim().toLowerCase();
  let matched = 0,
    total = 0;
  for (const group of $('calls').children) {
    let any = false;
    for (const li of group.querySelectorAll('li')) {
      const match = !words || li.firstChild.textContent.toLowerCase().includes(words);
      li.classList.toggle('hidden', !match);
      any ||= match;
    }
    group.classList.toggle('hidden', !any);
  }
  for (const li of $('calls').querySelectorAll('details:not(.host):not(.input) li')) {
    total++;
    if (!li.classList.contains('hidden')) matched++;
  }
  $('calls-count').textContent =
    `· frame ${$('calls').dataset.frame} · ` +
    (words ? `${matched} of ${total} calls` : `${total} calls`);
}

$('calls-toggle').addEventListener('click', toggleCalls);
$('copy-frame').addEventListener('click', () =>
  copyCalls(
    lastList.map((c, i) => [c, i + 1]),
    $('calls').dataset.frame,
    `frame ${$('calls').dataset.frame}`
  )
);
$('calls-filter').addEventListener('input', filterCalls);
namesLoaded.then(() => {
  lastKey = '';
}); // drawn again with the parameters' names
