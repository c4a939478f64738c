// screen.js: the game screen, drawn from each frame's shapes with the same layout
// as the simulator's SVG pictures, its texts listed out of sight for readers, and
// a zoom for the small menu text of a screen that must share the window.
import {$, escapeXml, num} from './dom.js';

function paint(name, c) {
  const ch = (v) => Math.min(255, Math.max(0, v));
  let out = ` ${name}="rgb(${ch(c[0])},${ch(c[1])},${ch(c[2])})"`;
  if (ch(c[3]) !== 255) out += ` ${name}-opacity="${num(ch(c[3]) / 255)}"`;
  return out;
}

function shapeSvg(s) {
  if (s.kind === 'rect')
    return `<rect x="${num(s.x)}" y="${num(s.y)}" width="${num(s.w)}" height="${num(s.h)}"${paint('fill', s.fill)}/>`;
  let out =
    `<text x="${num(s.x)}" y="${num(s.baseline)}" font-size="${num(s.font_size)}"` +
    ` textLength="${num(s.text_length)}" lengthAdjust="spacingAndGlyphs"`;
  if (s.anchor === 'middle') out += ' text-anchor="middle"';
  out += paint('fill', s.fill);
  if (s.outline)
    out += ` stroke="rgb(0,0,0)" stroke-width="${num(s.font_size * 0.1)}" stroke-linejoin="round" paint-order="stroke"`;
  // As the pictures do: a space after a space becomes a no-break space, so runs of
  // spaces keep their glyphs.
  return out + '>' + escapeXml(s.text.replace(/(?<= ) /g, '\u00a0')) + '</text>';
}

let lastScreen = '';
let lastTexts = '';
export function drawScreen(screen) {
  const svg = $('screen');
  const box = `0 0 ${screen.width} ${screen.height}`;
  if (svg.getAttribute('viewBox') !== box) {
    svg.setAttribute('viewBox', box);
    $('screen-box').style.setProperty('--aspect', String(screen.width / screen.height));
  }
  const markup = screen.shapes.map(shapeSvg).join('');
  if (markup !== lastScreen) {
    $('screen-shapes').innerHTML = markup;
    lastScreen = markup;
  }
  const texts = JSON.stringify(screen.texts);
  if (texts !== lastTexts) {
    $('screen-texts').replaceChildren(
      ...screen.texts.map((t) => {
        const li = document.createElement('li');
        li.textContent = t;
        return li;
      })
    );
    lastTexts = texts;
  }
}

// The fault that stopped the plug-in, across the screen it left.
export function drawFault(text) {
  const banner = $('screen-fault');
  banner.hidden = !text;
  banner.textContent = text;
}

// Zoom: the screen drawn larger inside its box, which scrolls; the menu is at the
// top left, where the box starts. The choice is kept for the next visit.
function setZoom(factor) {
  $('screen-box').style.setProperty('--zoom', String(factor));
  $('screen-box').classList.toggle('zoomed', factor > 1);
  $('zoom').value = String(factor);
  try {
    localStorage.setItem('cinderlock.zoom', String(factor));
  } catch {
    /* private mode */
  }
}
$('zoom').addEventListener('change', (e) => {
  setZoom(Number(e.target.value));
  e.target.blur(); // the keypad goes to the game again
});
{
  let saved = null;
  try {
    saved = localStorage.getItem('cinderlock.zoom');
  } catch {
    /* private mode */
  }
  if (saved && [...$('zoom').options].some((o) => o.value === saved)) setZoom(Number(saved));
}
