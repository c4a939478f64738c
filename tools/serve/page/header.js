// header.js: what the header says of the frame on show: its number in the trace
// and its time, whether it is live or played back, the trace file's size, the
// natives stubbed, the fault that ended the plug-in, and the breakpoint that
// paused the session. Each keeps to one line, so the header never changes
// height; the whole text is in the tooltip. A fault's and a breakpoint's text is
// never cut before its frame and cause: only what follows ends in "…".
import {$} from './dom.js';
import {describe} from './breakpoints.js';
import {nativeRole, paramName, valueText} from './naming.js';
import {frameLabel} from './timeline.js';

function byteSize(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
  if (n < 1024 * 1024 * 1024) return `${(n / 1024 / 1024).toFixed(1)} MiB`;
  return `${(n / 1024 / 1024 / 1024).toFixed(2)} GiB`;
}

function line(id, text) {
  const el = $(id);
  el.hidden = !text;
  el.textContent = text;
  el.title = text;
}

// A line whose HEAD is always whole and whose REST gives way first; TITLE is its
// tooltip, and --head its head's width, set on HOLDER (the box that must not shrink
// past it).
export function headedLine(id, head, rest = '', title = head + rest, holder = $(id)) {
  const el = $(id);
  el.hidden = !head;
  el.title = title;
  if (el.dataset.text === head + rest) return;
  el.dataset.text = head + rest;
  const [h, r] = [document.createElement('span'), document.createElement('span')];
  h.className = 'head';
  h.textContent = head;
  r.className = 'rest';
  r.textContent = rest;
  el.replaceChildren(h, r);
  // The line shrinks no narrower than its head (CSS: min-width from --head).
  holder.style.setProperty('--head', `${h.getBoundingClientRect().width}px`);
}

// A fault's frame and cause: up to its "frame N", and the clause after it when the
// text begins there ("stopped at frame 7: native … is unknown …").
function splitFault(text) {
  const at = text.match(/frame \d+(: [^(:]*[^(: ])?/);
  if (!at) return [text, ''];
  const end = at.index + at[0].length;
  return [text.slice(0, end), text.slice(end)];
}

export function drawHeader(frame) {
  // frame.frame counts the frames run; the one on screen has the trace's number one less.
  const shown = frame.frame > 0 ? frame.frame - 1 : '–';
  const clock = $('clock');
  clock.textContent = `frame ${shown} · tick ${frame.tick} · ${(frame.elapsed / 1000).toFixed(1)} s`;
  line('trace-size', frame.trace_bytes === undefined ? '' : 'trace ' + byteSize(frame.trace_bytes));
  headedLine('fault', ...(frame.fault ? splitFault(faultText(frame)) : ['']));
  // Natives the simulated game lacks, answered with 0 (serve --stub-unknown).
  const stubbed = frame.stubbed || [];
  line(
    'stubbed',
    stubbed.length ? `stubbed ${stubbed.length} native${stubbed.length === 1 ? '' : 's'}` : ''
  );
  if (stubbed.length)
    $('stubbed').title = stubbed
      .map((s) => `${s.native}: ${s.calls} call${s.calls === 1 ? '' : 's'}`)
      .join('\n');
  const hit = frame.control && frame.control.break;
  if (!hit) headedLine('break', '');
  else {
    // The cause in words (the native's role and the argument); the hash gives way first.
    const b = hit.breakpoint;
    const role = b.native ? nativeRole(b.native) : '';
    const cause = role
      ? role + (b.arg === undefined ? '' : ` with ${paramName(b, b.arg)} = ${valueText(b.equals)}`)
      : describe(b);
    headedLine(
      'break',
      `break at frame ${frameLabel(hit.frame)}: ${cause}`,
      (role ? `  ${b.native}` : '') + (hit.text ? ` · ${hit.text}` : '')
    );
  }
}

// The connection label's {text, title, playback} for FRAME (none before the first):
// live, paused or not, or playing back the branch's recorded frames, with the frame
// on show and the branch's newest by their numbers in the trace.
export function modeText(frame) {
  if (frame && frame.fault) {
    const text = 'stopped: ' + stopCause(frame.fault);
    return {text, stopped: true, title: `${text}: go back to an earlier frame to go on`};
  }
  if (frame && frame.mode === 'playback') {
    const text = `playback · frame ${frameLabel(frame.frame)} of ${frameLabel(frame.newest)}`;
    const state = frame.control && frame.control.paused ? 'paused' : 'playing';
    return {
      text,
      playback: true,
      title:
        `${text} (${state}, branch ${frame.branch}): Resume and Step play ` +
        'the recorded inputs, and at the newest frame the session is live again; a key or world event starts a new branch'
    };
  }
  const text = frame && frame.control && frame.control.paused ? 'live · paused' : 'live';
  return {text, playback: false, title: text};
}

// What stopped the session, in a few words, from the fault as the server words it.
function stopCause(fault) {
  if (/^the plug-in crashed/.test(fault)) return 'the plug-in crashed';
  if (/^the plug-in did not yield/.test(fault)) return 'the plug-in hung';
  if (/^the worker /.test(fault)) return 'the worker ended';
  if (/is unknown to the simulated game/.test(fault)) return 'a native the game lacks';
  return 'the plug-in broke the contract';
}

// The fault as the server words it; a plug-in fault gets "stopped at frame N: "
// before it unless the server's text already says what happened and where.
export function faultText(frame) {
  if (/^the plug-in /.test(frame.fault) || /frame \d+/.test(frame.fault)) return frame.fault;
  return `stopped at frame ${frameLabel(frame.frame)}: ${frame.fault}`;
}
