// history.test.mjs: the viewer's history in headless Chromium at 1280 x 800: the
// calls panel in view, the focus after a speed change, the timeline scrubbed,
// stepping back by button and by key, the diff between two frames, copying calls
// with their parameter names, and the filter keeping each call's own number.
//
//   CINDERLOCK_SIM=path/to/cinderlock-sim ARTIFACT_DIR=dir node --test history.test.mjs
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {launchBrowser, startServer, stopServer} from './session.mjs';

const simPath = process.env.CINDERLOCK_SIM;
const artifactDir = process.env.ARTIFACT_DIR || join(tmpdir(), 'cinderlock-browser');
let server, address, context, page, profileDir;

before(async () => {
  ({server, address} = await startServer(simPath, []));
  ({context, profileDir} = await launchBrowser({width: 1280, height: 800}));
  page = context.pages()[0] || await context.newPage();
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
const frameShown = async () => Number((await page.locator('#clock').textContent()).match(/frame (\d+)/)[1]);
const waitFrame = (n) => page.waitForFunction(
  (n) => document.querySelector('#clock').textContent.includes(`frame ${n} `), n, {timeout: 15000});

test('the calls panel is in view at 1280 x 800, and a speed picked gives the keys back', async () => {
  await page.goto(address);
  await page.locator('#connection', {hasText: 'live'}).waitFor({timeout: 10000});
  const pane = await page.locator('#calls-pane').boundingBox();
  assert.ok(pane.y + 40 < 800 && pane.x + pane.width <= 1280, `calls panel at ${JSON.stringify(pane)}`);

  await page.locator('#speed').selectOption('4');
  assert.equal(await page.evaluate(() => document.activeElement.id), '', 'the speed no longer has the focus');
  await page.keyboard.press('Numpad1'); // reaches the game, not the speed
  await onScreen('CINDERLOCK!');
  assert.equal(await page.locator('#speed').inputValue(), '4');
  await page.locator('#speed').selectOption('1');
});

test('the timeline scrubs, Back and B step back, the diff shows what changed', async () => {
  // Running: going back is refused beside the toolbar.
  await page.keyboard.press('KeyB');
  await page.locator('#control-status', {hasText: 'pause first'}).waitFor({timeout: 5000});

  await page.keyboard.press('KeyP');
  await page.locator('#pause', {hasText: 'Resume'}).waitFor({timeout: 10000});
  // The header shows the frame the server holds (its trace number, one less).
  await page.waitForFunction(async () => {
    const s = await (await fetch('/api/state')).json();
    return s.control.paused && document.querySelector('#clock').textContent.includes(`frame ${s.frame - 1} `);
  }, null, {timeout: 10000, polling: 100});
  const newest = await frameShown();
  // The key that opened the menu is marked, named as everywhere.
  await page.locator('#timeline-marks .mark.key').first().waitFor({state: 'attached', timeout: 10000});
  assert.match(await page.locator('#timeline-marks .mark.key').first().getAttribute('title'), /key num1 \(97\)/);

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
  await page.locator('#diff li.added', {hasText: 'screen text “CINDERLOCK!”'}).waitFor({timeout: 10000});
  assert.match(await page.locator('#diff p').textContent(), new RegExp(`frame 0 → frame ${newest - 2}: \\d+ changes`));
});

test('calls are copied as text and JSON with parameter names; the filter keeps numbers', async () => {
  await page.getByRole('button', {name: 'Show'}).click();
  await page.locator('#calls-count', {hasText: 'calls'}).waitFor({timeout: 15000});
  // Arguments with the table's names.
  const rect = page.locator('#calls li', {hasText: '0x3A618A217E5154F0'}).first();
  assert.match(await rect.textContent(), /filled rectangle {2}0x3A618A217E5154F0 {2}\(x=[\d.]+, y=[\d.]+, width=/);

  await page.locator('#calls-filter').fill('0x3A618A217E5154F0');
  const numbers = await page.locator('#calls li:not(.hidden)').evaluateAll(
    (lis) => lis.map((li) => [li.value, Number(li.dataset.n)]));
  assert.equal(numbers.length, 6);
  for (const [shown, own] of numbers) assert.equal(shown, own);
  assert.ok(numbers[0][0] > 1, `the first rectangle keeps its number (${numbers[0][0]})`);

  await page.locator('#copy-format').selectOption('json');
  await page.locator('#calls li:not(.hidden) button.copy').first().click();
  const one = JSON.parse(await page.evaluate(() => lastCopied));
  assert.equal(one.calls.length, 1);
  assert.equal(one.calls[0].n, numbers[0][1]);
  assert.equal(one.calls[0].native, '0x3A618A217E5154F0');
  assert.deepEqual(Object.keys(one.calls[0].args), ['x', 'y', 'width', 'height', 'r', 'g', 'b', 'a', 'p8']);
  await page.locator('#calls-filter').fill('');

  await page.locator('#copy-format').selectOption('text');
  await page.locator('#calls details.row summary button.copy').first().click();
  const group = await page.evaluate(() => lastCopied);
  assert.match(group, /^frame \d+\n\d+\. /);
  assert.equal(group.trim().split('\n').length, 1 + 21, 'a menu row is 21 calls');
  await page.getByRole('button', {name: 'Copy frame'}).click();
  const frame = await page.evaluate(() => lastCopied);
  const count = Number(await page.locator('#calls').getAttribute('data-count'));
  assert.ok(frame.trim().split('\n').length >= 1 + count);
  await page.locator('#control-status', {hasText: 'copied frame'}).waitFor({timeout: 5000});
});

test('a breakpoint pauses the session; the page shows it and highlights its call', async () => {
  const answer = await page.evaluate(() => fetch('/api/breakpoints', {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify([{native: '0x3A618A217E5154F0', arg: 4, equals: 255}]),
  }).then((r) => r.status));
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
  await page.evaluate(() => fetch('/api/breakpoints', {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: '[]'}));
});
