// history.js: the session's timeline (scrub, marks, step back), the diff between
// the frame picked and the one on show, copying the frame's calls, and the calls'
// parameter names from the game's natives table. Frames are shown by their number
// in the trace, as the header shows them: the API's frame number less one.
'use strict';

// ---------------------------------------------------------------------------
// Parameter names: the game's table, one native a line, tab-separated
// ---------------------------------------------------------------------------

const nativeParams = new Map(); // hash text → parameter names in push order
fetch('/natives-reference.tsv').then((r) => r.text()).then((text) => {
  for (const line of text.split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const [hash, , params] = line.split('\t');
    const names = params && params !== 'none'
      ? params.split(';').map((p) => p.trim().split(/\s+/).pop()) : [];
    nativeParams.set(hash.toUpperCase().replace(/^0X/, '0x'), names);
  }
  lastCalls = ''; // redraw the calls with their names
}).catch(() => {});

function paramName(call, k) {
  const names = nativeParams.get(call.native);
  return names && names[k] ? names[k] : `arg${k}`;
}

// ---------------------------------------------------------------------------
// One name for a key everywhere: "num1 (97)"
// ---------------------------------------------------------------------------

function keyName(code) {
  const name = code >= 0x60 && code <= 0x69 ? 'num' + (code - 0x60)
    : code === 0x08 ? 'backspace' : '0x' + code.toString(16).toUpperCase().padStart(2, '0');
  return `${name} (${code})`;
}

// ---------------------------------------------------------------------------
// Copying: a call, a group or the whole frame, as text or JSON
// ---------------------------------------------------------------------------

function callJson(c, n) {
  const out = {n};
  if (c.native) {
    out.native = c.native;
    out.role = c.role;
    out.args = Object.fromEntries(c.args.map((v, k) => [paramName(c, k), v]));
    if (c.result !== undefined) out.result = c.result;
  } else if (c.key !== undefined) {
    Object.assign(out, {key: keyName(c.key), is_up_now: c.is_up_now, was_down_before: c.was_down_before});
  } else {
    Object.assign(out, c);
    out.n = n;
  }
  return out;
}

let lastCopied = '';
async function copyText(text, what) {
  lastCopied = text;
  document.body.dataset.copied = what;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  showControlStatus(`copied ${what}`);
}

// calls: [[call, its number]]; as lines of text or a JSON array.
function copyCalls(entries, what) {
  const asJson = $('copy-format').value === 'json';
  const frame = $('calls').dataset.frame;
  const text = asJson
    ? JSON.stringify({frame: Number(frame), calls: entries.map(([c, n]) => callJson(c, n))}, null, 1)
    : `frame ${frame}\n` + entries.map(([c, n]) => `${n}. ${callText(c)}`).join('\n');
  copyText(text, what);
}

// ---------------------------------------------------------------------------
// Timeline: scrub to any frame; marks for keys, world events, status texts and
// breakpoint hits
// ---------------------------------------------------------------------------

let timeline = {frame: 0, newest: 0, marks: []};
let scrubbing = false;
const frameLabel = (apiFrame) => (apiFrame > 0 ? String(apiFrame - 1) : 'start');

function drawTimeline() {
  const range = $('timeline');
  range.max = String(Math.max(1, timeline.newest));
  if (!scrubbing) range.value = String(timeline.frame);
  $('timeline-frame').textContent =
    `frame ${frameLabel(Number(range.value))} of ${frameLabel(timeline.newest)}`;
  const marks = timeline.marks.map((m) => {
    const el = document.createElement('span');
    el.className = 'mark ' + m.kind;
    el.style.left = `${(100 * m.frame) / Math.max(1, timeline.newest)}%`;
    el.title = `frame ${frameLabel(m.frame)}: ${m.kind} ${m.text}`;
    el.dataset.frame = m.frame;
    return el;
  });
  $('timeline-marks').replaceChildren(...marks);
}

let timelineAsked = 0;
function refreshTimeline() {
  const asked = ++timelineAsked;
  fetch('/api/timeline').then((r) => r.json()).then((t) => {
    if (asked !== timelineAsked) return;
    timeline = t;
    drawTimeline();
  }).catch(() => {});
}

// While running the marks grow: once a second is enough.
setInterval(() => { if (!control.paused) refreshTimeline(); }, 1000);

function seek(apiFrame) {
  const go = () => sendControl({action: 'seek', frame: apiFrame}).then(refreshTimeline);
  if (control.paused) return go();
  return sendControl({action: 'pause'}).then(go);
}

$('timeline').addEventListener('input', (e) => {
  scrubbing = true;
  $('timeline-frame').textContent =
    `frame ${frameLabel(Number(e.target.value))} of ${frameLabel(timeline.newest)}`;
});
$('timeline').addEventListener('change', (e) => {
  scrubbing = false;
  seek(Number(e.target.value));
  e.target.blur(); // the keypad goes to the game again
});
$('timeline-marks').addEventListener('click', (e) => {
  if (e.target.dataset.frame !== undefined) seek(Number(e.target.dataset.frame));
});

function stepBack() {
  if (!control.paused) {
    showControlStatus('going back works while paused: pause first', true);
    return;
  }
  const n = Math.round(Number($('step-frames').value));
  sendControl({action: 'back', frames: n >= 1 && n <= 600 ? n : 1}).then(refreshTimeline);
}
$('back').addEventListener('click', stepBack);

// ---------------------------------------------------------------------------
// Diff: the frame picked against the one on show, world and screen
// ---------------------------------------------------------------------------

let currentFrame = null;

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
  const a = by(before), b = by(after);
  for (const [h, e] of b) if (!a.has(h)) lines.push(['added', `${name} #${h} ${e.model ?? ''}`.trim()]);
  for (const [h, e] of a) if (!b.has(h)) lines.push(['gone', `${name} #${h} ${e.model ?? ''}`.trim()]);
  for (const [h, e] of b) {
    if (!a.has(h)) continue;
    const fa = flatten('', a.get(h), new Map()), fb = flatten('', e, new Map());
    for (const [k, v] of fb) if (fa.get(k) !== v) lines.push(['changed', `${name} #${h} ${k}: ${fa.get(k) ?? '–'} → ${v}`]);
  }
}

function frameDiff(picked, now) {
  const lines = [];
  const pa = flatten('player', picked.player, new Map()), pb = flatten('player', now.player, new Map());
  for (const [k, v] of pb) if (pa.get(k) !== v) lines.push(['changed', `${k}: ${pa.get(k) ?? '–'} → ${v}`]);
  for (const name of ['characters', 'vehicles', 'fires', 'blips']) diffList(name.replace(/s$/, ''), picked[name], now[name], lines);
  const ta = picked.screen.texts, tb = now.screen.texts;
  for (const t of tb) if (!ta.includes(t)) lines.push(['added', `screen text “${t}”`]);
  for (const t of ta) if (!tb.includes(t)) lines.push(['gone', `screen text “${t}”`]);
  if (ta.length === tb.length && ta.every((t, i) => t === tb[i]) &&
      JSON.stringify(picked.screen.shapes) !== JSON.stringify(now.screen.shapes))
    lines.push(['changed', 'screen: same texts, shapes moved or recoloured']);
  return lines;
}

async function showDiff() {
  const shown = Math.round(Number($('diff-frame').value));
  const out = $('diff');
  if (!(shown >= -1) || !currentFrame) return;
  const res = await fetch(`/api/state?frame=${shown + 1}`);
  const picked = await res.json();
  if (!res.ok) {
    showControlStatus('no diff: ' + (picked.error || res.statusText), true);
    return;
  }
  const lines = frameDiff(picked, currentFrame);
  const title = document.createElement('p');
  title.textContent = `frame ${frameLabel(picked.frame)} → frame ${frameLabel(currentFrame.frame)}: ` +
    (lines.length ? `${lines.length} change${lines.length === 1 ? '' : 's'}` : 'no change');
  const list = document.createElement('ul');
  for (const [kind, text] of lines) {
    const li = document.createElement('li');
    li.className = kind;
    li.textContent = text;
    list.append(li);
  }
  out.replaceChildren(title, list);
  out.hidden = false;
}
$('diff-show').addEventListener('click', showDiff);

// ---------------------------------------------------------------------------
// Errors of the controls, beside the toolbar
// ---------------------------------------------------------------------------

let controlStatusTimer = null;
function showControlStatus(text, bad) {
  const el = $('control-status');
  el.textContent = text;
  el.classList.toggle('bad', !!bad);
  clearTimeout(controlStatusTimer);
  controlStatusTimer = setTimeout(() => { el.textContent = ''; }, 8000);
}

// Called by viewer.js for every frame drawn.
let shownPaused = false;
function onFrame(frame) {
  currentFrame = frame;
  // Paused: the marks of the last second are fetched now, not with the next frame.
  const paused = !!(frame.control && frame.control.paused);
  if (paused && !shownPaused) refreshTimeline();
  shownPaused = paused;
  if (frame.frame !== timeline.frame) {
    timeline.frame = frame.frame;
    timeline.newest = Math.max(timeline.newest, frame.frame);
    if (control.paused) refreshTimeline(); else drawTimeline();
  }
  const hit = frame.control && frame.control.break;
  const el = $('break');
  el.hidden = !hit;
  el.textContent = hit ? `break at frame ${frameLabel(hit.frame)}: ${JSON.stringify(hit.breakpoint)}` +
    (hit.text ? ` · ${hit.text}` : '') : '';
}

refreshTimeline();
$('copy-format').addEventListener('change', (e) => e.target.blur());
