// keys.js: the plug-in's keys, from the keyboard (the numeric keypad by key
// position, so Num Lock does not matter; the digit row too; Backspace) and from
// the on-screen keypad. Key down and key up are sent as they happen, so holding a
// key repeats as in the game. The viewer's own keys are in shortcuts.js.
import {$, isTextBox} from './dom.js';
import {post} from './send.js';
import {say} from './messages.js';
import {inputTaken} from './branches.js';
import {shortcut} from './shortcuts.js';

const KeyCodes = {Backspace: 0x08};
for (let n = 0; n <= 9; n++) {
  KeyCodes['Numpad' + n] = 0x60 + n;
  KeyCodes['Digit' + n] = 0x60 + n;
}
const heldKeys = new Set();

function sendKey(code, down, repeat) {
  post('/api/key', down ? {code, down, repeat} : {code, down}).then(inputTaken, (e) =>
    say('key not taken: ' + e.message, true)
  );
}

// Keys typed into a text box are the box's: neither the game nor a shortcut gets them.
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey || isTextBox(e.target)) return;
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
for (const button of $('keypad').querySelectorAll('button')) {
  const code = Number(button.dataset.code);
  let delay = null,
    repeater = null;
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
    delay = setTimeout(() => {
      repeater = setInterval(() => sendKey(code, true, true), 33);
    }, 500);
  });
  for (const type of ['pointerup', 'pointerleave', 'pointercancel'])
    button.addEventListener(type, release);
}
