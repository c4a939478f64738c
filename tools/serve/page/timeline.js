// timeline.js: the session from its start to its newest frame: a slider to go to
// any frame, marks for keys, world events, status texts and breakpoint hits, and
// going back. Frames are shown by their number in the trace, as the header shows
// them: the API's frame number (the frames run) less one. Gone back, the frames
// recorded after the one on show stay: a band shades them up to the branch's
// newest, which Resume and Step play.
//
// The marks are asked for as they grow: with an epoch from the server, only those
// after the newest frame already held (?since=); a new epoch means the marks held
// are not the session's any more (another branch), so they are asked for whole.
// Each answer is merged by the server into as many spans as the marks are pixels
// wide (?buckets=), so a long session's answer stays as small as what is drawn; a
// new width (the window, the browser's zoom) asks for them whole again.
import {$, make} from './dom.js';
import {getJson} from './send.js';
import {say} from './messages.js';
import {controlState, sendControl, stepCount} from './controls.js';

let timeline = {frame: 0, newest: 0, marks: []};
let epoch; // the server's, once it names one
let covered = null; // with an epoch: every mark up to this frame is held
let scrubbing = false;
let asked = 0;
let askedWidth = 0; // the width the marks held were merged for
let sentWidth = 0; // the width of the last request sent

// The marks' width in pixels, as many buckets as the server may merge them into.
const marksWidth = () =>
  Math.min(10000, Math.max(1, Math.round($('timeline-marks').clientWidth || 1000)));

export const frameLabel = (apiFrame) => (apiFrame > 0 ? String(apiFrame - 1) : 'start');
// The newest frame of the session, as the API numbers it.
export const newestFrame = () => timeline.newest;

function drawLabel(apiFrame) {
  $('timeline-frame').textContent =
    `frame ${frameLabel(apiFrame)} of ${frameLabel(timeline.newest)}`;
}

// One mark per kind and pixel: a long session's thousands of keys stay a few
// hundred elements, and the marks held stay as few (those merged by the server and
// those that came since merge alike). Its tooltip names the first and counts the rest.
function drawMarks() {
  const width = Math.max(1, $('timeline-marks').clientWidth || 1000);
  const span = Math.max(1, timeline.newest);
  const buckets = new Map();
  for (const m of timeline.marks) {
    const key = `${m.kind}:${Math.round((m.frame / span) * width)}`;
    const bucket = buckets.get(key);
    if (bucket) {
      bucket.more += 1 + (m.more || 0);
      bucket.last = Math.max(bucket.last, m.last || m.frame);
    } else {
      buckets.set(key, {
        frame: m.frame,
        kind: m.kind,
        text: m.text,
        more: m.more || 0,
        last: m.last || m.frame
      });
    }
  }
  timeline.marks = [...buckets.values()];
  $('timeline-marks').replaceChildren(
    ...timeline.marks.map((mark) => {
      const el = make('span', 'mark ' + mark.kind);
      el.style.left = `${(100 * mark.frame) / span}%`;
      el.title =
        `frame ${frameLabel(mark.frame)}: ${mark.kind} ${mark.text}` +
        (mark.more ? ` (and ${mark.more} more, to frame ${frameLabel(mark.last)})` : '');
      el.dataset.frame = mark.frame;
      return el;
    })
  );
}

// The recorded frames after the one on show, shaded on the marks' row.
function drawAhead() {
  const band = $('timeline-ahead');
  const {frame, newest} = timeline;
  band.hidden = frame >= newest;
  if (band.hidden) return;
  const span = Math.max(1, newest);
  band.style.left = `${(100 * frame) / span}%`;
  band.style.width = `${(100 * (newest - frame)) / span}%`;
  band.title =
    `recorded: frames ${frameLabel(frame + 1)} to ${frameLabel(newest)}, ` +
    'played by Resume and Step; a key or world event starts a new branch';
}

function drawTimeline() {
  const range = $('timeline');
  range.max = String(Math.max(1, timeline.newest));
  if (!scrubbing) range.value = String(timeline.frame);
  drawLabel(Number(range.value));
  drawAhead();
  drawMarks();
}

export function refreshTimeline() {
  const mine = ++asked;
  const width = marksWidth();
  sentWidth = width;
  const since =
    epoch !== undefined && covered !== null && width === askedWidth ? `&since=${covered}` : '';
  return getJson(`/api/timeline?buckets=${width}` + since)
    .then((t) => {
      if (mine !== asked) return undefined;
      if (since && t.epoch !== undefined && t.epoch !== epoch) {
        epoch = undefined; // marks were dropped: ask for them whole
        covered = null;
        return refreshTimeline();
      }
      if (since && t.epoch !== undefined) {
        timeline.marks.push(...t.marks.filter((m) => m.frame > covered));
        timeline.frame = t.frame;
        timeline.newest = t.newest;
      } else {
        timeline = {frame: t.frame, newest: t.newest, marks: t.marks};
      }
      askedWidth = width;
      epoch = t.epoch;
      covered = t.epoch === undefined ? null : t.newest;
      drawTimeline();
      return undefined;
    })
    .catch(() => {});
}

// Goes to frame API_FRAME, pausing first if need be.
export async function seek(apiFrame) {
  if (!controlState().paused && !(await sendControl({action: 'pause'}))) return;
  await sendControl({action: 'seek', frame: apiFrame});
  refreshTimeline();
}

export function stepBack() {
  if (!controlState().paused) {
    say('going back works while paused: pause first', true);
    return;
  }
  const n = stepCount();
  if (n !== null) sendControl({action: 'back', frames: n}).then(refreshTimeline);
}

// Every frame drawn: the slider follows it; paused, the marks of the last moments
// are fetched now rather than at the next poll, and so are another branch's.
let shownPaused = false;
let shownBranch;
export function followFrame(frame) {
  const paused = !!(frame.control && frame.control.paused);
  const branched = frame.branch !== shownBranch;
  if ((paused && !shownPaused) || branched) refreshTimeline();
  shownPaused = paused;
  shownBranch = frame.branch;
  // The branch's newest, when the server names it: behind it the frame on show is played back.
  const newest = frame.newest ?? Math.max(timeline.newest, frame.frame);
  if (frame.frame !== timeline.frame || newest !== timeline.newest) {
    timeline.frame = frame.frame;
    timeline.newest = newest;
    if (paused) refreshTimeline();
    else drawTimeline();
  }
}

$('timeline').addEventListener('input', (e) => {
  scrubbing = true;
  drawLabel(Number(e.target.value));
});
$('timeline').addEventListener('change', (e) => {
  scrubbing = false;
  seek(Number(e.target.value));
  e.target.blur(); // the keypad goes to the game again
});
$('timeline-marks').addEventListener('click', (e) => {
  if (e.target.dataset.frame !== undefined) seek(Number(e.target.dataset.frame));
});
$('back').addEventListener('click', stepBack);
// While running the marks grow: once a second is enough.
setInterval(() => {
  if (!controlState().paused) refreshTimeline();
}, 1000);
// A new width: drawn at once from the marks held, and asked for anew, merged for
// it, once it has stood still for a moment.
let resized = null;
new ResizeObserver(() => {
  drawMarks();
  if (marksWidth() === sentWidth) return;
  clearTimeout(resized);
  resized = setTimeout(refreshTimeline, 200);
}).observe($('timeline-marks'));
refreshTimeline();
