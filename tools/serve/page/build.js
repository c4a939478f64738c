// build.js: which build of the plug-in runs, reloading a new one into the same
// session (said at the header's right when one takes over), how far a reload's
// comparison has come, and where the new build's behaviour first differs from the
// old one's, in the call's own terms, with a link to that frame and call. Hidden
// while the server says nothing of builds.
import {$, grouped} from './dom.js';
import {say} from './messages.js';
import {callText, changeText} from './naming.js';
import {sendControl} from './controls.js';
import {frameLabel, refreshTimeline, seek} from './timeline.js';
import {markCall} from './calls.js';
import {headedLine} from './header.js';

const asText = (call) => (typeof call === 'string' ? call : call == null ? '–' : callText(call));
// Calls as texts (as an older server sent them) can only be shown side by side.
const changed = (before, after) =>
  typeof before === 'string' || typeof after === 'string'
    ? `${asText(before)} → ${asText(after)}`
    : changeText(before, after);

let lastBuild = '';
let lastReloads = null; // the reloads counted when the page first saw the build
function drawBuild(build) {
  const key = JSON.stringify(build ?? null);
  if (key === lastBuild) return;
  lastBuild = key;
  // A new build took over (by --watch, the button or another tab): said until the next message.
  if (build && lastReloads !== null && build.reloads > lastReloads)
    say(`build ${build.id} took over at frame ${frameLabel(build.since_frame)}`, false, true);
  if (build) lastReloads = build.reloads;
  const el = $('build');
  el.hidden = !build;
  $('reload').hidden = !build;
  if (!build) return;
  el.textContent = `build ${build.id}` + (build.error ? ' · reload failed' : '');
  el.classList.toggle('bad', !!build.error);
  el.title = [
    `${build.path}`,
    `since frame ${frameLabel(build.since_frame)}, ${build.reloads} reload${build.reloads === 1 ? '' : 's'}`,
    build.error ? `the last reload failed: ${build.error}` : ''
  ]
    .filter(Boolean)
    .join('\n');
  if (build.error) say('reload failed: ' + build.error, true);
}

let lastCompare = '';
let difference = null;
function drawCompare(compare) {
  const key = JSON.stringify(compare ?? null);
  if (key === lastCompare) return;
  lastCompare = key;
  const el = $('compare');
  el.hidden = !compare;
  difference = compare ? compare.first_difference : null;
  $('compare-go').hidden = !difference;
  if (!compare) return;
  const d = difference;
  const where = d && `first differs at frame ${frameLabel(d.frame)}, call ${d.call + 1}`;
  // What changed first: when the header is short of room, the place gives way.
  const [head, rest] = d
    ? [changed(d.before, d.after), ` (frame ${frameLabel(d.frame)}, call ${d.call + 1})`]
    : [`same behaviour over ${grouped(compare.frames)} frames`, ''];
  // The calls whole, with the native's role, for whoever knows the natives.
  el.title = d ? `${where}:\nbefore: ${asText(d.before)}\nafter: ${asText(d.after)}` : head;
  headedLine('compare-text', head, rest, el.title, el);
  el.classList.toggle('differs', !!d);
}

// While a reload runs, how far the new build has played the recording, in place of
// the last comparison; the result replaces it when done.
function drawComparing(comparing) {
  lastCompare = '';
  const el = $('compare');
  el.hidden = false;
  el.classList.remove('differs');
  $('compare-go').hidden = true;
  const text = `comparing the new build: ${grouped(comparing.frames)} of ${grouped(comparing.of)} frames`;
  el.title = text;
  headedLine('compare-text', text, '', text, el);
}

// Every frame drawn: the build and the comparison, when the server reports them.
export function followBuild(frame) {
  drawBuild(frame.build);
  if (frame.build && frame.build.comparing) drawComparing(frame.build.comparing);
  else drawCompare(frame.compare);
}

$('reload').addEventListener('click', async () => {
  say('reloading the build…');
  const answer = await sendControl({action: 'reload'});
  // The build that took over is said as the frames report it (drawBuild).
  if (answer) refreshTimeline();
});

$('compare-go').addEventListener('click', async () => {
  const d = difference;
  if (!d) return;
  await seek(d.frame);
  markCall(d.frame, d.call, d.before);
});
