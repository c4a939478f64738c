// diff.js: the frame typed against the one on show: what changed for the player,
// the characters, vehicles, fires and blips (added, gone, changed), and the texts
// on the screen. Frames are typed by their number in the trace.
import {$, make} from './dom.js';
import {getJson} from './send.js';
import {say, succeeded} from './messages.js';
import {frameLabel, newestFrame} from './timeline.js';

let current = null;
export const diffAgainst = (frame) => {
  current = frame;
};

function flatten(prefix, v, out) {
  if (v !== null && typeof v === 'object' && !Array.isArray(v)) {
    for (const [k, x] of Object.entries(v)) flatten(prefix ? `${prefix}.${k}` : k, x, out);
  } else {
    out.set(prefix, JSON.stringify(v));
  }
  return out;
}

// Entities by handle: added, gone, or their fields that changed.
function diffList(name, before, after, lines) {
  const by = (list) => new Map(list.map((e) => [e.handle, e]));
  const a = by(before),
    b = by(after);
  for (const [h, e] of b)
    if (!a.has(h)) lines.push(['added', `${name} #${h} ${e.model ?? ''}`.trim()]);
  for (const [h, e] of a)
    if (!b.has(h)) lines.push(['gone', `${name} #${h} ${e.model ?? ''}`.trim()]);
  for (const [h, e] of b) {
    if (!a.has(h)) continue;
    const fa = flatten('', a.get(h), new Map()),
      fb = flatten('', e, new Map());
    for (const [k, v] of fb)
      if (fa.get(k) !== v)
        lines.push(['changed', `${name} #${h} ${k}: ${fa.get(k) ?? '–'} → ${v}`]);
  }
}

function frameDiff(picked, now) {
  const lines = [];
  const pa = flatten('player', picked.player, new Map()),
    pb = flatten('player', now.player, new Map());
  for (const [k, v] of pb)
    if (pa.get(k) !== v) lines.push(['changed', `${k}: ${pa.get(k) ?? '–'} → ${v}`]);
  for (const name of ['characters', 'vehicles', 'fires', 'blips'])
    diffList(name.replace(/s$/, ''), picked[name], now[name], lines);
  const ta = picked.screen.texts,
    tb = now.screen.texts;
  for (const t of tb) if (!ta.includes(t)) lines.push(['added', `screen text “${t}”`]);
  for (const t of ta) if (!tb.includes(t)) lines.push(['gone', `screen text “${t}”`]);
  if (
    ta.length === tb.length &&
    ta.every((t, i) => t === tb[i]) &&
    JSON.stringify(picked.screen.shapes) !== JSON.stringify(now.screen.shapes)
  )
    lines.push(['changed', 'screen: same texts, shapes moved or recoloured']);
  return lines;
}

async function showDiff() {
  if (!current) return;
  // The trace numbers the frames on show from 0 to the newest run less one.
  const last = Math.max(newestFrame(), current.frame) - 1;
  const typed = $('diff-frame').value.trim();
  const shown = Number(typed);
  if (typed === '' || !Number.isInteger(shown) || shown < 0 || shown > last) {
    say(`no diff: frame ${typed || '(none)'} is not in the session (0 to ${last})`, true);
    return;
  }
  let picked;
  try {
    picked = await getJson(`/api/state?frame=${shown + 1}`);
  } catch (e) {
    say(`no diff with frame ${shown}: ${e.message}`, true);
    return;
  }
  succeeded();
  const lines = frameDiff(picked, current);
  const title = make(
    'p',
    '',
    `frame ${frameLabel(picked.frame)} → frame ${frameLabel(current.frame)}: ` +
      (lines.length ? `${lines.length} change${lines.length === 1 ? '' : 's'}` : 'no change')
  );
  const list = make('ul', '', ...lines.map(([kind, text]) => make('li', kind, text)));
  $('diff-lines').replaceChildren(title, list);
  $('diff').hidden = false;
}

$('diff-show').addEventListener('click', showDiff);
$('diff-frame').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  showDiff();
});
$('diff-close').addEventListener('click', () => {
  $('diff').hidden = true;
});
