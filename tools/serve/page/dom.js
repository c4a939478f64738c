// dom.js: small helpers every part of the page uses to find and make elements
// and to write SVG text safely.

export const $ = (id) => document.getElementById(id);

// An element with its class and children (texts or elements).
export function make(tag, className, ...children) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  el.append(...children);
  return el;
}

export const escapeXml = (s) =>
  s.replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);

// Numbers in SVG markup: three decimals at most.
export const num = (v) => String(Math.round(v * 1000) / 1000);

// "12,345": frame counts as people read them.
export const grouped = (n) => Number(n).toLocaleString('en-US');

// A text box takes the keys typed into it; buttons, boxes to tick and sliders do not.
const NotTyped = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'image',
  'radio',
  'range',
  'reset',
  'submit'
]);
export function isTextBox(el) {
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (el instanceof HTMLInputElement) return !NotTyped.has(el.type);
  return !!(el && el.isContentEditable);
}
