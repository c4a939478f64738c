// viewer.test.mjs: the live viewer in headless Chromium, driven as a person would:
// eight tabs live at once, a pause in one shown in all; open the page, press keys on the numeric keypad, and watch the screen, the map
// and the log; then pause, step, read the frame's native calls, save the session
// as a scenario and replay it with `cinderlock-sim run`, call for call.
//
//   CINDERLOCK_SIM=path/to/cinderlock-sim ARTIFACT_DIR=dir node --test viewer.test.mjs
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdtempSync, mkdirSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import net from 'node:net';
import {artifactDir, launchBrowser, startServer, stopServer} from './session.mjs';

const simPath = process.env.CINDERLOCK_SIM;
const DispatchMessage =
  'P32A Unit be advised: Reports of freak fire in your area, sending GPS coords.';

let server, address, context, page, profileDir, workDir, liveTrace;

// ---------------------------------------------------------------------------
// The server and the browser
// ---------------------------------------------------------------------------

before(async () => {
  workDir = mkdtempSync(join(tmpdir(), 'cinderlock-session-'));
  liveTrace = join(workDir, 'live.jsonl');
  ({server, address} = await startServer(simPath, ['--trace', liveTrace]));
  ({context, profileDir} = await launchBrowser({width: 1600, height: 1000}));
  page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => console.error('page error:', e.message));
});

after(async () => {
  if (page) {
    mkdirSync(artifactDir, {recursive: true});
    await page
      .screenshot({path: join(artifactDir, 'viewer-end.png'), fullPage: true})
      .catch(() => {});
  }
  if (context) await context.close();
  if (profileDir) rmSync(profileDir, {recursive: true, force: true});
  if (workDir) rmSync(workDir, {recursive: true, force: true});
  if (server) assert.equal(await stopServer(server), 0, 'serve stops cleanly on SIGINT');
});

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// The page lists the texts drawn in the last frame, out of sight, for readers like this.
const onScreen = (text) =>
  page.locator('#screen-texts li', {hasText: text}).waitFor({state: 'attached', timeout: 10000});
const soundCount = () => page.locator('#log li.sound').count();

// A key press (down and up), then the navigation sound it makes, then a pause
// longer than the menu's 150 ms wait after a move.
async function pressAndWait(key) {
  const sounds = await soundCount();
  await page.keyboard.press(key);
  await page.waitForFunction((n) => document.querySelectorAll('#log li.sound').length > n, sounds, {
    timeout: 10000
  });
  await page.waitForTimeout(300);
}

// ---------------------------------------------------------------------------
// Eight tabs of one browser
// ---------------------------------------------------------------------------

const frameIn = async (tab) =>
  Number((await tab.locator('#clock').textContent()).match(/frame (\d+)/)?.[1] ?? -1);

test('eight tabs are live, and a Pause in the first reaches the server and the eighth within 1 s', async () => {
  await page.goto(address);
  const tabs = [page];
  for (let i = 1; i < 8; i++) {
    const tab = await context.newPage();
    await tab.goto(address);
    tabs.push(tab);
  }
  // Every tab shows frames as they come.
  for (const tab of tabs) {
    await tab.locator('#connection', {hasText: 'live'}).waitFor({timeout: 10000});
    const shown = await frameIn(tab);
    await tab.waitForFunction(
      (n) => {
        const m = document.querySelector('#clock').textContent.match(/frame (\d+)/);
        return m && Number(m[1]) > n;
      },
      shown,
      {timeout: 10000}
    );
  }
  const serverPaused = async () =>
    (await (await fetch(address + 'api/state')).json()).control.paused;
  assert.equal(await serverPaused(), false);

  // Timed from the click's arrival in tab 1 (the page's clock is this machine's).
  await tabs[0].evaluate(() =>
    document.addEventListener(
      'click',
      () => {
        window.clickedAt = Date.now();
      },
      true
    )
  );
  await tabs[7].evaluate(() => {
    const button = document.getElementById('pause');
    new MutationObserver(() => {
      if (button.textContent === 'Resume' && !window.shownAt) window.shownAt = Date.now();
    }).observe(button, {childList: true, characterData: true, subtree: true});
  });
  try {
    await tabs[0].getByRole('button', {name: 'Pause'}).click();
    const clicked = await tabs[0].evaluate(() => window.clickedAt);
    let atServer = null;
    const server = (async () => {
      while (!(await serverPaused())) {
        if (Date.now() - clicked > 5000) return;
        await new Promise((r) => setImmediate(r));
      }
      atServer = Date.now() - clicked;
    })();
    await tabs[7].locator('#pause', {hasText: 'Resume'}).waitFor({timeout: 5000});
    const atTab8 = (await tabs[7].evaluate(() => window.shownAt)) - clicked;
    await server;
    console.log(
      `pause in tab 1: at the server after ${atServer} ms, shown in tab 8 after ${atTab8} ms`
    );
    assert.ok(atServer !== null && atServer < 1000, `the server paused after ${atServer} ms`);
    assert.ok(atTab8 < 1000, `tab 8 showed the pause after ${atTab8} ms`);
    mkdirSync(artifactDir, {recursive: true});
    await tabs[7].screenshot({path: join(artifactDir, 'viewer-tab8-paused.png'), fullPage: true});
  } finally {
    await fetch(address + 'api/control', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({action: 'resume'})
    });
    await tabs[0].locator('#pause', {hasText: 'Pause'}).waitFor({timeout: 5000});
    for (const tab of tabs.slice(1)) await tab.close();
  }
});

// A stream held open by hand (server-sent events); resolves with its status.
function holdStream(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () =>
      socket.write(`GET /api/frames HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`)
    );
    let head = '';
    socket.on('data', (d) => {
      if (head === null) return;
      head += d;
      const m = head.match(/^HTTP\/1\.1 (\d+)/);
      if (m) {
        head = null;
        resolve({socket, status: Number(m[1])});
      }
    });
    socket.on('error', () => resolve({socket, status: 0}));
  });
}

test('a tab refused for want of a stream slot retries by itself and goes live when one frees', async () => {
  const control = (action) =>
    fetch(address + 'api/control', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({action})
    });
  await control('pause'); // no frames: the held streams need not be read
  const port = Number(new URL(address).port);
  let held = [];
  try {
    // The tabs closed before end their streams a moment later: hold every free slot
    // once the server counts only this page's stream (255 held, the 256th refused).
    const deadline = Date.now() + 15000;
    for (;;) {
      let refused = false;
      for (let i = 0; i < 300 && !refused; i++) {
        const stream = await holdStream(port);
        held.push(stream.socket);
        refused = stream.status === 503;
        if (!refused) assert.equal(stream.status, 200);
      }
      const taken = held.length - (refused ? 1 : 0);
      assert.ok(refused && taken <= 256, `the limit holds (${taken} streams taken)`);
      if (taken === 255) break;
      assert.ok(
        Date.now() < deadline,
        `the page's stream alone beside the held ones (${taken} streams taken)`
      );
      for (const socket of held) socket.destroy();
      held = [];
      await new Promise((r) => setTimeout(r, 100));
    }
    const tab = await context.newPage();
    await tab.goto(address);
    await tab.locator('#connection', {hasText: 'reconnecting'}).waitFor({timeout: 10000});
    held.pop().destroy();
    held.pop().destroy(); // a slot frees
    await tab.locator('#connection', {hasText: 'live'}).waitFor({timeout: 20000});
    await tab.close();
  } finally {
    for (const socket of held) socket.destroy();
    await control('resume');
  }
});

// ---------------------------------------------------------------------------
// The call, from the keyboard
// ---------------------------------------------------------------------------

test('the menu opens, a call is accepted, and the fire shows on the map', async () => {
  await page.locator('#connection', {hasText: 'live'}).waitFor({timeout: 10000});
  assert.equal(await page.locator('#p-model').textContent(), 'player_zero');

  await pressAndWait('Numpad1');
  await onScreen('CINDERLOCK!');
  // Painted on the screen too, not only listed.
  assert.ok((await page.locator('#screen text', {hasText: 'CINDERLOCK!'}).count()) > 0);

  for (let i = 0; i < 4; i++) await pressAndWait('Numpad2');
  await pressAndWait('Numpad5'); // "ACCEPT CALL"
  await onScreen('CALL #2');

  await pressAndWait('Numpad2');
  await pressAndWait('Numpad5'); // "CALL #2"
  await onScreen(DispatchMessage);
  await page.locator('#map .fire').first().waitFor({timeout: 10000});
  await page.locator('#map .blip').first().waitFor({timeout: 10000});
  await page.locator('#log li.message', {hasText: DispatchMessage}).waitFor({timeout: 10000});

  // The incident is beside and ahead of the player: not under the player's marker.
  const fire = await page.locator('#map .fire').first().getAttribute('transform');
  assert.notEqual(fire, 'translate(0 0)');

  mkdirSync(artifactDir, {recursive: true});
  await page.screenshot({path: join(artifactDir, 'viewer-call.png'), fullPage: true});
});

// ---------------------------------------------------------------------------
// World events, from the page's buttons
// ---------------------------------------------------------------------------

test('the event buttons change the world, and the panel and map follow', async () => {
  await page.locator('#vehicle-model').selectOption('FIRETRUK');
  await page.getByRole('button', {name: 'Enter vehicle'}).click();
  await page.locator('#p-vehicle', {hasText: 'FIRETRUK'}).waitFor({timeout: 10000});
  await page.locator('#map .vehicle.occupied').waitFor({timeout: 10000});
  // The vehicle's box from the game's data, drawn around it.
  await page.locator('#map .footprint').first().waitFor({state: 'attached', timeout: 10000});

  await page.getByRole('button', {name: 'Raise wanted level'}).click();
  await page.locator('#p-wanted', {hasText: '1'}).waitFor({timeout: 10000});

  await page.getByRole('button', {name: 'Kill'}).click();
  await page.locator('#p-state', {hasText: 'dead'}).waitFor({timeout: 10000});
  await page
    .locator('#log li.event', {hasText: 'kill'})
    .waitFor({state: 'attached', timeout: 10000});
});

// ---------------------------------------------------------------------------
// The debugger: pause, step, the frame's native calls, the session saved
// ---------------------------------------------------------------------------

const frameShown = async () =>
  Number((await page.locator('#clock').textContent()).match(/frame (\d+)/)[1]);
const callsFrame = () => page.locator('#calls').getAttribute('data-frame').then(Number);

test('pause holds the frame, steps run exactly that many, the panel shows the calls', async () => {
  // Back on our feet, every menu closed, then the main menu opened.
  await page.getByRole('button', {name: 'Revive'}).click();
  await page.locator('#p-state', {hasText: 'alive'}).waitFor({timeout: 10000});
  await page.keyboard.down('Numpad0');
  await page.waitForTimeout(2500);
  await page.keyboard.up('Numpad0');
  await page.waitForTimeout(300);
  await pressAndWait('Numpad1');
  await onScreen('CINDERLOCK!');

  // Shown only when asked for: six rows of 21 and the feature tick's 7, once the
  // last status message is gone.
  assert.equal(await page.locator('#calls details').count(), 0);
  await page.getByRole('button', {name: 'Show'}).click();
  await page.locator('#calls-count', {hasText: '133 calls'}).waitFor({timeout: 15000});

  await page.keyboard.press('KeyP');
  await page.locator('#pause', {hasText: 'Resume'}).waitFor({timeout: 10000});
  await page.waitForTimeout(300);
  const held = await frameShown();
  await page.waitForTimeout(500);
  assert.equal(await frameShown(), held, 'paused: the frame stays');
  assert.equal(await callsFrame(), held, 'the calls are those of the frame on screen');
  await page.locator('#calls-count', {hasText: '133 calls'}).waitFor({timeout: 5000});
  assert.equal(await page.locator('#calls details.row').count(), 6);
  assert.match(
    await page.locator('#calls details.row summary').first().textContent(),
    /CINDERLOCK!.*21 calls/
  );
  assert.equal(await page.locator('#calls details.tick').count(), 1);

  mkdirSync(artifactDir, {recursive: true});
  await page.screenshot({path: join(artifactDir, 'viewer-paused-calls.png'), fullPage: true});

  // One frame with the button, ten with the shortcut.
  await page.getByRole('button', {name: 'Step'}).click();
  await page.waitForFunction(
    (n) => document.querySelector('#clock').textContent.includes(`frame ${n} `),
    held + 1,
    {timeout: 10000}
  );
  await page.locator('#step-frames').fill('10');
  await page.locator('#screen').click();
  await page.keyboard.press('KeyN');
  await page.waitForFunction(
    (n) => document.querySelector('#clock').textContent.includes(`frame ${n} `),
    held + 11,
    {timeout: 10000}
  );
  await page.waitForTimeout(300);
  assert.equal(await frameShown(), held + 11);
  assert.equal(await callsFrame(), held + 11);
  await page.locator('#calls-count', {hasText: '133 calls'}).waitFor({timeout: 5000});

  // The filter: the rows' rectangles, by the native's hash.
  await page.locator('#calls-filter').fill('0x3A618A217E5154F0');
  await page.locator('#calls-count', {hasText: '6 of 133 calls'}).waitFor({timeout: 5000});
  await page.locator('#calls-filter').fill('');
});

test('the session saved from the page replays call for call with cinderlock-sim run', async () => {
  // A key pressed while paused is applied by the next step, at that frame's time.
  await page.locator('#screen').click();
  await page.keyboard.press('Numpad2');
  await page.locator('#step-frames').fill('20');
  await page.getByRole('button', {name: 'Step'}).click();
  await page.waitForTimeout(500);

  const [download] = await Promise.all([
    page.waitForEvent('download', {timeout: 10000}),
    page.getByRole('button', {name: 'Save scenario'}).click()
  ]);
  const saved = join(workDir, 'session.scenario');
  await download.saveAs(saved);
  const text = readFileSync(saved, 'utf8');
  assert.match(text, /^at \d+ down num1$/m);
  assert.match(text, /^at \d+ enter-vehicle FIRETRUK$/m);
  assert.match(text, /^end \d+$/m);

  // Still paused: the live trace ends at the save point once the server stops.
  assert.equal(await stopServer(server), 0, 'serve stops cleanly on SIGINT');
  const replayTrace = join(workDir, 'replay.jsonl');
  const run = spawnSync(simPath, ['run', saved, '--quiet', '--trace', replayTrace], {
    encoding: 'utf8'
  });
  assert.equal(run.status, 0, run.stderr);
  const live = readFileSync(liveTrace, 'utf8').trimEnd().split('\n');
  const replay = readFileSync(replayTrace, 'utf8').trimEnd().split('\n');
  // Both end by unloading the plug-in; the replay's clock has moved on one frame by then.
  const detach = (lines) => lines.slice(-3).map((l) => JSON.parse(l).host);
  assert.deepEqual(detach(live), ['scriptUnregister', 'keyboardHandlerUnregister', 'unload']);
  assert.deepEqual(detach(replay), detach(live));
  assert.equal(replay.length, live.length);
  assert.ok(live.length > 10000, `a long session (${live.length} lines)`);
  for (let i = 0; i < live.length - 3; i++) assert.equal(replay[i], live[i], `line ${i + 1}`);
});
