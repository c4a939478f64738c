// player.js: the Player panel: model, position, heading, wanted level, state,
// vehicle, weapons with ammunition, partners.
import {$} from './dom.js';

const fixed1 = (v) => (Math.round(v * 10) / 10).toFixed(1);

function listInto(el, items) {
  el.replaceChildren(
    ...(items.length ? items : ['none']).map((text) => {
      const li = document.createElement('li');
      li.textContent = text;
      return li;
    })
  );
}

export function drawPlayer(p) {
  $('p-model').textContent = p.model ?? '–';
  $('p-position').textContent = p.position ? p.position.map(fixed1).join(', ') : '–';
  $('p-heading').textContent = p.heading !== null ? fixed1(p.heading) + '°' : '–';
  const wanted = $('p-wanted');
  wanted.innerHTML = `${p.wanted_level} <span class="star">${'★'.repeat(Math.max(0, Math.min(5, p.wanted_level)))}</span>`;
  $('p-state').textContent = p.dead ? 'dead' : p.arrested ? 'being arrested' : 'alive';
  $('p-state').className = p.dead || p.arrested ? 'bad' : 'good';
  $('p-vehicle').textContent = p.vehicle ? `${p.vehicle.model} (#${p.vehicle.handle})` : 'on foot';
  listInto(
    $('p-weapons'),
    p.weapons.map((w) => `${w.name}: ${w.ammo}`)
  );
  listInto(
    $('p-partners'),
    p.partners.map((c) => `${c.model} (#${c.handle})`)
  );
}
