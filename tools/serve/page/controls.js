// controls.js: the frame controls in the toolbar (pause, step, speed, save). One
// state for every tab: the page shows it as each frame reports it, and a control
// only asks the server.
import {$} from './dom.js';
import {getBlob, post} from './send.js';
import {say, succeeded} from './messages.js';

let control = {paused: false, speed: 1, stepping: 0};
let stopped = false; // on a fault: nothing runs until a trip back

// The controls as the latest frame reported them.
export const controlState = () => control;

// Resolves with the server's answer, or null when refused (the reason is said).
export function sendControl(body) {
  return post('/api/control', body).then(
    (answer) => {
      succeeded();
      return answer;
    },
    (e) => {
      say('not done: ' + e.message, true);
      return null;
    }
  );
}

// The step field's frame count, or null (said) when it is not 1 to 600.
export function stepCount() {
  const n = Number($('step-frames').value);
  if (Number.isInteger(n) && n >= 1 && n <= 600) return n;
  say('a step is 1 to 600 frames', true);
  return null;
}

export function stepFrames() {
  if (stopped) return sayStopped();
  if (!control.paused) {
    say('stepping works while paused: pause first', true);
    return;
  }
  const n = stepCount();
  if (n !== null) sendControl({action: 'step', frames: n});
}

const sayStopped = () => say('the plug-in stopped: go back to an earlier frame first', true);
export const togglePause = () =>
  stopped ? sayStopped() : sendControl({action: control.paused ? 'resume' : 'pause'});

export function nextSpeed() {
  const order = [1, 4, 0];
  sendControl({action: 'speed', factor: order[(order.indexOf(control.speed) + 1) % order.length]});
}

// C: the controls as a frame reports them; FAULT: that frame's fault, if any.
export function drawControl(c, fault) {
  control = c;
  stopped = !!fault;
  const pause = $('pause');
  pause.textContent = c.paused ? 'Resume' : 'Pause';
  pause.classList.toggle('paused', c.paused);
  // Nothing runs past a fault: going back (Back, the timeline, a branch) is the way on.
  pause.disabled = stopped;
  $('step').disabled = !c.paused || stopped;
  $('back').disabled = !c.paused;
  const speed = $('speed');
  if (document.activeElement !== speed) speed.value = String(c.speed);
}

// The session so far as a scenario file, saved by the browser.
async function save() {
  try {
    const url = URL.createObjectURL(await getBlob('/api/scenario'));
    const link = document.createElement('a');
    link.href = url;
    link.download = 'cinderlock-session.scenario';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    say('saved the session as a scenario');
  } catch (e) {
    say('not saved: ' + e.message, true);
  }
}

$('pause').addEventListener('click', togglePause);
$('step').addEventListener('click', stepFrames);
$('speed').addEventListener('change', (e) => {
  sendControl({action: 'speed', factor: Number(e.target.value)});
  e.target.blur(); // the keypad goes to the game again, not to the speed
});
$('save').addEventListener('click', save);
// Enter in the step box steps: the one key a text box passes on.
$('step-frames').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  stepFrames();
});
