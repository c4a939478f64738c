// viewer.js: the live viewer's page. Frames and log lines arrive on a WebSocket;
// keys, world events and frame controls go back as JSON posts, one at a
// time and in order. The frame's native calls are asked for only while the calls
// panel is shown.
'use strict';

const $ = (id) => document.getElementById(id);
const SVG_NS = 'http://www.w3.org/2000/svg';

// ---------------------------------------------------------------------------
// Sending input
// ---------------------------------------------------------------------------

// Posts run one after another, so a key's release never overtakes its press.
let sendChain = Promise.resolve();
function post(path, body) {
  const run = () => fetch(path, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(body),
  }).then(async (res) => {
    if (!res.ok) {
      const answer = await res.json().catch(() => ({}));
      throw new Error(answer.error || res.statusText);
    }
  });
  const result = sendChain.then(run);
  sendChain = result.catch(() => {});
  return result;
}

// ---------------------------------------------------------------------------
// Keys: numeric keypad by key position, the digit row as a fallback, Backspace
// ---------------------------------------------------------------------------

const KeyCodes = {Backspace: 0x08};
for (let n = 0; n <= 9; n++) {
  KeyCodes['Numpad' + n] = 0x60 + n;
  KeyCodes['Digit' + n] = 0x60 + n;
}
const heldKeys = new Set();

function sendKey(code, down, repeat) {
  post('/api/key', down ? {code, down, repeat} : {code, down})
    .catch((e) => showStatus('key not taken: ' + e.message, true));
}

function typingInField(e) {
  const t = e.target;
  return t instanceof HTMLInputElement || t instanceof HTMLSelectElement || t instanceof HTMLTextAreaElement;
}

document.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey || typingInField(e)) return;
  if (shortcut(e)) {
    e.preventDefault();
    return;
  }
  const code = KeyCodes[e.code];
  if (code === undefined) return;
  e.preventDefault();
  const repeat = e.repeat || heldKeys.has(code);
  heldKeys.add(code);
  sendKey(code, true, repeat);
});

document.addEventListener('keyup', (e) => {
  const code = KeyCodes[e.code];
  if (code === undefined || !heldKeys.has(code)) return;
  e.preventDefault();
  heldKeys.delete(code);
  sendKey(code, false);
});

// A key held while the page loses focus would never see its release.
window.addEventListener('blur', () => {
  for (const code of heldKeys) sendKey(code, false);
  heldKeys.clear();
});

// The on-screen keypad: press, repeat while held (as a keyboard does), release.
for (const button of document.querySelectorAll('#keypad button')) {
  const code = Number(button.dataset.code);
  let delay = null, repeater = null;
  const release = () => {
    if (delay === null) return;
    clearTimeout(delay);
    clearInterval(repeater);
    delay = repeater = null;
    button.classList.remove('pressed');
    sendKey(code, false);
  };
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    if (delay !== null) return;
    button.classList.add('pressed');
    sendKey(code, true, false);
    delay = setTimeout(() => { repeater = setInterval(() => sendKey(code, true, true), 33); }, 500);
  });
  for (const type of ['pointerup', 'pointerleave', 'pointercancel']) button.addEventListener(type, release);
}

// ---------------------------------------------------------------------------
// World events
// ---------------------------------------------------------------------------

function showStatus(text, bad) {
  const el = $('event-status');
  el.textContent = text;
  el.classList.toggle('bad', !!bad);
}

function eventBody(name) {
  switch (name) {
    case 'arrest': return {event: 'arrest', ms: Number($('arrest-ms').value)};
    case 'wanted-clear': return {event: 'wanted', level: 0};
    case 'enter-vehicle': return {event: 'enter-vehicle', model: $('vehicle-model').value};
    case 'turn-left': return {event: 'turn', degrees: 45};
    case 'turn-right': return {event: 'turn', degrees: -45};
    case 'move': return {event: 'move', ahead: Number($('move-m').value)};
    default: return {event: name};
  }
}

for (const button of document.querySelectorAll('#events button[data-event]')) {
  button.addEventListener('click', () => {
    const body = eventBody(button.dataset.event);
    post('/api/event', body)
      .then(() => showStatus('sent: ' + button.textContent.trim()))
      .catch((e) => showStatus(e.message, true));
  });
}

fetch('/api/info').then((r) => r.json()).then((info) => {
  const select = $('vehicle-model');
  for (const name of info.vehicle_models) {
    const option = document.createElement('option');
    option.textContent = name;
    if (name === 'FIRETRUK') option.selected = true;
    select.append(option);
  }
}).catch(() => showStatus('could not read the vehicle models', true));

// ---------------------------------------------------------------------------
// Frame controls: one state for every tab, shown as each frame reports it
// ---------------------------------------------------------------------------

let control = {paused: false, speed: 1, stepping: 0};

function sendControl(body) {
  return post('/api/control', body).catch((e) => showControlStatus('not done: ' + e.message, true));
}

function stepFrames() {
  const field = $('step-frames');
  const n = Math.round(Number(field.value));
  if (!(n >= 1 && n <= 600)) {
    showControlStatus('a step is 1 to 600 frames', true);
    return;
  }
  sendControl({action: 'step', frames: n});
}

const togglePause = () => sendControl({action: control.paused ? 'resume' : 'pause'});
$('pause').addEventListener('click', togglePause);
$('step').addEventListener('click', stepFrames);
$('speed').addEventListener('change', (e) => {
  sendControl({action: 'speed', factor: Number(e.target.value)});
  e.target.blur(); // the keypad goes to the game again, not to the speed
});

function nextSpeed() {
  const order = [1, 4, 0];
  sendControl({action: 'speed', factor: order[(order.indexOf(control.speed) + 1) % order.length]});
}

// Keys the plug-in does not use (its keys are the keypad, the digit row and Backspace).
function shortcut(e) {
  if (e.repeat && e.code !== 'KeyN') return false;
  switch (e.code) {
    case 'KeyP': togglePause(); return true;
    case 'KeyN': if (control.paused) stepFrames(); return true;
    case 'KeyF': nextSpeed(); return true;
    case 'KeyC': toggleCalls(); return true;
    case 'KeyB': stepBack(); return true;
    default: return false;
  }
}

function drawControl(c) {
  control = c;
  const pause = $('pause');
  pause.textContent = c.paused ? 'Resume' : 'Pause';
  pause.classList.toggle('paused', c.paused);
  $('step').disabled = !c.paused;
  $('back').disabled = !c.paused;
  const link = $('connection');
  if (link.className === 'good') link.textContent = c.paused ? 'live · paused' : 'live';
  const speed = $('speed');
  if (document.activeElement !== speed) speed.value = String(c.speed);
}

// The session so far as a scenario file, saved by the browser.
$('save').addEventListener('click', async () => {
  try {
    const res = await fetch('/api/scenario');
    if (!res.ok) {
      const answer = await res.json().catch(() => ({}));
      throw new Error(answer.error || res.statusText);
    }
    const url = URL.createObjectURL(await res.blob());
    const link = document.createElement('a');
    link.href = url;
    link.download = 'cinderlock-session.scenario';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    showControlStatus('saved the session as a scenario');
  } catch (e) {
    showControlStatus('not saved: ' + e.message, true);
  }
});

// ---------------------------------------------------------------------------
// The frame's native calls, grouped as the plug-in made them
// ---------------------------------------------------------------------------

let callsShown = false;
let lastCalls = '';
let lastCallList = [];
let lastHit = '';
const closedGroups = new Set();

function toggleCalls() {
  callsShown = !callsShown;
  $('calls').hidden = !callsShown;
  $('calls-filter').hidden = !callsShown;
  $('copy-tools').hidden = !callsShown;
  $('calls-toggle').textContent = callsShown ? 'Hide' : 'Show';
  if (!callsShown) {
    $('calls-count').textContent = '';
    lastCalls = '';
  }
  connect(); // the stream carries the calls only while they are shown
}
$('calls-toggle').addEventListener('click', toggleCalls);
$('copy-frame').addEventListener('click', () =>
  copyCalls(lastCallList.map((c, i) => [c, i + 1]), `frame ${$('calls').dataset.frame}`));
$('calls-filter').addEventListener('input', filterCalls);

const hex = (n) => '0x' + n.toString(16).toUpperCase();
const value = (v) => typeof v === 'string' && !/^0x[0-9A-F]+$/.test(v) ? JSON.stringify(v) : String(v);

function callText(c) {
  if (c.native) {
    let out = `${c.role}  ${c.native}  (${c.args.map((v, k) => `${paramName(c, k)}=${value(v)}`).join(', ')})`;
    if (c.result !== undefined) out += ' → ' + (Array.isArray(c.result) ? `[${c.result.join(', ')}]` : value(c.result));
    return out;
  }
  if (c.host) return c.host + (c.ms !== undefined ? ` ${c.ms} ms` : c.arg !== undefined ? ` ${c.arg}` : '');
  if (c.key !== undefined) {
    return `key ${keyName(c.key)} ${c.is_up_now ? 'up' : c.was_down_before ? 'repeat' : 'down'}` +
           `  (is-up-now ${c.is_up_now}, was-down-before ${c.was_down_before}, with-alt ${c.with_alt})`;
  }
  return 'event: ' + c.event;
}

function drawCalls(calls) {
  const key = JSON.stringify([calls.calls, calls.groups]);
  if (key !== lastCalls) {
    lastCalls = key;
    const items = [];
    for (const [n, g] of calls.groups.entries()) {
      const details = document.createElement('details');
      details.className = g.kind;
      const id = `${n}:${g.kind}:${g.title}`;
      details.open = !closedGroups.has(id);
      details.addEventListener('toggle', () => {
        if (details.open) closedGroups.delete(id); else closedGroups.add(id);
      });
      const summary = document.createElement('summary');
      const title = document.createElement('b');
      title.textContent = g.kind === 'row' ? `row “${g.title}”` : g.kind === 'text' ? `text “${g.title}”` : g.title;
      const entries = calls.calls.slice(g.first, g.first + g.size).map((c, i) => [c, g.first + i + 1]);
      const copyGroup = document.createElement('button');
      copyGroup.className = 'copy';
      copyGroup.title = 'Copy this group';
      copyGroup.setAttribute('aria-label', 'Copy this group');
      copyGroup.addEventListener('click', (e) => {
        e.preventDefault();
        copyCalls(entries, `group ${title.textContent}`);
      });
      summary.append(title, g.natives ? ` · ${g.natives} call${g.natives === 1 ? '' : 's'}` : '', copyGroup);
      const list = document.createElement('ol');
      for (const [c, n] of entries) {
        const li = document.createElement('li');
        li.value = n; // its own number, whatever the filter hides
        li.dataset.n = n;
        li.textContent = callText(c);
        const copy = document.createElement('button');
        copy.className = 'copy';
        copy.title = 'Copy this call';
        copy.setAttribute('aria-label', `Copy call ${n}`);
        copy.addEventListener('click', () => copyCalls([[c, n]], `call ${n}`));
        li.append(copy);
        list.append(li);
      }
      details.append(summary, list);
      items.push(details);
    }
    $('calls').replaceChildren(...items);
    lastCallList = calls.calls;
  }
  // The call a breakpoint stopped at.
  const hit = control.break;
  for (const li of $('calls').querySelectorAll('li.hit')) li.classList.remove('hit');
  if (hit && hit.call !== undefined && hit.frame === calls.frame + 1) {
    const li = $('calls').querySelector(`li[data-n="${hit.call + 1}"]`);
    if (li) {
      li.classList.add('hit');
      if (lastHit !== JSON.stringify(hit)) { // into the panel's view; the page stays put
        const box = $('calls');
        box.scrollTop = li.offsetTop - box.clientHeight / 2;
      }
    }
  }
  lastHit = hit ? JSON.stringify(hit) : '';
  $('calls').dataset.frame = calls.frame;
  $('calls').dataset.count = calls.count;
  filterCalls();
}

function filterCalls() {
  if (!callsShown) return;
  const words = $('calls-filter').value.trim().toLowerCase();
  let shown = 0, total = 0;
  for (const group of $('calls').children) {
    let any = false;
    for (const li of group.querySelectorAll('li')) {
      const match = !words || li.textContent.toLowerCase().includes(words);
      li.classList.toggle('hidden', !match);
      any ||= match;
    }
    group.classList.toggle('hidden', !any);
  }
  for (const li of $('calls').querySelectorAll('details:not(.host):not(.input) li')) {
    total++;
    if (!li.classList.contains('hidden')) shown++;
  }
  const frame = $('calls').dataset.frame;
  $('calls-count').textContent = `· frame ${frame} · ` +
    (words ? `${shown} of ${total} calls` : `${total} calls`);
}

// ---------------------------------------------------------------------------
// Screen: the shapes laid out by the simulator, drawn as its SVG pictures are
// ---------------------------------------------------------------------------

const escapeXml = (s) => s.replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'}[c]));
const num = (v) => String(Math.round(v * 1000) / 1000);

function paint(name, c) {
  const ch = (v) => Math.min(255, Math.max(0, v));
  let out = ` ${name}="rgb(${ch(c[0])},${ch(c[1])},${ch(c[2])})"`;
  if (ch(c[3]) !== 255) out += ` ${name}-opacity="${num(ch(c[3]) / 255)}"`;
  return out;
}

function shapeSvg(s) {
  if (s.kind === 'rect')
    return `<rect x="${num(s.x)}" y="${num(s.y)}" width="${num(s.w)}" height="${num(s.h)}"${paint('fill', s.fill)}/>`;
  let out = `<text x="${num(s.x)}" y="${num(s.baseline)}" font-size="${num(s.font_size)}"` +
            ` textLength="${num(s.text_length)}" lengthAdjust="spacingAndGlyphs"`;
  if (s.anchor === 'middle') out += ' text-anchor="middle"';
  out += paint('fill', s.fill);
  if (s.outline)
    out += ` stroke="rgb(0,0,0)" stroke-width="${num(s.font_size * 0.1)}" stroke-linejoin="round" paint-order="stroke"`;
  // As the pictures do: a space after a space becomes a no-break space, so runs of
  // spaces keep their glyphs.
  return out + '>' + escapeXml(s.text.replace(/(?<= ) /g, '\u00a0')) + '</text>';
}

let lastScreen = '';
let lastTexts = '';
function drawScreen(screen) {
  const svg = $('screen');
  const box = `0 0 ${screen.width} ${screen.height}`;
  if (svg.getAttribute('viewBox') !== box) svg.setAttribute('viewBox', box);
  const markup = screen.shapes.map(shapeSvg).join('');
  if (markup !== lastScreen) {
    $('screen-shapes').innerHTML = markup;
    lastScreen = markup;
  }
  const texts = JSON.stringify(screen.texts);
  if (texts !== lastTexts) {
    $('screen-texts').replaceChildren(...screen.texts.map((t) => {
      const li = document.createElement('li');
      li.textContent = t;
      return li;
    }));
    lastTexts = texts;
  }
}

// ---------------------------------------------------------------------------
// Player panel
// ---------------------------------------------------------------------------

const fixed1 = (v) => (Math.round(v * 10) / 10).toFixed(1);

function listInto(el, items) {
  el.replaceChildren(...(items.length ? items : ['none']).map((text) => {
    const li = document.createElement('li');
    li.textContent = text;
    return li;
  }));
}

function drawPanel(p) {
  $('p-model').textContent = p.model ?? '–';
  $('p-position').textContent = p.position ? p.position.map(fixed1).join(', ') : '–';
  $('p-heading').textContent = p.heading !== null ? fixed1(p.heading) + '°' : '–';
  const wanted = $('p-wanted');
  wanted.innerHTML = `${p.wanted_level} <span class="star">${'★'.repeat(Math.max(0, Math.min(5, p.wanted_level)))}</span>`;
  const state = p.dead ? 'dead' : p.arrested ? 'being arrested' : 'alive';
  $('p-state').textContent = state;
  $('p-state').className = p.dead || p.arrested ? 'bad' : 'good';
  $('p-vehicle').textContent = p.vehicle ? `${p.vehicle.model} (#${p.vehicle.handle})` : 'on foot';
  listInto($('p-weapons'), p.weapons.map((w) => `${w.name}: ${w.ammo}`));
  listInto($('p-partners'), p.partners.map((c) => `${c.model} (#${c.handle})`));
}

// ---------------------------------------------------------------------------
// Map: north (+y) up, the player in the middle
// ---------------------------------------------------------------------------

let mapRange = Number($('map-range').value);
let lastGridRange = 0;
$('map-range').addEventListener('change', (e) => { mapRange = Number(e.target.value); });

function drawGrid(range) {
  const step = range <= 50 ? 10 : range <= 250 ? 50 : 250;
  const lines = [];
  for (let v = -Math.floor(range / step) * step; v <= range; v += step)
    lines.push(`<line class="grid" x1="${v}" y1="${-range}" x2="${v}" y2="${range}"/>`,
               `<line class="grid" x1="${-range}" y1="${v}" x2="${range}" y2="${v}"/>`);
  $('map-grid').innerHTML = lines.join('');
  lastGridRange = range;
}

function drawMap(frame) {
  const range = mapRange;
  const map = $('map');
  map.setAttribute('viewBox', `${-range} ${-range} ${2 * range} ${2 * range}`);
  if (lastGridRange !== range) drawGrid(range);
  const p = frame.player;
  const origin = p.position || [0, 0, 0];
  const u = range / 100; // symbol size follows the range
  // Map coordinates of a world point, held inside the map's edge.
  const at = (pos, clamp) => {
    let x = pos[0] - origin[0], y = -(pos[1] - origin[1]);
    const inside = Math.abs(x) <= range && Math.abs(y) <= range;
    if (clamp && !inside) {
      const k = (range - 3 * u) / Math.max(Math.abs(x), Math.abs(y));
      x *= k; y *= k;
    }
    return [num(x), num(y), inside];
  };
  const rot = (heading) => `rotate(${num(-heading)})`;
  const title = (text) => `<title>${escapeXml(text)}</title>`;
  const out = [];

  for (const b of frame.blips) {
    if (!b.route) continue;
    const [x, y] = at(b.position, true);
    out.push(`<line class="route" x1="0" y1="0" x2="${x}" y2="${y}" stroke="#b77cf2" stroke-width="${num(1.2 * u)}" stroke-dasharray="${num(3 * u)} ${num(2 * u)}"/>`);
  }
  for (const f of frame.fires) {
    const [x, y] = at(f.position, true);
    out.push(`<g class="fire" data-handle="${f.handle}" transform="translate(${x} ${y})">${title(`fire #${f.handle}${f.gas ? ' (gas)' : ''}, ${f.children} children`)}` +
             `<circle r="${num(8 * u)}" fill="#ff8a1f" fill-opacity="0.35"/><circle r="${num(5 * u)}" fill="#ff8a1f"/></g>`);
  }
  for (const v of frame.vehicles) {
    // The box the vehicle covers on the ground, red where it covered the player.
    if (v.footprint.length)
      out.push(`<polygon class="footprint${v.overlaps_player ? ' covers' : ''}" points="${v.footprint.map((c) => at(c, false).slice(0, 2).join(',')).join(' ')}"/>`);
    const [x, y] = at(v.position, true);
    const cls = 'vehicle' + (v.exploded ? ' exploded' : '') + (v.occupied ? ' occupied' : '');
    let g = `<g class="${cls}" data-handle="${v.handle}" transform="translate(${x} ${y}) ${rot(v.heading)}">${title(`${v.model} #${v.handle}${v.exploded ? ' (exploded)' : ''}`)}` +
            `<rect x="${num(-2 * u)}" y="${num(-4 * u)}" width="${num(4 * u)}" height="${num(8 * u)}" rx="${num(u)}" fill="${v.exploded ? '#5a2426' : '#b9c3cf'}"` +
            (v.occupied ? ` stroke="#fff" stroke-width="${num(0.8 * u)}"` : '') + '/>';
    if (v.exploded)
      g += `<path d="M${num(-3 * u)} ${num(-3 * u)}L${num(3 * u)} ${num(3 * u)}M${num(3 * u)} ${num(-3 * u)}L${num(-3 * u)} ${num(3 * u)}" stroke="#e5484d" stroke-width="${num(1.2 * u)}"/>`;
    out.push(g + `</g><text class="label" x="${x}" y="${num(Number(y) + 8 * u)}" text-anchor="middle" font-size="${num(3.5 * u)}">${escapeXml(v.model)}</text>`);
  }
  for (const c of frame.characters) {
    const [x, y] = at(c.position, true);
    out.push(`<g class="character${c.partner ? ' partner' : ''}" data-handle="${c.handle}" transform="translate(${x} ${y})">${title(`${c.model} #${c.handle}${c.kept_in_group ? ', in the group for good' : ''}${c.combat_ability != null ? `, combat ability ${c.combat_ability}` : ''}`)}` +
             `<circle r="${num(2 * u)}" fill="${c.partner ? '#58c470' : '#7aa7d8'}"/></g>`);
  }
  for (const b of frame.blips) {
    const [x, y] = at(b.position, true);
    const s = 3 * u;
    out.push(`<g class="blip${b.route ? ' routed' : ''}" data-handle="${b.handle}" transform="translate(${x} ${y})">${title(`blip #${b.handle}${b.route ? ', GPS route on' : ''}${b.colour != null ? `, colour ${b.colour}` : ''}`)}` +
             `<path d="M0 ${num(-s)}L${num(s)} 0L0 ${num(s)}L${num(-s)} 0Z" fill="#f7d038" stroke="#000" stroke-width="${num(0.5 * u)}"/></g>`);
  }
  if (p.position) {
    const s = 4 * u;
    out.push(`<g class="player${p.dead ? ' dead' : ''}" transform="${rot(p.heading)}">${title('player')}` +
             `<path d="M0 ${num(-s)}L${num(0.7 * s)} ${num(s)}L0 ${num(0.5 * s)}L${num(-0.7 * s)} ${num(s)}Z" fill="${p.dead ? '#e5484d' : '#fff'}" stroke="#000" stroke-width="${num(0.4 * u)}"/></g>`);
  }
  $('map-items').innerHTML = out.join('');
}

// ---------------------------------------------------------------------------
// Log
// ---------------------------------------------------------------------------

const MaxLogLines = 2000;
const logKinds = {message: 'message', world: 'world', event: 'event', sound: 'sound', text: 'menu', fault: 'fault'};
let startTick = null;
const shownKinds = new Set();
for (const box of document.querySelectorAll('.filters input')) {
  if (box.checked) shownKinds.add(box.dataset.kind);
  box.addEventListener('change', () => {
    if (box.checked) shownKinds.add(box.dataset.kind); else shownKinds.delete(box.dataset.kind);
    for (const li of $('log').children) li.classList.toggle('hidden', !kindShown(li.dataset.kind));
  });
}
const kindShown = (kind) => kind === 'fault' || shownKinds.has(kind);

function timeOf(tick) {
  if (startTick === null) return `${tick}`;
  const ms = (tick - startTick) >>> 0;
  return `${tick} +${(ms / 1000).toFixed(3)}s`;
}

function addLogLines(lines) {
  const log = $('log');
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
    k.textContent = logKinds[line.kind] || line.kind;
    li.append(t, k, line.text);
    log.append(li);
  }
  while (log.children.length > MaxLogLines) log.firstChild.remove();
  if (atEnd) log.scrollTop = log.scrollHeight;
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

function byteSize(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
  if (n < 1024 * 1024 * 1024) return `${(n / 1024 / 1024).toFixed(1)} MiB`;
  return `${(n / 1024 / 1024 / 1024).toFixed(2)} GiB`;
}

let pending = null;
function draw() {
  const frame = pending;
  pending = null;
  if (!frame) return;
  // frame.frame counts the frames run; the one on screen has the trace's number one less.
  const shown = frame.frame > 0 ? frame.frame - 1 : '–';
  $('clock').textContent = `frame ${shown} · tick ${frame.tick} · ${(frame.elapsed / 1000).toFixed(1)} s`;
  drawScreen(frame.screen);
  drawPanel(frame.player);
  drawMap(frame);
  const fault = $('fault');
  fault.hidden = !frame.fault;
  fault.textContent = frame.fault ? 'stopped: ' + frame.fault : '';
  if (frame.control) drawControl(frame.control);
  const trace = $('trace-size');
  trace.hidden = frame.trace_bytes === undefined;
  if (frame.trace_bytes !== undefined) trace.textContent = 'trace ' + byteSize(frame.trace_bytes);
  if (frame.calls && callsShown) drawCalls(frame.calls);
  onFrame(frame);
}

// One WebSocket per tab: it holds none of the browser's few connections to the
// server, which the posts need. A refused or lost stream is opened again after a
// wait that doubles up to 8 s, and starts over at once when one opens.
let socket = null;
let retryDelay = 500;
let retryTimer = null;
let drawLate = null;
function connect() {
  clearTimeout(retryTimer);
  if (socket) {
    socket.onclose = null;
    socket.close();
  }
  const url = new URL(callsShown ? '/api/frames?calls=1' : '/api/frames', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(url);
  socket = ws;
  ws.onopen = () => {
    retryDelay = 500;
    $('connection').textContent = control && control.paused ? 'live · paused' : 'live';
    $('connection').className = 'good';
    $('log').replaceChildren(); // the stream starts with every line kept
  };
  ws.onclose = () => {
    if (socket !== ws) return;
    $('connection').textContent = 'reconnecting…';
    $('connection').className = 'warn';
    retryTimer = setTimeout(connect, retryDelay);
    retryDelay = Math.min(retryDelay * 2, 8000);
  };
  ws.onmessage = (e) => {
    const message = JSON.parse(e.data);
    if (message.frame) {
      const frame = message.frame;
      if (startTick === null) startTick = (frame.tick - frame.elapsed) >>> 0;
      if (pending === null) {
        requestAnimationFrame(draw);
        // A tab the browser does not paint gets no animation frame: draw anyway, seldom.
        if (drawLate === null) drawLate = setTimeout(() => { drawLate = null; draw(); }, 250);
      }
      pending = frame;
    }
    if (message.log) addLogLines(message.log);
  };
}

connect();
