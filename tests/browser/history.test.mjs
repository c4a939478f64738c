// history.test.mjs: the viewer's history in headless Chromium at 1280 x 800: what
// one watches in view, the calls panel in view, the focus after a speed change, the
// timeline scrubbed, stepping back by button and by key, the diff between two
// frames and its range, messages that keep the header's height, shortcuts and text
// boxes, copying calls with their parameter names, the filter keeping each call's
// own number, and breakpoints set from the calls panel.
//
//   CINDERLOCK_SIM=path/to/cinderlock-sim ARTIFACT_DIR=dir node --test history.test.mjs
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {artifactDir, launchBrowser, startServer, stopServer} from './session.mjs';

const simPath = process.env.CINDERLOCK_SIM;
let server, address, context, page, profileDir;

before(async () => {
  ({server, address} = await startServer(simPath, []));
  ({context, profileDir} = await launchBrowser({width: 1280, height: 800}));
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], {
    origin: address.replace(/\/$/, '')
  });
  page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => console.error('page error:', e.message));
});

after(async () => {
  if (page) {
    mkdirSync(artifactDir, {recursive: true});
    await page.screenshot({path: join(artifactDir, 'viewer-history.png')}).catch(() => {});
  }
  if (context) await context.close();
  if (profileDir) rmSync(profileDir, {recursive: true, force: true});
  if (server) assert.equal(await stopServer(server), 0, 'serve stops cleanly on SIGINT');
});

const onScreen = (text) =>
  page.locator('#screen-texts li', {hasText: text}).waitFor({state: 'attached', timeout: 10000});
// The frame on show, by its number in the trace (the header's).
const frameShown = async () =>
  Number((await page.locator('#clock').textContent()).match(/frame (\d+)/)[1]);
const waitFrame = (n) =>
  page.waitForFunction(
    (n) => document.querySelector('#clock').textContent.includes(`frame ${n} `),
    n,
    {timeout: 15000}
  );
// The clipboard, once the page says it copied WHAT.
async function copied(what) {
  await page.locator('#control-status', {hasText: `copied ${what}`}).waitFor({timeout: 5000});
  return page.evaluate(() => navigator.clipboard.readText());
}
const api = (path, body) =>
  page.evaluate(
    ([path, body]) =>
      fetch(
        path,
        body === undefined
          ? {}
          : {
              method: 'POST',
              headers: {'Content-Type': 'application/json'},
              body: JSON.stringify(body)
            }
      ).then((r) => r.json()),
    [path, body]
  );

test('the calls panel is in view at 1280 x 800, and a speed picked gives the keys back', async () => {
  await page.goto(address);
  await page.locator('#connection', {hasText: 'live'}).waitFor({timeout: 10000});
  const pane = await page.locator('#calls-pane').boundingBox();
  assert.ok(
    pane.y + 40 < 800 && pane.x + pane.width <= 1280,
    `calls panel at ${JSON.stringify(pane)}`
  );

  await page.locator('#speed').selectOption('4');
  assert.equal(
    await page.evaluate(() => document.activeElement.id),
    '',
    'the speed no longer has the focus'
  );
  await page.keyboard.press('Numpad1'); // reaches the game, not the speed
  await onScreen('CINDERLOCK!');
  assert.equal(await page.locator('#speed').inputValue(), '4');
  await page.locator('#speed').selectOption('1');
});

test('at 1280 x 800 the page does not scroll: the screen, the controls, Player, Map, the log, World events and the key hint are in view; zoomed, the menu reads at 11 px', async () => {
  const box = (selector) => page.locator(selector).boundingBox();
  assert.equal(
    await page.evaluate(() => document.documentElement.scrollHeight),
    800,
    'the document is as tall as the window'
  );
  for (const selector of ['#world-panel', '#map-pane', '#log-pane']) {
    const b = await box(selector);
    assert.ok(b.y + 40 < 800, `${selector} starts above the window's bottom: ${JSON.stringify(b)}`);
  }
  for (const selector of ['#screen', '#controls', '#log', '#events', '#key-hint']) {
    const b = await box(selector);
    assert.ok(
      b.y + b.height <= 800 && b.x + b.width <= 1280,
      `${selector} is whole in the window: ${JSON.stringify(b)}`
    );
  }
  // The menu rows' text as drawn: its font size in the screen's units, scaled to the page.
  const rowText = () =>
    page.evaluate(() => {
      const svg = document.getElementById('screen');
      const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
      const row = [...svg.querySelectorAll('text')].find((t) => t.textContent === 'EQUIPMENT');
      return Number(row.getAttribute('font-size')) * scale;
    });
  await onScreen('EQUIPMENT');
  mkdirSync(artifactDir, {recursive: true});
  await page.screenshot({path: join(artifactDir, 'viewer-1280.png')});
  const fit = await rowText();
  await page.locator('#zoom').selectOption('1.5');
  const zoomed = await rowText();
  assert.ok(
    zoomed >= 11,
    `the menu's text is ${zoomed.toFixed(1)} px at 1.5x (${fit.toFixed(1)} px to fit)`
  );
  const zoomedBox = await box('#screen-box');
  await page.locator('#zoom').selectOption('1');
  assert.deepEqual(await box('#screen-box'), zoomedBox, 'zooming does not move the page');
  assert.equal(
    await page.evaluate(() => document.activeElement.id),
    '',
    'the zoom gives the keys back'
  );
});

test('the timeline scrubs, Back and B step back, the diff shows what changed', async () => {
  // Running: going back is refused beside the toolbar.
  await page.keyboard.press('KeyB');
  await page.locator('#control-status', {hasText: 'pause first'}).waitFor({timeout: 5000});

  await page.keyboard.press('KeyP');
  await page.locator('#pause', {hasText: 'Resume'}).waitFor({timeout: 10000});
  // The button shows the server's answer, so its frame stands: the header comes to it
  // (its trace number, one less).
  await waitFrame((await api('/api/state')).frame - 1);
  const newest = await frameShown();
  // The key that opened the menu is marked, named as everywhere.
  await page
    .locator('#timeline-marks .mark.key')
    .first()
    .waitFor({state: 'attached', timeout: 10000});
  assert.match(
    await page.locator('#timeline-marks .mark.key').first().getAttribute('title'),
    /key num1 \(97\)/
  );

  // Scrub to the first frame: the menu is not open yet.
  await page.locator('#timeline').evaluate((el) => {
    el.value = '1';
    el.dispatchEvent(new Event('input'));
    el.dispatchEvent(new Event('change'));
  });
  await waitFrame(0);
  assert.equal(await page.locator('#screen-texts li', {hasText: 'CINDERLOCK!'}).count(), 0);
  await page.locator('#timeline-frame', {hasText: `frame 0 of ${newest}`}).waitFor({timeout: 5000});

  // Back to the newest by the timeline, then one frame back by button, one by key.
  await page.locator('#timeline').evaluate((el, n) => {
    el.value = String(n + 1);
    el.dispatchEvent(new Event('change'));
  }, newest);
  await waitFrame(newest);
  await page.locator('#step-frames').fill('1');
  await page.getByRole('button', {name: 'Back', exact: true}).click();
  await waitFrame(newest - 1);
  await page.locator('#screen').click();
  await page.keyboard.press('KeyB');
  await waitFrame(newest - 2);
  await onScreen('CINDERLOCK!');

  // The diff with frame 0: the menu's texts came since.
  await page.locator('#diff-frame').fill('0');
  await page.getByRole('button', {name: 'Diff'}).click();
  await page
    .locator('#diff li.added', {hasText: 'screen text “CINDERLOCK!”'})
    .waitFor({timeout: 10000});
  assert.match(
    await page.locator('#diff p').textContent(),
    new RegExp(`frame 0 → frame ${newest - 2}: \\d+ changes`)
  );
});

test('the diff refuses a frame out of range with the range; messages keep the header one line and clear on success', async () => {
  const header = () => page.locator('header').boundingBox();
  const plain = await header();
  const last = await frameShown();
  const newest = Number((await page.locator('#timeline-frame').textContent()).match(/of (\d+)/)[1]);
  for (const typed of ['99999999', '-5']) {
    await page.locator('#diff-frame').fill(typed);
    await page.getByRole('button', {name: 'Diff'}).click();
    await page
      .locator('#control-status.bad', {
        hasText: `no diff: frame ${typed} is not in the session (0 to ${newest})`
      })
      .waitFor({timeout: 5000});
    assert.deepEqual(await header(), plain, 'the header keeps its height');
  }
  // A message longer than the header has room for ends in an ellipsis on the same line.
  await page.locator('#diff-frame').fill('1' + '0'.repeat(200));
  await page.getByRole('button', {name: 'Diff'}).click();
  await page
    .locator('#control-status.bad', {hasText: 'is not in the session'})
    .waitFor({timeout: 5000});
  assert.deepEqual(await header(), plain, 'the header keeps its height');
  // The last frame of the session is in range; the diff that works clears the error.
  await page.locator('#diff-frame').fill(String(newest));
  await page.locator('#diff-frame').press('Enter');
  await page
    .locator('#diff p', {hasText: `frame ${newest} → frame ${last}`})
    .waitFor({timeout: 5000});
  assert.equal(await page.locator('#control-status').textContent(), '');
  await page.getByRole('button', {name: 'Close'}).click();
});

test('shortcuts do nothing while a text box has the focus; Enter in the step box steps', async () => {
  const before = await frameShown();
  const sent = [];
  const record = (r) => {
    if (r.method() === 'POST') sent.push(`${new URL(r.url()).pathname} ${r.postData()}`);
  };
  page.on('request', record);
  try {
    const box = page.locator('#step-frames');
    await box.fill('2');
    // P, N, B, F and C are the viewer's, the digits the game's: here they are the box's.
    for (const key of [
      'KeyP',
      'KeyN',
      'KeyB',
      'KeyF',
      'KeyC',
      'Numpad1',
      'Digit1',
      'Backspace',
      'Digit1'
    ])
      await box.press(key);
    assert.equal(await box.inputValue(), '21');
    await box.press('Enter');
    await waitFrame(before + 21);
    assert.deepEqual(sent, ['/api/control {"action":"step","frames":21}']);
    assert.equal(await page.locator('#calls').isHidden(), true, 'C did not show the calls');
    assert.equal(await page.locator('#speed').inputValue(), '1', 'F did not change the speed');
  } finally {
    page.off('request', record);
  }
  await page.locator('#step-frames').fill('1');
  await page.locator('#screen').click();
});

test('calls are copied as text and JSON with parameter names; the filter keeps numbers', async () => {
  await page.getByRole('button', {name: 'Show'}).click();
  await page.locator('#calls-count', {hasText: 'calls'}).waitFor({timeout: 15000});
  // Arguments with the table's names.
  const rect = page.locator('#calls li', {hasText: '0x3A618A217E5154F0'}).first();
  assert.match(
    await rect.textContent(),
    /filled rectangle {2}0x3A618A217E5154F0 {2}\(x=[\d.]+, y=[\d.]+, width=/
  );

  await page.locator('#calls-filter').fill('0x3A618A217E5154F0');
  const numbers = await page
    .locator('#calls li:not(.hidden)')
    .evaluateAll((lis) => lis.map((li) => [li.value, Number(li.dataset.n)]));
  assert.equal(numbers.length, 6);
  for (const [shown, own] of numbers) assert.equal(shown, own);
  assert.ok(numbers[0][0] > 1, `the first rectangle keeps its number (${numbers[0][0]})`);

  await page.locator('#copy-format').selectOption('json');
  await page.locator('#calls li:not(.hidden) button.copy').first().click();
  const one = JSON.parse(await copied('call'));
  assert.equal(one.calls.length, 1);
  assert.equal(one.calls[0].n, numbers[0][1]);
  assert.equal(one.calls[0].native, '0x3A618A217E5154F0');
  assert.deepEqual(Object.keys(one.calls[0].args), [
    'x',
    'y',
    'width',
    'height',
    'r',
    'g',
    'b',
    'a',
    'p8'
  ]);
  await page.locator('#calls-filter').fill('');

  await page.locator('#copy-format').selectOption('text');
  await page.locator('#calls details.row summary button.copy').first().click();
  const group = await copied('group');
  assert.match(group, /^frame \d+\n\d+\. /);
  assert.equal(group.trim().split('\n').length, 1 + 21, 'a menu row is 21 calls');
  await page.getByRole('button', {name: 'Copy frame'}).click();
  const frame = await copied('frame');
  const count = Number(await page.locator('#calls').getAttribute('data-count'));
  assert.ok(frame.trim().split('\n').length >= 1 + count);
  await page.locator('#control-status', {hasText: 'copied frame'}).waitFor({timeout: 5000});
});

test('a breakpoint pauses the session; the page shows it and highlights its call', async () => {
  const answer = await page.evaluate(() =>
    fetch('/api/breakpoints', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify([{native: '0x3A618A217E5154F0', arg: 4, equals: 255}])
    }).then((r) => r.status)
  );
  assert.equal(answer, 200);
  const before = await frameShown();
  await page.locator('#screen').click();
  await page.keyboard.press('KeyP'); // resume: the next frame draws the menu's rectangles
  await page.locator('#pause', {hasText: 'Resume'}).waitFor({timeout: 10000});
  await page.locator('#break', {hasText: '0x3A618A217E5154F0'}).waitFor({timeout: 10000});
  await waitFrame(before + 1);
  const hit = page.locator('#calls li.hit');
  await hit.waitFor({timeout: 10000});
  assert.match(await hit.textContent(), /filled rectangle {2}0x3A618A217E5154F0 {2}\(.*r=255/);
  mkdirSync(artifactDir, {recursive: true});
  await page.screenshot({path: join(artifactDir, 'viewer-breakpoint.png')});
  await page.evaluate(() =>
    fetch('/api/breakpoints', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: '[]'
    })
  );
});

test('a breakpoint set from the calls panel pauses the session at the next frame that calls the native', async () => {
  const Sound = '0x67C540AA08E4A6F5';
  // Paused with the menu open: a move pressed and stepped in plays the menu's sound.
  await page.locator('#screen').click();
  await page.keyboard.press('Numpad2');
  await page.getByRole('button', {name: 'Step'}).click();
  const call = page.locator('#calls li', {hasText: Sound});
  await call.waitFor({timeout: 10000});
  await call.hover();
  await call.locator('button.brk').click();
  await call.getByRole('button', {name: 'Break on this native'}).click();
  await page.locator('#breakpoint-list li', {hasText: Sound}).waitFor({timeout: 5000});
  assert.deepEqual(await api('/api/breakpoints'), [{native: Sound}]);

  // Running, frames go by without the sound; the next move plays it and pauses there.
  const from = await frameShown();
  await page.locator('#screen').click();
  await page.keyboard.press('KeyP');
  await page.locator('#pause', {hasText: 'Pause'}).waitFor({timeout: 10000});
  await page.waitForFunction(
    (n) => Number(document.querySelector('#clock').textContent.match(/frame (\d+)/)[1]) > n,
    from + 30,
    {timeout: 15000}
  );
  assert.equal(
    (await api('/api/state')).control.break,
    undefined,
    'no break while no frame plays the sound'
  );
  await page.keyboard.press('Numpad2');
  await page.locator('#break', {hasText: Sound}).waitFor({timeout: 10000});
  const state = await api('/api/state');
  assert.equal(state.control.paused, true);
  assert.equal(state.control.break.frame, state.frame, 'paused at the frame that hit');
  const keys = (await api('/api/timeline')).marks.filter((m) => m.kind === 'key');
  // Long after its last move the menu reads the keys at the start of each frame's turn,
  // after the frame's input: the frame that applied the key is the one that breaks.
  assert.equal(state.frame, keys[keys.length - 1].frame, "the break in the key's frame");
  await waitFrame(state.frame - 1);
  const hit = page.locator('#calls li.hit');
  await hit.waitFor({timeout: 10000});
  assert.match(
    await hit.textContent(),
    /front-end sound {2}0x67C540AA08E4A6F5 {2}\(soundId=-1, audioName="NAV_UP_DOWN"/
  );

  // On these arguments: the sound's name, picked beside the button; then removed, then cleared.
  await hit.hover();
  await hit.locator('button.brk').click();
  await hit.locator('.break-form select').selectOption({label: 'audioName = "NAV_UP_DOWN"'});
  await hit.getByRole('button', {name: 'Break on these arguments'}).click();
  await page
    .locator('#breakpoint-list li', {hasText: 'audioName = "NAV_UP_DOWN"'})
    .waitFor({timeout: 5000});
  assert.deepEqual(await api('/api/breakpoints'), [
    {native: Sound},
    {native: Sound, arg: 1, equals: 'NAV_UP_DOWN'}
  ]);
  await page.locator('#breakpoint-list li').first().getByRole('button', {name: 'remove'}).click();
  await page.locator('#breakpoint-list li').nth(1).waitFor({state: 'detached', timeout: 5000});
  assert.deepEqual(await api('/api/breakpoints'), [{native: Sound, arg: 1, equals: 'NAV_UP_DOWN'}]);
  await page.getByRole('button', {name: 'Clear', exact: true}).click();
  await page.locator('#breakpoint-list li').first().waitFor({state: 'detached', timeout: 5000});
  assert.deepEqual(await api('/api/breakpoints'), []);
});
