// shortcuts.js: the viewer's own keys, letters the plug-in does not use (its keys
// are the keypad, the digit row and Backspace). keys.js asks here first, and never
// while a text box has the focus.
import {nextSpeed, stepFrames, togglePause} from './controls.js';
import {toggleCalls} from './calls.js';
import {stepBack} from './timeline.js';

// Does what key event E asks; false when E is no shortcut.
export function shortcut(e) {
  if (e.repeat && e.code !== 'KeyN') return false;
  switch (e.code) {
    case 'KeyP':
      togglePause();
      return true;
    case 'KeyN':
      stepFrames();
      return true;
    case 'KeyF':
      nextSpeed();
      return true;
    case 'KeyC':
      toggleCalls();
      return true;
    case 'KeyB':
      stepBack();
      return true;
    default:
      return false;
  }
}
