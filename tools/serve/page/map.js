// map.js: the Map panel: north (+y) up, the player in the middle with its
// heading; partners, other characters, vehicles (exploded ones crossed out, with
// the box they cover on the ground), fires, blips and GPS routes. Things beyond
// the range are held at its edge.
import {$, escapeXml, num} from './dom.js';

let mapRange = Number($('map-range').value);
let lastGridRange = 0;
$('map-range').addEventListener('change', (e) => {
  mapRange = Number(e.target.value);
});

function drawGrid(range) {
  const step = range <= 50 ? 10 : range <= 250 ? 50 : 250;
  const lines = [];
  for (let v = -Math.floor(range / step) * step; v <= range; v += step)
    lines.push(
      `<line class="grid" x1="${v}" y1="${-range}" x2="${v}" y2="${range}"/>`,
      `<line class="grid" x1="${-range}" y1="${v}" x2="${range}" y2="${v}"/>`
    );
  $('map-grid').innerHTML = lines.join('');
  lastGridRange = range;
}

export function drawMap(frame) {
  const range = mapRange;
  const map = $('map');
  map.setAttribute('viewBox', `${-range} ${-range} ${2 * range} ${2 * range}`);
  if (lastGridRange !== range) drawGrid(range);
  const p = frame.player;
  const origin = p.position || [0, 0, 0];
  const u = range / 100; // symbol size follows the range
  // Map coordinates of a world point, held inside the map's edge.
  const at = (pos, clamp) => {
    let x = pos[0] - origin[0],
      y = -(pos[1] - origin[1]);
    const inside = Math.abs(x) <= range && Math.abs(y) <= range;
    if (clamp && !inside) {
      const k = (range - 3 * u) / Math.max(Math.abs(x), Math.abs(y));
      x *= k;
      y *= k;
    }
    return [num(x), num(y), inside];
  };
  const rot = (heading) => `rotate(${num(-heading)})`;
  const title = (text) => `<title>${escapeXml(text)}</title>`;
  const out = [];

  for (const b of frame.blips) {
    if (!b.route) continue;
    const [x, y] = at(b.position, true);
    out.push(
      `<line class="route" x1="0" y1="0" x2="${x}" y2="${y}" stroke="#b77cf2" stroke-width="${num(1.2 * u)}" stroke-dasharray="${num(3 * u)} ${num(2 * u)}"/>`
    );
  }
  for (const f of frame.fires) {
    const [x, y] = at(f.position, true);
    out.push(
      `<g class="fire" data-handle="${f.handle}" transform="translate(${x} ${y})">${title(`fire #${f.handle}${f.gas ? ' (gas)' : ''}, ${f.children} children`)}` +
        `<circle r="${num(8 * u)}" fill="#ff8a1f" fill-opacity="0.35"/><circle r="${num(5 * u)}" fill="#ff8a1f"/></g>`
    );
  }
  for (const v of frame.vehicles) {
    // The box the vehicle covers on the ground, red where it covered the player.
    if (v.footprint.length)
      out.push(
        `<polygon class="footprint${v.overlaps_player ? ' covers' : ''}" points="${v.footprint.map((c) => at(c, false).slice(0, 2).join(',')).join(' ')}"/>`
      );
    const [x, y] = at(v.position, true);
    const cls = 'vehicle' + (v.exploded ? ' exploded' : '') + (v.occupied ? ' occupied' : '');
    let g =
      `<g class="${cls}" data-handle="${v.handle}" transform="translate(${x} ${y}) ${rot(v.heading)}">${title(`${v.model} #${v.handle}${v.exploded ? ' (exploded)' : ''}`)}` +
      `<rect x="${num(-2 * u)}" y="${num(-4 * u)}" width="${num(4 * u)}" height="${num(8 * u)}" rx="${num(u)}" fill="${v.exploded ? '#5a2426' : '#b9c3cf'}"` +
      (v.occupied ? ` stroke="#fff" stroke-width="${num(0.8 * u)}"` : '') +
      '/>';
    if (v.exploded)
      g += `<path d="M${num(-3 * u)} ${num(-3 * u)}L${num(3 * u)} ${num(3 * u)}M${num(3 * u)} ${num(-3 * u)}L${num(-3 * u)} ${num(3 * u)}" stroke="#e5484d" stroke-width="${num(1.2 * u)}"/>`;
    out.push(
      g +
        `</g><text class="label" x="${x}" y="${num(Number(y) + 8 * u)}" text-anchor="middle" font-size="${num(3.5 * u)}">${escapeXml(v.model)}</text>`
    );
  }
  for (const c of frame.characters) {
    const [x, y] = at(c.position, true);
    out.push(
      `<g class="character${c.partner ? ' partner' : ''}" data-handle="${c.handle}" transform="translate(${x} ${y})">${title(`${c.model} #${c.handle}${c.kept_in_group ? ', in the group for good' : ''}${c.combat_ability != null ? `, combat ability ${c.combat_ability}` : ''}`)}` +
        `<circle r="${num(2 * u)}" fill="${c.partner ? '#58c470' : '#7aa7d8'}"/></g>`
    );
  }
  for (const b of frame.blips) {
    const [x, y] = at(b.position, true);
    const s = 3 * u;
    out.push(
      `<g class="blip${b.route ? ' routed' : ''}" data-handle="${b.handle}" transform="translate(${x} ${y})">${title(`blip #${b.handle}${b.route ? ', GPS route on' : ''}${b.colour != null ? `, colour ${b.colour}` : ''}`)}` +
        `<path d="M0 ${num(-s)}L${num(s)} 0L0 ${num(s)}L${num(-s)} 0Z" fill="#f7d038" stroke="#000" stroke-width="${num(0.5 * u)}"/></g>`
    );
  }
  if (p.position) {
    const s = 4 * u;
    out.push(
      `<g class="player${p.dead ? ' dead' : ''}" transform="${rot(p.heading)}">${title('player')}` +
        `<path d="M0 ${num(-s)}L${num(0.7 * s)} ${num(s)}L0 ${num(0.5 * s)}L${num(-0.7 * s)} ${num(s)}Z" fill="${p.dead ? '#e5484d' : '#fff'}" stroke="#000" stroke-width="${num(0.4 * u)}"/></g>`
    );
  }
  $('map-items').innerHTML = out.join('');
}
