// viewer.js: the live viewer's page, put together. Frames and log lines arrive on
// one stream (stream.js) and each part draws its share; keys, world events and
// the controls go back as posts. The imports say which part does what:
import {onFrame, onFrameArrival, onLog, connect} from './stream.js';
import {drawHeader, faultText} from './header.js';
import {drawControl} from './controls.js';
import {drawFault, drawScreen} from './screen.js';
import {drawPlayer} from './player.js';
import {drawMap} from './map.js';
import {addLogLines, noteStart} from './log.js';
import {callsShown, drawCalls} from './calls.js';
import {followFrame} from './timeline.js';
import {diffAgainst} from './diff.js';
import {followBuild} from './build.js';
import {followBranches} from './branches.js';
import './events.js';
import './keys.js';

onFrameArrival(noteStart);
onFrame((frame) => {
  drawHeader(frame);
  drawScreen(frame.screen);
  drawFault(frame.fault ? faultText(frame) : '');
  drawPlayer(frame.player);
  drawMap(frame);
  if (frame.control) drawControl(frame.control, frame.fault);
  if (frame.calls && callsShown()) drawCalls(frame.calls, frame.control && frame.control.break);
  followFrame(frame);
  diffAgainst(frame);
  followBuild(frame);
  followBranches(frame);
});
onLog(addLogLines);
connect();
