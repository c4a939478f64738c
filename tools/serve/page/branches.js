// branches.js: the session's branches, in a list beside the timeline. A key or
// world event sent while a recorded frame is on show starts a new branch, and the
// one before is kept: the list names each by its frames and inputs, marks the
// current one and goes to any other. Hidden while the session has one branch.
import {$, make} from './dom.js';
import {getJson} from './send.js';
import {say, succeeded} from './messages.js';
import {sendControl} from './controls.js';
import {frameLabel, refreshTimeline} from './timeline.js';

let branches = [];
let shownBranch;
let asked = 0;

const counted = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
const branchText = (b) =>
  `branch ${b.id} · frames ${frameLabel(b.from_frame)}–${frameLabel(b.to_frame)} · ${counted(b.inputs, 'input')}`;

function draw() {
  $('branches').hidden = branches.length < 2;
  $('branch-count').textContent = String(branches.length);
  $('branch-list').replaceChildren(
    ...branches.map((b) => {
      const li = make('li', b.current ? 'current' : '', make('span', '', branchText(b)));
      li.dataset.branch = b.id;
      li.title = `branch ${b.id}, build ${b.build}`;
      if (b.current) {
        li.append(make('span', 'here', 'current'));
      } else {
        const go = make('button', '', 'go to');
        go.title = `Go to branch ${b.id}, paused`;
        go.addEventListener('click', () => goTo(b.id));
        li.append(go);
      }
      return li;
    })
  );
}

// The list as the server holds it now; an answer overtaken by a later ask is dropped.
export function loadBranches() {
  const mine = ++asked;
  return getJson('/api/branches')
    .then((answer) => {
      if (mine !== asked) return;
      branches = answer;
      draw();
    })
    .catch(() => {});
}

async function goTo(id) {
  $('branches').open = false;
  if (!(await sendControl({action: 'branch', id}))) return;
  say(`went to branch ${id}`);
  loadBranches();
  refreshTimeline();
}

// A key or world event taken. Sent in playback it started a new branch: the answer
// says so, and the list gains the branch kept.
export function inputTaken(answer) {
  succeeded();
  if (!answer || !answer.message) return;
  say(answer.message);
  loadBranches();
}

// Every frame drawn: another branch asks for the list anew; the current branch's
// newest frame is written in place, so a button under the pointer stays.
export function followBranches(frame) {
  if (frame.branch !== shownBranch) {
    shownBranch = frame.branch;
    if (frame.branch !== undefined) loadBranches();
    return;
  }
  const current = branches.find((b) => b.current);
  if (!current || frame.newest === undefined || frame.newest === current.to_frame) return;
  current.to_frame = frame.newest;
  const text = $('branch-list').querySelector('li.current > span');
  if (text) text.textContent = branchText(current);
}

// Opened, the list is asked for again: the current branch's inputs grow as it runs.
$('branches').addEventListener('toggle', () => {
  if ($('branches').open) loadBranches();
});
