// events.js: the World events panel: kill, revive, arrest, the wanted level, a
// vehicle entered or left, turns and moves, posted as the next frame's input.
import {$} from './dom.js';
import {getJson, post} from './send.js';
import {inputTaken} from './branches.js';

function showStatus(text, bad) {
  const el = $('event-status');
  el.textContent = text;
  el.title = text;
  el.classList.toggle('bad', !!bad);
}

function eventBody(name) {
  switch (name) {
    case 'arrest':
      return {event: 'arrest', ms: Number($('arrest-ms').value)};
    case 'wanted-clear':
      return {event: 'wanted', level: 0};
    case 'enter-vehicle':
      return {event: 'enter-vehicle', model: $('vehicle-model').value};
    case 'turn-left':
      return {event: 'turn', degrees: 45};
    case 'turn-right':
      return {event: 'turn', degrees: -45};
    case 'move':
      return {event: 'move', ahead: Number($('move-m').value)};
    default:
      return {event: name};
  }
}

for (const button of $('events').querySelectorAll('button[data-event]')) {
  button.addEventListener('click', () => {
    post('/api/event', eventBody(button.dataset.event)).then(
      (answer) => {
        inputTaken(answer);
        showStatus('sent: ' + button.textContent.trim());
      },
      (e) => showStatus(e.message, true)
    );
  });
}

getJson('/api/info')
  .then((info) => {
    const select = $('vehicle-model');
    for (const name of info.vehicle_models) {
      const option = new Option(name, name);
      if (name === 'FIRETRUK') option.selected = true;
      select.append(option);
    }
  })
  .catch(() => showStatus('could not read the vehicle models', true));
