// stops.test.mjs: what the page says when the session stops, in headless Chromium at
// 1280 x 800. `serve --watch` runs a probe plug-in that only waits; a build put in its
// place takes over by itself, and the header's right and the log say so. That build
// crashes at its frame 100: the connection reads "stopped: the plug-in crashed",
// Pause and Step are disabled, and the fault's frame and cause are whole in the
// header, until going back clears the fault.
//
//   CINDERLOCK_SIM=path/to/cinderlock-sim ARTIFACT_DIR=dir node --test stops.test.mjs
//
// The probes are built beside the simulator (build/<preset>/tests/viewer/); set
// CINDERLOCK_PROBES to their folder to take them from elsewhere.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, readFileSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {artifactDir, launchBrowser, startServer, stopServer} from './session.mjs';
import {buildId, pluginFolder, probes} from './builds.mjs';

const simPath = process.env.CINDERLOCK_SIM;
let quiet, crash;
let server, address, context, page, profileDir, builds, plugin;

before(async () => {
  [quiet, crash] = probes(simPath, ['quiet', 'crash']);
  builds = pluginFolder('cinderlock-stops-', quiet);
  plugin = builds.plugin;
  ({server, address} = await startServer(simPath, ['--paused', '--watch', '--plugin', plugin]));
  ({context, profileDir} = await launchBrowser({width: 1280, height: 800}));
  page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => console.error('page error:', e.message));
});

after(async () => {
  if (context) await context.close();
  if (profileDir) rmSync(profileDir, {recursive: true, force: true});
  // 0: the test went back from the fault, so the session no longer stands on it.
  if (server) assert.equal(await stopServer(server), 0, 'serve stops cleanly on SIGINT');
  if (builds) builds.remove();
});

const waitFrame = (n) =>
  page.waitForFunction(
    (n) => document.querySelector('#clock').textContent.includes(`frame ${n} `),
    n,
    {timeout: 15000}
  );

test('a build that --watch loads says at the header right and in the log that it took over', async () => {
  await page.goto(address);
  await page.locator('#connection', {hasText: 'live'}).waitFor({timeout: 10000});
  await page.locator('#step-frames').fill('60');
  await page.locator('#step-frames').press('Enter');
  await waitFrame(59);

  builds.put(readFileSync(crash));
  const tookOver = `build ${buildId(crash)} took over at frame 59`;
  await page.locator('#control-status', {hasText: tookOver}).waitFor({timeout: 30000});
  assert.equal(await page.locator('#control-status').textContent(), tookOver);
  await page.locator('#log li.event', {hasText: tookOver}).waitFor({timeout: 10000});
  assert.equal(await page.locator('#compare-text').textContent(), 'same behaviour over 60 frames');
});

test('on a crash the page says the session stopped and runs nothing until a trip back', async () => {
  await page.getByRole('button', {name: 'Resume'}).click();
  const connection = page.locator('#connection');
  await page.locator('#connection.bad', {hasText: 'stopped: the plug-in crashed'}).waitFor({
    timeout: 15000
  });
  assert.equal(await connection.textContent(), 'stopped: the plug-in crashed');
  assert.equal(await page.locator('#pause').isDisabled(), true, 'Pause and Resume are disabled');
  assert.equal(await page.locator('#step').isDisabled(), true);
  assert.equal(await page.locator('#back').isDisabled(), false, 'going back is the way on');
  // The fault's frame and cause whole, in the header; the signal may give way.
  const head = page.locator('#fault .head');
  assert.match(await head.textContent(), /^the plug-in crashed at frame \d+$/);
  assert.equal(
    await head.evaluate((el) => {
      const right = (e) => e.getBoundingClientRect().right;
      const [fault, header] = [el.parentElement, document.querySelector('header')];
      return right(el) <= right(fault) && right(fault) <= right(header);
    }),
    true,
    'the fault is not cut before its frame and cause'
  );
  assert.match(await page.locator('#fault').getAttribute('title'), /\(SIGSEGV, /);
  // The shortcut says why nothing happens.
  await page.locator('#screen').click();
  await page.keyboard.press('KeyP');
  await page
    .locator('#control-status.bad', {hasText: 'go back to an earlier frame first'})
    .waitFor({timeout: 5000});
  mkdirSync(artifactDir, {recursive: true});
  await page.screenshot({path: join(artifactDir, 'viewer-crash.png')});

  await page.locator('#step-frames').fill('10');
  await page.locator('#back').click();
  await page.locator('#connection', {hasText: /^playback/}).waitFor({timeout: 15000});
  assert.equal(await page.locator('#pause').isDisabled(), false, 'a trip back clears the fault');
  assert.equal(await page.locator('#fault').isHidden(), true);
});
