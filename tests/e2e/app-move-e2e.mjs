#!/usr/bin/env node
// Moving the clips in the real program: from a folder home the Backblaze B2 card is picked, its
// endpoint, bucket and keys typed and checked, the clips copied by a slow scripted pass while the
// page follows, and the switch asked for while the server is busy: the app waits for a quiet
// server, runs the final pass, switches and restarts the server on the bucket with the keys in
// the current slot, and the Move panel tells what was left behind. Then from that bucket home back
// to a folder, and Restore from the Settings screen. A second box stops a copy and then scripts
// failing clips: the copy ends incomplete and nothing is switched. A third runs a server build
// without the migrate command. Every clip is compared file by file where it went; the old store is
// never emptied. The stand-in server keeps a bucket as a folder under the root its
// control file names. Screenshots go to tests/e2e/out/app-move/.
//
// Usage: node tests/e2e/app-move-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core, Xvfb or secret-tool is missing (1
// under CI=true).

import { spawnSync } from 'node:child_process';
import {
  existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';

import {
  E2E_DIR, alive, configOf, freePort, launch, loadPuppeteer, logText, makeBox, missing, onPrivateDisplay, outDir,
  patient, records, Runner, screenshot, until,
} from './lib/harness.mjs';
import {
  cellOf, connect, forget, keyring, readable, serveCount, servingWith, shown, stop, textOf, uiState,
  waitCell,
} from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));

const puppeteer = await loadPuppeteer();
onPrivateDisplay();
const OUT_DIR = outDir('app-move');
if (spawnSync('secret-tool', ['--version']).error) missing('no secret-tool on PATH (Debian package libsecret-tools)');

const t = new Runner();
const check = (name, ok, detail) => t.ok(name, ok, detail);

const B2_ENDPOINT = 'https://s3.us-west-004.backblazeb2.com';
const B2_BUCKET = 'e2e-far-clips';
// Keys no page, file or screenshot may ever show.
const CANARY = {
  access: 'CANARYMOVEACCESS5d1f7a93c2e4',
  secret: 'CANARYMOVESECRETe7b3a1c9f5d2084b6a1c3e5f7d9b2a4c',
};
const CANARIES = Object.values(CANARY);
const leaked = (text) => CANARIES.filter((c) => text.includes(c)).length;

const ALL_SLOTS = ['s3-access', 's3-secret', 's3-access-next', 's3-secret-next', 's3-access-kept', 's3-secret-kept'];

// ---- Clips on disk: a store's files by their path inside it, with their bytes.

function filesUnder(root) {
  const out = new Map();
  const walk = (dir, rel) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      const inside = rel ? `${rel}/${name}` : name;
      if (statSync(full).isDirectory()) walk(full, inside);
      else out.set(inside, readFileSync(full));
    }
  };
  if (existsSync(root)) walk(root, '');
  return out;
}

// Makes `count` clips in the store at `dir` starting at number `from`, each a video and a poster
// of its own bytes under clips/<id>/; answers their paths inside the store.
function makeClips(dir, count, from = 1) {
  const made = [];
  for (let i = from; i < from + count; i += 1) {
    const id = `clip${String(i).padStart(4, '0')}`;
    mkdirSync(path.join(dir, 'clips', id), { recursive: true });
    writeFileSync(path.join(dir, 'clips', id, 'video.mp4'), Buffer.alloc(12000000 + i * 500000, i));
    writeFileSync(path.join(dir, 'clips', id, 'poster.jpg'), Buffer.alloc(2000 + i, 255 - i));
    made.push(`clips/${id}/video.mp4`, `clips/${id}/poster.jpg`);
  }
  return made;
}

// Every file of `from` is in `to` with the same bytes; answers the paths that are not.
function missingFrom(from, to) {
  const there = filesUnder(to);
  return [...filesUnder(from)].filter(([rel, bytes]) => !there.has(rel) || !there.get(rel).equals(bytes))
    .map(([rel]) => rel);
}

// ---- The stand-in server's control file, changed in place (written whole, then renamed).

function control(box, change) {
  const file = path.join(box.install, 'tessari-server.control.json');
  const now = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
  change(now);
  writeFileSync(`${file}.new`, JSON.stringify(now, null, 2));
  renameSync(`${file}.new`, file);
}

// The folder the stand-in keeps a bucket in, under the root its control file names: the endpoint
// without its scheme, "/" and ":" made "_", then the bucket.
const bucketFolder = (root, endpoint, bucket) =>
  path.join(root, endpoint.replace(/^https?:\/\//, '').replace(/\/+$/, '').replace(/[/:]/g, '_'), bucket);

// ---- The page.

const waitFor = (page, fn, ms = 30000, arg = null) =>
  until(() => page.evaluate(fn, arg).catch(() => false), ms, 50);
const card = (id) => `#cards .choice[data-card="${id}"]`;

// The lower half of the Storage screen, light and dark, once nothing secret is readable.
async function shoot(page, name, from = 'card-panel') {
  check(`nothing secret is readable on the page for ${name}`, leaked(await readable(page)) === 0);
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  for (const scheme of ['light', 'dark']) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.evaluate((id) => {
      const el = document.getElementById(id);
      const at = el && el.getClientRects().length ? el : document.getElementById('move');
      if (at) window.scrollTo(0, at.getBoundingClientRect().top + window.scrollY - 12);
    }, from);
    await screenshot(page, path.join(OUT_DIR, `${name}-${scheme}.png`));
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
}

// ---- The program.

const migrateRuns = (box) => records(box.install, 'tessari-server')
  .filter((r) => r.args.slice(0, 3).join(' ') === 'admin storage migrate');
const passesLeft = (box) => migrateRuns(box).filter((r) => alive(r.pid));

// Picks `id`, types what `typed` holds into the picked card's panel and presses Check; answers
// the check word's cell once it settled.
async function pickAndCheck(page, id, typed) {
  await page.click(card(id));
  await waitFor(page, (want) => {
    const head = document.getElementById('card-head');
    return !document.getElementById('card-panel').hidden && head.textContent === want;
  }, 15000, typed.label);
  for (const [field, value] of Object.entries(typed.fields)) {
    await page.click(`#${field}`, { clickCount: 3 });
    await page.type(`#${field}`, value);
  }
  await page.click('#card-check');
  await waitFor(page, () => document.getElementById('card-state').textContent !== 'checking', 60000);
  return cellOf(page, 'card-state');
}

// A box whose home is the folder `home` in it (made, empty), with the keyring's store slots empty.
async function folderBox() {
  forget(ALL_SLOTS);
  const box = await makeBox(BUILD, (config, b) => {
    config.storage = { provider: 'local', endpoint: '', bucket: '', region: '', key_prefix: '',
      force_path_style: false, dir: path.join(b.root, 'home') };
  });
  const home = path.join(box.root, 'home');
  mkdirSync(home);
  return { box, home };
}

// Picks the B2 card on a folder home, types the far bucket and the canary keys, and checks.
const checkFarBucket = (page) => pickAndCheck(page, 'b2', { label: 'Backblaze B2', fields: {
  'card-endpoint': B2_ENDPOINT, 'card-bucket': B2_BUCKET, 'card-access': CANARY.access, 'card-secret': CANARY.secret,
} });

// ---- A folder home moved to a B2 bucket, then back to a folder; then Restore.
async function moveThereAndBack() {
  const { box, home } = await folderBox();
  const buckets = path.join(box.root, 'buckets');
  mkdirSync(buckets);
  const first = makeClips(home, 6);
  const far = bucketFolder(buckets, B2_ENDPOINT, B2_BUCKET);
  control(box, (c) => {
    c.bucket_root = buckets;
    c.admin = { ...(c.admin || {}), stats: { clips: 6, used: 300000 }, 'storage migrate': { delay_ms: 700 } };
  });

  const debugPort = await freePort();
  const app = launch(box, [], debugPort);
  const { browser, page } = await connect(puppeteer, debugPort, app);
  check('the settings page of the folder home is reachable', page, app.output);
  if (!page) {
    await stop(box, app, browser);
    return;
  }
  try {
    await waitCell(page, `${card('local')} .rs`, 'on now [ok]', 20000);

    // Pick B2, type its bucket and keys, Check.
    const word = await checkFarBucket(page);
    check('Check on the B2 card says "writable"', word === 'writable [ok]', `${word}\n${logText(box)}`);
    check('the typed keys went to the next slot', keyring('s3-access-next') === CANARY.access &&
      keyring('s3-secret-next') === CANARY.secret);
    check('the key fields are emptied after the check', await page.evaluate(() =>
      document.getElementById('card-access').value === '' && document.getElementById('card-secret').value === ''));
    const ready = await page.evaluate(() => ({
      clips: document.getElementById('move-clips-fact').textContent,
      go: document.getElementById('move-go').textContent,
      where: document.querySelector('#move-where-row .rc').textContent,
    }));
    check('the plan: six clips to copy from This PC to Backblaze B2', /^6 clips {2}· {2}\d/.test(ready.clips) &&
      ready.go === 'Copy 6 clips' && ready.where === 'This PC  →  Backblaze B2', JSON.stringify(ready));
    await shoot(page, 'ready');

    // Copy: the rail and the counts move.
    await page.click('#move-go');
    const copying = await waitCell(page, 'move-progress-state', /^\d+ % \[warn\]$/, 20000);
    check('Copy starts a pass: the progress in percent', copying, await cellOf(page, 'move-progress-state'));
    const seen = new Set();
    await until(async () => {
      seen.add(await page.evaluate(() => `${document.getElementById('move-rail').style.width} ` +
        document.getElementById('move-progress-fact').textContent));
      return seen.size >= 3 || (await textOf(page, 'move-progress-state')) === 'copied';
    }, 30000, 100);
    check('the rail and the counts move while the pass runs', seen.size >= 3, [...seen].join(' | '));
    check('the button reads Stop while copying', (await textOf(page, 'move-go')) === 'Stop');
    await shoot(page, 'copying', 'move');
    const copied = await waitCell(page, 'move-progress-state', 'copied', 60000);
    check('the copy pass ends "copied"', copied, `${await cellOf(page, 'move-progress-state')}\n${logText(box)}`);
    check('the copy deleted nothing at home', missingFrom(far, home).length === 0 && filesUnder(home).size === 12);
    check('every clip arrived in the bucket', missingFrom(home, far).length === 0, missingFrom(home, far).join(', '));

    // Switch while the server is busy: waiting; a clip arrives meanwhile; then quiet.
    control(box, (c) => { c.admin.jobs = { running: 1 }; });
    await page.click('#switch-go');
    const waiting = await waitCell(page, 'switch-progress-state', 'waiting [warn]', 20000);
    check('Switch waits for a quiet box', waiting, await cellOf(page, 'switch-progress-state'));
    const said = await waitFor(page, () => / {2}· {2}\S/.test(
      document.getElementById('switch-progress-fact').textContent), 20000);
    check('the wait says what the server is busy with', said, await textOf(page, 'switch-progress-fact'));
    await shoot(page, 'waiting', 'move');
    const arrived = makeClips(home, 1, 7);
    const before = serveCount(box);
    control(box, (c) => { c.admin.jobs = { running: 0 }; });
    const old = await waitCell(page, 'move-old-state', 'switched [ok]', 90000);
    check('the move ends switched', old, `${await cellOf(page, 'move-old-state')}\n${logText(box)}`);
    const moved = await page.evaluate(() => ({
      name: document.getElementById('move-name').textContent,
      hint: document.getElementById('move-hint').textContent,
      old: document.getElementById('move-old-fact').textContent,
      card: document.getElementById('card-panel').hidden,
      switch: document.getElementById('switch').hidden,
    }));
    check('the Move panel tells what was left behind', moved.name === 'Move' && /^last move \d{4}-/.test(moved.hint) &&
      moved.old === '7 clips still at This PC · yours to delete there' && moved.card && moved.switch,
    JSON.stringify(moved));
    await shoot(page, 'switched', 'move');
    check('the clip that arrived while waiting is in the bucket', arrived.every((rel) =>
      filesUnder(far).has(rel)), arrived.join(', '));
    check('every clip of the old store is in the bucket, file by file', missingFrom(home, far).length === 0,
      missingFrom(home, far).join(', '));
    check('the old store keeps every clip', filesUnder(home).size === 14);
    const serving = await servingWith(box, before, { STORAGE_BACKEND: 's3', S3_BUCKET: B2_BUCKET,
      S3_ENDPOINT: B2_ENDPOINT });
    check('the server restarts on the bucket', serving, logText(box));
    check('the keys moved to the current slot', keyring('s3-access') === CANARY.access &&
      keyring('s3-secret') === CANARY.secret && keyring('s3-access-next') === '' && keyring('s3-secret-next') === '');
    const saved = configOf(box);
    check('config.json holds the bucket and the last move', saved.storage.provider === 'b2' &&
      saved.storage.bucket === B2_BUCKET && saved.last_move.from === 'local' && saved.last_move.clips === 7,
    JSON.stringify(saved));
    check('no pass is left running', passesLeft(box).length === 0);

    // And back from the bucket to a folder: Check shows "writable" with the needed bytes.
    const back = path.join(box.root, 'back home');
    const wordBack = await pickAndCheck(page, 'local', { label: 'This PC or a NAS', fields: { 'card-folder': back } });
    check('Check on the folder card says "writable"', wordBack === 'writable [ok]', `${wordBack}\n${logText(box)}`);
    const planned = (await uiState(page)).storage;
    check('the folder check tells the free space and the bytes needed', planned.picked.free !== '' &&
      planned.picked.needed !== '' && (await textOf(page, 'card-free')) === `${planned.picked.free} free`,
    JSON.stringify(planned.picked));
    check('the plan is the seven clips', (await textOf(page, 'move-go')) === 'Copy 7 clips',
      await textOf(page, 'move-go'));
    await page.click('#move-go');
    check('the copy back ends "copied"', await waitCell(page, 'move-progress-state', 'copied', 90000),
      `${await cellOf(page, 'move-progress-state')}\n${logText(box)}`);
    const beforeBack = serveCount(box);
    await page.click('#switch-go');
    check('the move back ends switched', await waitCell(page, 'move-old-state', 'switched [ok]', 90000),
      `${await cellOf(page, 'move-old-state')}\n${logText(box)}`);
    check('the Move panel names the bucket left behind', (await textOf(page, 'move-old-fact')) ===
      '7 clips still at Backblaze B2 · yours to delete there', await textOf(page, 'move-old-fact'));
    check('every clip of the bucket is in the folder, file by file', missingFrom(far, back).length === 0,
      missingFrom(far, back).join(', '));
    check('the server restarts on the folder', await servingWith(box, beforeBack, { STORAGE_BACKEND: 'fs',
      STORAGE_DIR: back }), logText(box));
    const after = configOf(box);
    check('the bucket is kept with its keys', after.storage.provider === 'local' && after.kept?.provider === 'b2' &&
      keyring('s3-access-kept') === CANARY.access && keyring('s3-secret-kept') === CANARY.secret &&
      keyring('s3-access') === '', JSON.stringify(after));

    // Restore from the Settings screen.
    const beforeRestore = serveCount(box);
    await page.click('.tab[data-screen="settings"]');
    await page.click('#restore');
    check('one press of Restore only asks', (await cellOf(page, 'restore-state')) === 'click again to confirm [bad]' &&
      records(box.install, 'tessari-server').every((r) => r.args.join(' ') !== 'admin restore --from-store --yes'),
      await cellOf(page, 'restore-state'));
    await page.click('#restore');
    check('Restore says "restoring" while it runs', (await cellOf(page, 'restore-state')) === 'restoring [warn]');
    const restored = await waitCell(page, 'restore-state', 'restored [ok]', 120000);
    check('Restore ends "restored"', restored, `${await cellOf(page, 'restore-state')}\n${logText(box)}`);
    const restoreRuns = records(box.install, 'tessari-server')
      .filter((r) => r.args.join(' ') === 'admin restore --from-store --yes');
    check('the server was asked to restore once', restoreRuns.length === 1, JSON.stringify(restoreRuns));
    check('the server starts again after the restore', await servingWith(box, beforeRestore, { STORAGE_BACKEND: 'fs',
      STORAGE_DIR: back }), logText(box));
    check('the restore is logged', logText(box).includes('restore: restored; starting the server on it\n'),
      logText(box));
    await shoot(page, 'restored', 'restore');
    check('the page logged no error (move box)', page.trouble.length === 0, page.trouble.join(' | '));
  } catch (e) {
    check('the move box could be driven', false, e.stack);
  }
  await stop(box, app, browser);
  const files = [box.config, box.log, path.join(box.install, 'tessari-server.record.jsonl')].filter(existsSync);
  check('no key in config.json, the log or the stand-in\'s records',
    files.filter((f) => leaked(readFileSync(f, 'utf8')) > 0).length === 0);
  check('no key in the program\'s output', leaked(app.output) === 0);
  forget(ALL_SLOTS);
  rmSync(box.root, { recursive: true, force: true });
}

// ---- Failing clips: the copy ends incomplete, nothing is switched.
async function failedCopy() {
  const { box, home } = await folderBox();
  const buckets = path.join(box.root, 'buckets');
  mkdirSync(buckets);
  makeClips(home, 4);
  control(box, (c) => {
    c.bucket_root = buckets;
    c.admin = { ...(c.admin || {}), 'storage migrate': { fail_clips: ['clip0002', 'clip0004'],
      fail_reason: 'the bucket refused the upload (403)', delay_ms: patient(600) } };
  });
  const debugPort = await freePort();
  const app = launch(box, [], debugPort);
  const { browser, page } = await connect(puppeteer, debugPort, app);
  check('the settings page of the failing box is reachable', page, app.output);
  if (page) {
    try {
      await waitCell(page, `${card('local')} .rs`, 'on now [ok]', 20000);
      const word = await checkFarBucket(page);
      check('the failing box\'s bucket checks "writable"', word === 'writable [ok]', `${word}\n${logText(box)}`);
      // Stop during the copy: the pass ends after its current file, nothing is switched.
      await page.click('#move-go');
      check('the failing box\'s copy starts', await waitCell(page, 'move-progress-state', /^\d+ % \[warn\]$/, 20000),
        await cellOf(page, 'move-progress-state'));
      await page.click('#move-go');
      const stopped = await waitCell(page, 'move-progress-state', 'stopped', 30000);
      check('Stop ends the copy "stopped"', stopped, `${await cellOf(page, 'move-progress-state')}\n${logText(box)}`);
      check('the stop is logged', logText(box).includes('storage: move: stop asked for\n'), logText(box));
      check('no pass is left running after Stop', await until(() => passesLeft(box).length === 0, 10000, 100));
      check('Copy is offered after Stop', (await textOf(page, 'move-go')) === 'Copy 4 clips');

      // Copy again: the failing clips leave it incomplete.
      await page.click('#move-go');
      const incomplete = await waitCell(page, 'move-progress-state', 'incomplete [bad]', 60000);
      check('a copy with failed clips ends "incomplete"', incomplete,
        `${await cellOf(page, 'move-progress-state')}\n${logText(box)}`);
      const lead = await textOf(page, 'move-lead');
      check('the callout names the failed clips and the first reason', /^2 clips did not arrive(: .+)?\.$/.test(lead),
        lead);
      check('nothing was switched', configOf(box).storage.provider === 'local' && !(await shown(page, 'move-old-row')));
      check('the Switch step lies ahead', await page.$eval('#switch', (s) => s.classList.contains('later')));
      check('Copy is offered again', (await textOf(page, 'move-go')) === 'Copy 4 clips');
      await shoot(page, 'failed-copy', 'move');
      check('the page logged no error (failing box)', page.trouble.length === 0, page.trouble.join(' | '));
    } catch (e) {
      check('the failing box could be driven', false, e.stack);
    }
  }
  await stop(box, app, browser);
  forget(ALL_SLOTS);
  rmSync(box.root, { recursive: true, force: true });
}

// ---- A server build without the migrate command: the check says so and no copy is offered.
async function olderServer() {
  const { box, home } = await folderBox();
  makeClips(home, 2);
  control(box, (c) => {
    c.bucket_root = path.join(box.root, 'buckets');
    c.admin = { 'storage migrate': { unknown_options: true } };
  });
  const debugPort = await freePort();
  const app = launch(box, [], debugPort);
  const { browser, page } = await connect(puppeteer, debugPort, app);
  check('the settings page of the older server\'s box is reachable', page, app.output);
  if (page) {
    try {
      await waitCell(page, `${card('local')} .rs`, 'on now [ok]', 20000);
      const word = await checkFarBucket(page);
      check('the bucket itself checks "writable"', word === 'writable [ok]', `${word}\n${logText(box)}`);
      const act = await waitCell(page, 'move-act-state', 'not available in this server build [bad]', 15000);
      check('the Copy step says the server build has no move', act, await cellOf(page, 'move-act-state'));
      check('no Copy button is offered', !(await shown(page, 'move-go')) && (await textOf(page, 'move-act-hint')) === '');
      check('no real pass ran', migrateRuns(box).every((r) => r.args.includes('--dry-run')),
        JSON.stringify(migrateRuns(box).map((r) => r.args)));
      await shoot(page, 'unavailable', 'move');
      check('the page logged no error (older server)', page.trouble.length === 0, page.trouble.join(' | '));
    } catch (e) {
      check('the older server\'s box could be driven', false, e.stack);
    }
  }
  await stop(box, app, browser);
  forget(ALL_SLOTS);
  rmSync(box.root, { recursive: true, force: true });
}

await moveThereAndBack();
await failedCopy();
await olderServer();
t.finish();
