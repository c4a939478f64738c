// log.js: the Log panel: status messages, the world's notes, sounds, world events
// and, if asked, menu texts, each with its tick and the time since the session
// began. It follows the newest line unless scrolled back.
import {$} from './dom.js';

const MaxLogLines = 2000;
const kindNames = {
  message: 'message',
  world: 'world',
  event: 'event',
  sound: 'sound',
  text: 'menu',
  fault: 'fault'
};
let startTick = null;
const shownKinds = new Set();
const kindShown = (kind) => kind === 'fault' || shownKinds.has(kind);

for (const box of $('log-filters').querySelectorAll('input')) {
  if (box.checked) shownKinds.add(box.dataset.kind);
  box.addEventListener('change', () => {
    if (box.checked) shownKinds.add(box.dataset.kind);
    else shownKinds.delete(box.dataset.kind);
    for (const li of $('log').children) li.classList.toggle('hidden', !kindShown(li.dataset.kind));
  });
}

// The tick at which the session began, from the first frame seen.
export function noteStart(frame) {
  if (startTick === null) startTick = (frame.tick - frame.elapsed) >>> 0;
}

function timeOf(tick) {
  if (startTick === null) return `${tick}`;
  const ms = (tick - startTick) >>> 0;
  return `${tick} +${(ms / 1000).toFixed(3)}s`;
}

// LINES appended; FRESH: the stream starts over, so the lines shown go first.
export function addLogLines(lines, fresh) {
  const log = $('log');
  if (fresh) log.replaceChildren();
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  for (const line of lines) {
    const li = document.createElement('li');
    li.className = line.kind + (kindShown(line.kind) ? '' : ' hidden');
    li.dataset.kind = line.kind;
    const t = document.createElement('span');
    t.className = 't';
    t.textContent = timeOf(line.tick);
    const k = document.createElement('span');
    k.className = 'k';
    k.textContent = kindNames[line.kind] || line.kind;
    li.append(t, k, line.text);
    log.append(li);
  }
  while (log.children.length > MaxLogLines) log.firstChild.remove();
  if (atEnd) log.scrollTop = log.scrollHeight;
}
