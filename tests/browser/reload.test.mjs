// reload.test.mjs: a new build reloaded from the page's "Reload build" button into
// the same session, in headless Chromium at 1280 x 800. The session runs a probe
// plug-in that only waits; the build put in its place asks for the player's index
// at its frame 50. The header names the new build and the first call that differs,
// its link goes to that frame with the call marked, and a file that is no plug-in
// is refused with the old build kept. Two builds that differ in a menu text then
// show both texts in the header, whole.
//
//   CINDERLOCK_SIM=path/to/cinderlock-sim ARTIFACT_DIR=dir node --test reload.test.mjs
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
let quiet, asks, equipment, gear;
let server, address, context, page, profileDir, builds, plugin;

before(async () => {
  [quiet, asks, equipment, gear] = probes(simPath, ['quiet', 'asks', 'equipment', 'gear']);
  builds = pluginFolder('cinderlock-builds-', quiet);
  plugin = builds.plugin;
  ({server, address} = await startServer(simPath, ['--paused', '--plugin', plugin]));
  ({context, profileDir} = await launchBrowser({width: 1280, height: 800}));
  page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => console.error('page error:', e.message));
});

after(async () => {
  if (context) await context.close();
  if (profileDir) rmSync(profileDir, {recursive: true, force: true});
  if (server) assert.equal(await stopServer(server), 0, 'serve stops cleanly on SIGINT');
  if (builds) builds.remove();
});

const state = () => page.evaluate(() => fetch('/api/state').then((r) => r.json()));
const waitFrame = (n) =>
  page.waitForFunction(
    (n) => document.querySelector('#clock').textContent.includes(`frame ${n} `),
    n,
    {timeout: 15000}
  );

test('a changed build reloaded from the page names its first different call, and the link goes there', async () => {
  await page.goto(address);
  await page.locator('#connection', {hasText: 'live'}).waitFor({timeout: 10000});
  await page.locator('#build', {hasText: `build ${buildId(quiet)}`}).waitFor({timeout: 10000});
  assert.equal(await page.locator('#compare').isHidden(), true, 'no comparison before a reload');

  // 120 frames in: the trace's frame 119 on show.
  await page.locator('#step-frames').fill('120');
  await page.locator('#step-frames').press('Enter');
  await waitFrame(119);

  builds.put(readFileSync(asks));
  await page.getByRole('button', {name: 'Reload build'}).click();
  await page.locator('#build', {hasText: `build ${buildId(asks)}`}).waitFor({timeout: 30000});
  // The frame numbered as everywhere on the page (the trace's), the call as the calls list numbers it.
  await page.locator('#compare.differs').waitFor({timeout: 10000});
  assert.equal(
    await page.locator('#compare-text').textContent(),
    'a call to player index instead of scriptWait 0 ms (frame 49, call 1)'
  );
  assert.equal(
    await page.locator('#compare').getAttribute('title'),
    'first differs at frame 49, call 1:\nbefore: scriptWait 0 ms\n' +
      'after: player index  0x4F8644AF03D0E0D6  () → 0'
  );
  // Said at the header's right and in the log: the frame on show when it was asked.
  const tookOver = `build ${buildId(asks)} took over at frame 119`;
  await page.locator('#control-status', {hasText: tookOver}).waitFor({timeout: 10000});
  await page.locator('#log li.event', {hasText: tookOver}).waitFor({timeout: 10000});
  const reloaded = await state();
  assert.equal(reloaded.frame, 120, 'the session stays at its frame');
  assert.deepEqual(
    [reloaded.build.reloads, reloaded.build.since_frame, reloaded.build.error],
    [1, 120, '']
  );
  assert.deepEqual(reloaded.compare.first_difference.frame, 50);
  await waitFrame(119);

  await page.getByRole('button', {name: 'go there'}).click();
  await waitFrame(49);
  assert.equal((await state()).frame, 50, 'the seek went to the frame the comparison names');
  const marked = page.locator('#calls li.differs');
  await marked.waitFor({timeout: 10000});
  assert.equal(await marked.getAttribute('data-n'), '1');
  assert.match(await marked.textContent(), /^player index {2}0x4F8644AF03D0E0D6 {2}\(\) → 0/);
  assert.equal(await page.locator('#calls li.differs').count(), 1, 'one call marked');
  assert.equal(
    await page.locator('#difference').textContent(),
    'call 1 in the build before: scriptWait 0 ms'
  );
  assert.equal(await page.locator('#difference').isVisible(), true);
  mkdirSync(artifactDir, {recursive: true});
  await page.screenshot({path: join(artifactDir, 'viewer-reload.png')});

  // The next frame has no difference: the mark and the old call's line go.
  await page.locator('#step-frames').fill('1');
  await page.getByRole('button', {name: 'Step'}).click();
  await waitFrame(50);
  await page.locator('#calls li.differs').waitFor({state: 'detached', timeout: 10000});
  assert.equal(await page.locator('#difference').isHidden(), true);
});

test('a file that is no plug-in is refused from the page; the build and the frame stay', async () => {
  const before = await state();
  builds.put('not a plug-in\n');
  await page.getByRole('button', {name: 'Reload build'}).click();
  // Said by the refused control and by the header's build, whichever comes last.
  await page.locator('#control-status.bad', {hasText: /file too short/}).waitFor({timeout: 30000});
  await page
    .locator('#build.bad', {hasText: `build ${buildId(asks)} · reload failed`})
    .waitFor({timeout: 10000});
  const after = await state();
  assert.equal(after.frame, before.frame);
  assert.equal(after.build.id, buildId(asks));
  assert.match(after.build.error, /file too short/);
  assert.deepEqual(after.compare, before.compare, 'the last comparison stands');
});

// What changed is whole in the header: not cut, not past the header's end (the frame
// and call after it may give way).
const changeWhole = () =>
  page.evaluate(() => {
    const right = (e) => e.getBoundingClientRect().right;
    const head = document.querySelector('#compare-text .head');
    return (
      right(head) <= right(head.parentElement) &&
      right(document.getElementById('compare')) <= right(document.querySelector('header'))
    );
  });

test('a reload that changes a menu text shows both texts in the header, whole', async () => {
  // Another native in the place of the old one: named by both roles.
  builds.put(readFileSync(equipment));
  await page.getByRole('button', {name: 'Reload build'}).click();
  await page.locator('#build', {hasText: `build ${buildId(equipment)}`}).waitFor({timeout: 30000});
  await page
    .locator('#compare-text', {hasText: 'a call to begin a drawn text instead of player index'})
    .waitFor({timeout: 10000});
  assert.equal(
    await page.locator('#compare-text').textContent(),
    'a call to begin a drawn text instead of player index (frame 49, call 1)'
  );

  // The same native with another text: the argument by its parameter's name.
  builds.put(readFileSync(gear));
  await page.getByRole('button', {name: 'Reload build'}).click();
  await page.locator('#build', {hasText: `build ${buildId(gear)}`}).waitFor({timeout: 30000});
  await page.locator('#compare-text', {hasText: 'GEAR'}).waitFor({timeout: 10000});
  assert.equal(
    await page.locator('#compare-text').textContent(),
    'text "EQUIPMENT" → "GEAR" (frame 49, call 2)'
  );
  assert.equal(
    await page.locator('#compare').getAttribute('title'),
    'first differs at frame 49, call 2:\n' +
      'before: add a literal string to the pending text  0x6C188BE134E074AA  (text="EQUIPMENT")\n' +
      'after: add a literal string to the pending text  0x6C188BE134E074AA  (text="GEAR")'
  );
  await page
    .locator('#control-status', {hasText: `build ${buildId(gear)} took over at frame 50`})
    .waitFor({timeout: 10000});
  await waitFrame(50); // back at the frame on show
  mkdirSync(artifactDir, {recursive: true});
  await page.screenshot({path: join(artifactDir, 'viewer-reload-text.png')});
  assert.equal(
    await page.locator('#compare-text .head').textContent(),
    'text "EQUIPMENT" → "GEAR"'
  );
  assert.equal(await changeWhole(), true, 'what changed is not cut');
});
