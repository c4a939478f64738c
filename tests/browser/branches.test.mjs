// branches.test.mjs: going back keeps the frames after, in headless Chromium at
// 1280 x 800. A paused session is stepped to its frame 600 with two keys on the
// way and sent back to frame 30 by the timeline: the header says it plays back,
// the frames ahead stay shaded with the later key's mark, and Resume plays them.
// A key sent there starts a new branch, said beside the toolbar; the branch list
// offers the one before, and its "go to" brings the old frames back.
//
//   CINDERLOCK_SIM=path/to/cinderlock-sim ARTIFACT_DIR=dir node --test branches.test.mjs
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {artifactDir, launchBrowser, startServer, stopServer} from './session.mjs';

const simPath = process.env.CINDERLOCK_SIM;
let server, address, context, page, profileDir;

before(
  async () => {
    ({server, address} = await startServer(simPath, ['--paused']));
    ({context, profileDir} = await launchBrowser({width: 1280, height: 800}));
    page = context.pages()[0] || (await context.newPage());
    page.on('pageerror', (e) => console.error('page error:', e.message));
  },
  {timeout: 60000}
);

after(
  async () => {
    if (context) await context.close();
    if (profileDir) rmSync(profileDir, {recursive: true, force: true});
    if (server) assert.equal(await stopServer(server), 0, 'serve stops cleanly on SIGINT');
  },
  {timeout: 60000}
);

const api = (path) => page.evaluate((path) => fetch(path).then((r) => r.json()), path);
const shownFrame = async () =>
  Number((await page.locator('#clock').textContent()).match(/frame (\d+)/)[1]);
const waitFrame = (n) =>
  page.waitForFunction(
    (n) => document.querySelector('#clock').textContent.includes(`frame ${n} `),
    n,
    {timeout: 15000}
  );
const connection = () => page.locator('#connection').textContent();
async function step(frames) {
  await page.locator('#step-frames').fill(String(frames));
  await page.locator('#step-frames').press('Enter');
  await page.locator('#screen').click(); // the keys go to the game again
}
// The key marks after API frame FROM, by their tooltips.
const keysAfter = (from) =>
  page
    .locator('#timeline-marks .mark.key')
    .evaluateAll(
      (marks, from) => marks.filter((m) => Number(m.dataset.frame) > from).map((m) => m.title),
      from
    );

test(
  'gone back, the frames after stay: shown ahead, played by Resume, said in the header',
  {timeout: 120000},
  async () => {
    await page.goto(address);
    await page.locator('#connection', {hasText: 'live · paused'}).waitFor({timeout: 10000});
    // The menu opened at the first frame, a move 60 frames later: 600 frames in all.
    await page.locator('#screen').click();
    await page.keyboard.press('Numpad1');
    await step(60);
    await waitFrame(59);
    await page.keyboard.press('Numpad2');
    await step(540);
    await waitFrame(599);
    const live = await api('/api/state');
    assert.deepEqual([live.mode, live.branch, live.newest], ['live', 1, 600]);
    await page.locator('#timeline-frame', {hasText: 'frame 599 of 599'}).waitFor({timeout: 5000});
    assert.equal(
      await page.locator('#timeline-ahead').isHidden(),
      true,
      'nothing recorded ahead of the newest frame'
    );

    await page.locator('#timeline').evaluate((el) => {
      el.value = '30';
      el.dispatchEvent(new Event('input'));
      el.dispatchEvent(new Event('change'));
    });
    await waitFrame(29);
    await page
      .locator('#connection', {hasText: 'playback · frame 29 of 599'})
      .waitFor({timeout: 5000});
    await page.locator('#timeline-frame', {hasText: 'frame 29 of 599'}).waitFor({timeout: 5000});
    const ahead = page.locator('#timeline-ahead');
    assert.equal(await ahead.isVisible(), true);
    assert.deepEqual(await ahead.evaluate((el) => [el.style.left, el.style.width]), ['5%', '95%']);
    assert.deepEqual(await keysAfter(30), ['frame 60: key num2 (98)']);

    // Resume plays the recorded frames: the move's mark stays ahead until played, and after.
    await page.getByRole('button', {name: 'Resume'}).click();
    await page.waitForFunction(
      () => Number(document.querySelector('#clock').textContent.match(/frame (\d+)/)[1]) > 90,
      undefined,
      {timeout: 15000}
    );
    assert.match(await connection(), /^playback · frame \d+ of 599$/);
    await page.getByRole('button', {name: 'Pause'}).click();
    await page.locator('#pause', {hasText: 'Resume'}).waitFor({timeout: 10000});
    const played = await api('/api/state');
    assert.deepEqual([played.mode, played.branch, played.newest], ['playback', 1, 600]);
    await waitFrame(played.frame - 1);
    assert.equal(await connection(), `playback · frame ${played.frame - 1} of 599`);
    await page
      .locator('#timeline-frame', {hasText: `frame ${played.frame - 1} of 599`})
      .waitFor({timeout: 5000});
    assert.deepEqual(await keysAfter(30), ['frame 60: key num2 (98)']);
    assert.equal(await page.locator('#branches').isHidden(), true, 'one branch: no list');
  }
);

test(
  'a key in playback starts a branch, said beside the toolbar; the list goes back to the one kept',
  {timeout: 120000},
  async () => {
    const toolbar = await page.locator('#toolbar').boundingBox();
    const from = await shownFrame();
    const answered = page.waitForResponse(
      (r) => new URL(r.url()).pathname === '/api/key' && r.status() === 200
    );
    await page.keyboard.press('Numpad2');
    const branched = await (await answered).json();
    assert.deepEqual([branched.branch, branched.kept, branched.from_frame], [2, 1, from + 1]);
    assert.equal(
      branched.message,
      `a new branch from frame ${from}; the one before is kept as branch 1`
    );
    await page.locator('#control-status', {hasText: branched.message}).waitFor({timeout: 5000});

    // The list, in the toolbar's one line: the new branch current, the one before to go to.
    await page.locator('#branches').waitFor({timeout: 10000});
    assert.equal(await page.locator('#branch-count').textContent(), '2');
    assert.deepEqual(
      await page.locator('#toolbar').boundingBox(),
      toolbar,
      'the toolbar keeps its place and height'
    );
    await page.locator('#branches summary').click();
    const list = await api('/api/branches');
    assert.deepEqual(
      list.map((b) => [b.id, b.from_frame, b.to_frame, b.current]),
      [
        [1, 0, 600, false],
        [2, from + 1, from + 1, true]
      ]
    );
    const old = page.locator('#branch-list li[data-branch="1"]');
    await old.waitFor({timeout: 5000});
    assert.equal(
      await old.textContent(),
      `branch 1 · frames start–599 · ${list[0].inputs} inputsgo to`
    );
    const current = page.locator('#branch-list li.current');
    assert.equal(await current.getAttribute('data-branch'), '2');
    assert.equal(await current.locator('button').count(), 0, 'no "go to" for the current branch');
    mkdirSync(artifactDir, {recursive: true});
    await page.screenshot({path: join(artifactDir, 'viewer-branches.png')});

    // Going to the one kept: its frames come back, played back from a paused frame.
    await old.getByRole('button', {name: 'go to'}).click();
    await page
      .locator('#branch-list li.current[data-branch="1"]')
      .waitFor({state: 'attached', timeout: 10000});
    await page
      .locator('#branch-list li[data-branch="2"] button', {hasText: 'go to'})
      .waitFor({state: 'attached', timeout: 5000});
    const back = await api('/api/state');
    assert.deepEqual([back.branch, back.newest, back.control.paused], [1, 600, true]);
    await page.locator('#timeline-frame', {hasText: 'of 599'}).waitFor({timeout: 5000});
    assert.deepEqual(await keysAfter(30), ['frame 60: key num2 (98)']);
  }
);
