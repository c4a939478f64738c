// header.js: what the header says of the frame on show: its number in the trace
// and its time, whether it is live or played back, the trace file's size, the
// natives stubbed, the fault that ended the plug-in, and the breakpoint that
// paused the session. Each keeps to one line, so the header never changes
// height; the whole text is in the tooltip.
import {$} from './dom.js';
import {describe} from './breakpoints.js';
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

export function drawHeader(frame) {
  // frame.frame counts the frames run; the one on screen has the trace's number one less.
  const shown = frame.frame > 0 ? frame.frame - 1 : '–';
  const clock = $('clock');
  clock.textContent = `frame ${shown} · tick ${frame.tick} · ${(frame.elapsed / 1000).toFixed(1)} s`;
  line('trace-size', frame.trace_bytes === undefined ? '' : 'trace ' + byteSize(frame.trace_bytes));
  line('fault', frame.fault ? faultText(frame) : '');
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
  line(
    'break',
    hit
      ? `break at frame ${frameLabel(hit.frame)}: ${describe(hit.breakpoint)}` +
          (hit.text ? ` · ${hit.text}` : '')
      : ''
  );
}

// The connection label's {text, title, playback} for FRAME (none before the first):
// live, paused or not, or playing back the branch's recorded frames, with the frame
// on show and the branch's newest by their numbers in the trace.
export function modeText(frame) {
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

// The fault as the server words it; a plug-in fault gets "stopped: " before it
// unless the server's text already says what happened.
export function faultText(frame) {
  return /^the plug-in /.test(frame.fault) ? frame.fault : 'stopped: ' + frame.fault;
}
