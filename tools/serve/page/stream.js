// stream.js: the frames and log lines from the server, on one WebSocket per tab.
// A WebSocket holds none of the browser's few connections to the server, which
// the posts need. Frames are handed on at most once per animation frame (the
// newest wins); a lost or refused stream is opened again after a wait that
// doubles up to 8 s, and starts over at once when one opens.
import {$} from './dom.js';
import {modeText} from './header.js';

const frameListeners = [];
const arrivalListeners = [];
const logListeners = [];
let withCalls = false;
let socket = null;
let retryDelay = 500;
let retryTimer = null;
let shown = null; // the last frame drawn, whose mode the connection label names
let open = false; // the stream is open: the label names the mode, not the connection

// FN(frame) for every frame drawn; FN(lines, fresh) for log lines, FRESH (with no
// lines) when a stream opens, since it starts over with every line kept.
export const onFrame = (fn) => frameListeners.push(fn);
// FN(frame) as each frame arrives, drawn or not (cheap work only).
export const onFrameArrival = (fn) => arrivalListeners.push(fn);
export const onLog = (fn) => logListeners.push(fn);

// The stream carries each frame's native calls only while they are shown.
export function wantCalls(on) {
  if (on === withCalls && socket) return;
  withCalls = on;
  connect();
}

function showLink(text, className, title = text) {
  const link = $('connection');
  link.textContent = text;
  link.className = className;
  link.title = title;
}

// Connected: live, playing back (marked so, in the timeline's colour for the frames
// ahead), or stopped on a fault (in the fault's colour: nothing runs).
function showMode() {
  const mode = modeText(shown);
  showLink(mode.text, mode.stopped ? 'bad' : mode.playback ? 'good playback' : 'good', mode.title);
}

let pending = null;
let drawLate = null;
function deliver() {
  const frame = pending;
  pending = null;
  if (!frame) return;
  shown = frame;
  if (open) showMode();
  for (const fn of frameListeners) fn(frame);
}

function take(frame) {
  for (const fn of arrivalListeners) fn(frame);
  if (pending === null) {
    requestAnimationFrame(deliver);
    // A tab the browser does not paint gets no animation frame: draw anyway, seldom.
    if (drawLate === null)
      drawLate = setTimeout(() => {
        drawLate = null;
        deliver();
      }, 250);
  }
  pending = frame;
}

export function connect() {
  clearTimeout(retryTimer);
  if (socket) {
    socket.onclose = null;
    socket.close();
  }
  const url = new URL(withCalls ? '/api/frames?calls=1' : '/api/frames', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(url);
  socket = ws;
  ws.onopen = () => {
    retryDelay = 500;
    open = true;
    showMode();
    for (const fn of logListeners) fn([], true); // the stream starts with every line kept
  };
  ws.onclose = () => {
    if (socket !== ws) return;
    open = false;
    showLink('reconnecting…', 'warn');
    retryTimer = setTimeout(connect, retryDelay);
    retryDelay = Math.min(retryDelay * 2, 8000);
  };
  ws.onmessage = (e) => {
    const message = JSON.parse(e.data);
    if (message.frame) take(message.frame);
    // A log that starts over (another branch) comes fresh: the lines shown go first.
    if (message.log) for (const fn of logListeners) fn(message.log, !!message.fresh);
  };
}
