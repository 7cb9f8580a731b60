#!/usr/bin/env node
// The Storage screen in the real program: the first run, a folder home chosen through the folder
// picker (answered from a file, the test build's hook) and checked, the cap saved into the
// server's environment, a bucket home with typed keys, and a kept card's keys removed. The
// program runs with the stand-ins in a box of its own on a private display and keyring
// (tests/host/with_display.sh); canary keys must never reach the page's text, a screenshot,
// config.json, the log or the state answer. Screenshots go to tests/e2e/out/app-storage/.
//
// Usage: node tests/e2e/app-storage-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core or Xvfb is missing (1 under CI=true).

import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  E2E_DIR, configOf, freePort, launch, loadPuppeteer, logText, makeBox, missing, onPrivateDisplay, outDir,
  patient, records, Runner, until,
} from './lib/harness.mjs';
import {
  cellOf, connect, keep, keyring, readable, serveCount, servingWith, shootSchemes, shown, stop, valueOf, waitCell,
} from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));

const puppeteer = await loadPuppeteer();
onPrivateDisplay();
const OUT_DIR = outDir('app-storage');
if (spawnSync('secret-tool', ['--version']).error) missing('no secret-tool on PATH (Debian package libsecret-tools)');

const t = new Runner();
const check = (name, ok, detail) => t.ok(name, ok, detail);

// Keys no page, file or screenshot may ever show.
const CANARY = {
  access: 'CANARYACCESS7f3e91d2c4b8a6e0',
  secret: 'CANARYSECRETb1d94e7a2f6c3085d9e4a7b2c1f0e8d3',
  keptAccess: 'CANARYKEPTACCESS2c8e4f1a9b7d',
  keptSecret: 'CANARYKEPTSECRET8d2f6a4c1e9b7035a2c4e6f8d1b3a5c7',
};
const CANARIES = Object.values(CANARY);
const leaked = (text) => CANARIES.filter((c) => text.includes(c)).length;

const card = (id) => `#cards .choice[data-card="${id}"]`;

// A screenshot, light and dark, once nothing secret is readable on the page.
async function shoot(page, name) {
  check(`nothing secret is readable on the page for ${name}`, leaked(await readable(page)) === 0);
  const typed = await page.$$eval('input', (all) => all.filter((i) => i.value !== '' && i.type !== 'password')
    .map((i) => i.value));
  check(`no typed key outside a password field for ${name}`, typed.every((v) => leaked(v) === 0));
  await shootSchemes(page, OUT_DIR, name);
}

// ---- First run, then a folder home through Choose… and Check, then the cap.
{
  const box = await makeBox(BUILD, undefined, { hooks: true });
  const picker = path.join(box.root, 'picker-answer');
  const debugPort = await freePort();
  const app = launch(box, [], debugPort, { TESSARI_TEST_PICKER: picker });
  const { browser, page } = await connect(puppeteer, debugPort, app);
  check('the settings page of the first run is reachable', page, app.output);
  if (page) {
    try {
      const firstRun = await page.evaluate(() => ({
        head: document.getElementById('live-head').textContent,
        steps: document.getElementById('live-steps').textContent,
        ink: [...document.querySelectorAll('#screen-storage button.primary')].filter((b) => b.getClientRects().length)
          .map((b) => b.id),
        chosen: document.querySelector('#cards input:checked')?.value,
        onNow: [...document.querySelectorAll('#cards .rs')].filter((c) => c.textContent === 'on now').length,
      }));
      check('first run: the live panel is open for Cloudflare R2', await shown(page, 'live-panel') &&
        firstRun.head === 'Cloudflare R2' && firstRun.steps === 'R2 steps' && firstRun.chosen === 'r2',
      JSON.stringify(firstRun));
      check('first run: Check is the one ink button, no card is live', JSON.stringify(firstRun.ink) === '["check"]' &&
        firstRun.onNow === 0, JSON.stringify(firstRun));
      check('first run: no Now, no live row, no cap', !(await shown(page, 'now')) && !(await shown(page, 'live-row')) &&
        !(await shown(page, 'cap-panel')));
      await shoot(page, 'storage-first-run');

      // The folder card, Choose… answered by the scripted picker, then Check.
      const folder = path.join(box.root, 'my clips');
      mkdirSync(folder);
      writeFileSync(picker, `${folder}\n`);
      await page.click(card('local'));
      check('the folder card turns the live panel to its Folder row', await shown(page, 'folder-row') &&
        !(await shown(page, 'endpoint-row')) &&
        await page.$eval('#live-head', (h) => h.textContent) === 'This PC or a NAS');
      await page.click('#folder-choose');
      const chosen = await until(() => valueOf(page, 'folder').then((v) => v === folder), 10000, 50);
      check('Choose… writes the picked folder into the field', chosen, await valueOf(page, 'folder'));
      const asked = existsSync(`${picker}.asked`) ? readFileSync(`${picker}.asked`, 'utf8') : '';
      check('the picker is titled "Folder" and opens at the capture folder',
        asked === `Folder\t${path.join(box.profile, 'Videos', 'tessari')}\n`, asked);
      check('Choose… saves nothing', configOf(box).storage.provider === 'r2');

      const before = serveCount(box);
      await page.click('#check');
      const saved = await until(() => {
        const storage = configOf(box).storage;
        return storage.dir === folder && storage.provider === 'local';
      }, 20000);
      check('Check saves the folder into config.json', saved, JSON.stringify(configOf(box).storage));
      const serving = await servingWith(box, before, { STORAGE_BACKEND: 'fs', STORAGE_DIR: folder });
      check('the server starts again on the folder store', serving, logText(box));
      const verdict = await waitCell(page, '#now-verdict', 'writable [ok]');
      check('Now shows the check\'s verdict', verdict, await cellOf(page, '#now-verdict'));
      const home = await page.evaluate(() => ({
        where: ['now-label', 'now-dot', 'now-bucket'].map((i) => document.getElementById(i).textContent).join(''),
        live: document.getElementById('live-folder').textContent,
        onNow: document.querySelector('#cards .choice[data-card="local"] .rs').textContent,
      }));
      check('the folder home is painted', home.where === `This PC · ${folder}` && home.live === folder &&
        home.onNow === 'on now' && !(await shown(page, 'live-panel')), JSON.stringify(home));
      const doctor = records(box.install, 'tessari-server').filter((r) => r.args.join(' ') === 'admin doctor');
      check('the check ran the server\'s doctor', doctor.length >= 1, JSON.stringify(doctor));
      await until(() => cellOf(page, '#live-keys').then((c) => / free$/.test(c)), 15000, 100);
      await shoot(page, 'storage-folder-home');

      // The cap: Save, "saved · restarted", and the budget in the server's environment.
      const beforeCap = serveCount(box);
      await page.click('#cap-gb', { clickCount: 3 });
      await page.type('#cap-gb', '12');
      await page.click('#cap-hard');
      await page.click('#cap-save');
      const capSaid = await waitCell(page, '#cap-state', 'saved · restarted [ok]');
      check('Cap Save says "saved · restarted"', capSaid, await cellOf(page, '#cap-state'));
      const cap = configOf(box).cap;
      check('config.json holds the cap', cap.bytes === 12000000000 && cap.hard === true, JSON.stringify(cap));
      const budget = await servingWith(box, beforeCap,
        { STORAGE_BUDGET_BYTES: '12000000000', STORAGE_BUDGET_HARD: '1' });
      check('the restarted server sees the budget in its environment', budget, logText(box));
      check('the stand-in recorded the budget\'s names, not their values', budget &&
        budget.env.includes('STORAGE_BUDGET_BYTES') && budget.env.includes('STORAGE_BUDGET_HARD') &&
        !JSON.stringify(budget).includes('12000000000'), JSON.stringify(budget));
      check('the restart on the cap is logged', logText(box).includes('supervisor: restarting on the new cap\n'),
        logText(box));
      check('the page logged no error (folder box)', page.trouble.length === 0, page.trouble.join(' | '));
    } catch (e) {
      check('the folder box could be driven', false, e.stack);
    }
  }
  await stop(box, app, browser);
  rmSync(box.root, { recursive: true, force: true });
}

// ---- A bucket home with typed keys, beside a kept card whose keys are then removed.
{
  const kept = { provider: 'b2', endpoint: 'https://s3.us-west-004.backblazeb2.com', bucket: 'old-clips', region: '',
    key_prefix: '', force_path_style: false, dir: '' };
  const box = await makeBox(BUILD, (config) => { config.kept = kept; });
  check('the kept keys are in the keyring before the start', keep('s3-access-kept', CANARY.keptAccess) &&
    keep('s3-secret-kept', CANARY.keptSecret));
  const debugPort = await freePort();
  const app = launch(box, [], debugPort);
  const { browser, page } = await connect(puppeteer, debugPort, app);
  check('the settings page of the bucket box is reachable', page, app.output);
  if (page) {
    try {
      const keptCard = await waitCell(page, `${card('b2')} .rs`, 'keys saved · unchecked', 10000);
      check('the kept card reads "keys saved · unchecked"', keptCard, await cellOf(page, `${card('b2')} .rs`));
      check('the kept card offers Remove keys', await page.$eval(`${card('b2')} .remove`, (b) => !b.hidden));

      const before = serveCount(box);
      await page.type('#endpoint', 'https://0123abcd.r2.cloudflarestorage.com');
      await page.type('#bucket', 'e2e-clips');
      await page.type('#access', CANARY.access);
      await page.type('#secret', CANARY.secret);
      check('typed keys sit in password fields', await page.$$eval('#access, #secret', (f) =>
        f.every((i) => i.type === 'password')));
      await shoot(page, 'storage-keys-typed');
      await page.click('#check');
      const emptied = await until(() => page.evaluate(() =>
        document.getElementById('access').value === '' && document.getElementById('secret').value === ''), 20000, 50);
      check('the key fields are emptied after the save', emptied);
      const keysSet = await waitCell(page, '#live-keys', 'keys set [ok]');
      check('"keys set" is painted', keysSet, await cellOf(page, '#live-keys'));
      check('the keyring holds the typed keys', keyring('s3-access') === CANARY.access &&
        keyring('s3-secret') === CANARY.secret);
      const reachable = await waitCell(page, '#now-verdict', 'reachable [ok]');
      check('Now shows the bucket\'s verdict', reachable, await cellOf(page, '#now-verdict'));
      const serving = await servingWith(box, before, { STORAGE_BACKEND: 's3', S3_BUCKET: 'e2e-clips' });
      check('the server starts again on the bucket', serving, logText(box));
      check('the server gets the keys by name in its environment', serving &&
        serving.env.includes('S3_ACCESS_KEY') && serving.env.includes('S3_SECRET_KEY'), JSON.stringify(serving));
      const storage = configOf(box).storage;
      check('config.json holds the bucket', storage.provider === 'r2' && storage.bucket === 'e2e-clips' &&
        storage.endpoint === 'https://0123abcd.r2.cloudflarestorage.com', JSON.stringify(storage));
      await page.waitForFunction(() => document.getElementById('now-checked').textContent !== '', { timeout: patient(10000) })
        .catch(() => {});
      await shoot(page, 'storage-bucket-home');

      const state = await page.evaluate(() => window.tessari.invoke('ui_state', {}));
      check('the state answer carries no key', leaked(JSON.stringify(state)) === 0);

      // Remove keys on the kept card.
      await page.click(`${card('b2')} .remove`);
      const gone = await waitCell(page, `${card('b2')} .rs`, '10 GB free · no card');
      check('after Remove keys the kept card reads its hint', gone, await cellOf(page, `${card('b2')} .rs`));
      check('Remove keys is hidden again', await page.$eval(`${card('b2')} .remove`, (b) => b.hidden));
      check('config.json has no kept store', !('kept' in configOf(box)), JSON.stringify(configOf(box)));
      check('the kept keys left the keyring', keyring('s3-access-kept') === '' && keyring('s3-secret-kept') === '');
      check('the live keys stay', keyring('s3-access') === CANARY.access);
      check('the removal is logged', logText(box).includes('storage: the kept bucket keys were removed\n'),
        logText(box));
      check('the page logged no error (bucket box)', page.trouble.length === 0, page.trouble.join(' | '));
    } catch (e) {
      check('the bucket box could be driven', false, e.stack);
    }
  }
  await stop(box, app, browser);
  const files = [box.config, box.log, ...['tessari-server', 'tessari-pass-edge']
    .map((n) => path.join(box.install, `${n}.record.jsonl`))].filter(existsSync);
  const found = files.filter((f) => leaked(readFileSync(f, 'utf8')) > 0);
  check('no key in config.json, the log or the stand-ins\' records', files.length >= 2 && found.length === 0,
    found.join(', '));
  check('no key in the program\'s output', leaked(app.output) === 0);
  for (const entry of ['s3-access', 's3-secret']) {
    spawnSync('secret-tool', ['clear', 'service', 'Tessari', 'username', entry]);
  }
  rmSync(box.root, { recursive: true, force: true });
}

t.finish();
