#!/usr/bin/env node
// Bucket set-up in the real program, against the stand-in provider server over verified TLS (a
// test CA made here, handed to the program by the test build's hook): on the first run the R2
// route in the live panel, first refused, then a pasted token that makes the bucket and its key,
// is deleted, and leaves the bucket as the home with the server restarted on it; beside a folder
// home an R2 set-up whose host shows a certificate for another name ("unreachable", nothing sent),
// then the B2 route in the picked card's panel, first refused, then a bucket that becomes the
// picked card with its keys in the next slot and the move planned. The state words are followed
// as the page shows them; the stand-in's answers are slowed so that each one shows, and the
// server's check says "denied" until the page shows "checking". Canary secrets must never reach
// the page's text, a screenshot, config.json, the log, the state answer or any stand-in's records.
// Screenshots (open, refused, working, ready for both routes) go to tests/e2e/out/app-setup/.
//
// Usage: node tests/e2e/app-setup-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core, Xvfb, secret-tool or openssl is
// missing (1 under CI=true).

import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  E2E_DIR, ROOT, configOf, freePort, launch, loadPuppeteer, logText, makeBox, missing, onPrivateDisplay, outDir,
  records, Runner, until,
} from './lib/harness.mjs';
import {
  cellOf, connect, forget, keyring, readable, serveCount, servingNow, servingWith, shootSchemes, shown, stop,
  uiState, waitCell,
} from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));
const MAKE_CA = path.join(ROOT, 'tools/standins/provider/make_test_ca.sh');
const PROVIDER = path.join(BUILD, 'standins', 'provider-standin');

const puppeteer = await loadPuppeteer();
onPrivateDisplay();
const OUT_DIR = outDir('app-setup');
if (spawnSync('secret-tool', ['--version']).error) missing('no secret-tool on PATH (Debian package libsecret-tools)');
if (spawnSync('openssl', ['version']).error) missing('no openssl on PATH (it makes the test CA)');

const t = new Runner();
const check = (name, ok, detail) => t.ok(name, ok, detail);
if (!existsSync(PROVIDER)) {
  check(`the build has the stand-in provider server (${PROVIDER})`, false);
  t.finish();
}

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

// What the owner pastes and what the providers hand out: none of it may show anywhere but the
// keyring, and the pasted values not even there.
const CF = {
  token: 'CANARYCFTOKEN7a1e93c5b2d8f046',
  account: '0123456789abcdef0123456789abcdef',
  newTokenId: 'CANARYCFNEWID4e8b2a7c91d3f605',
  newTokenValue: 'CANARYCFMINTEDb3d7f1a9c5e2084a',
  pastedTokenId: '9a7806061c88ada191ed06f989cc3dac',
  writeGroup: 'bf7481a1826f439697cb59a20b22293e',
};
const B2 = {
  keyId: '0014aa2bb3cc0000000000001',
  key: 'CANARYB2PASTEDKEYe5c1a7d3f9b2',
  account: '4aa2bb3cc',
  accountToken: 'CANARYB2ACCOUNTTOKEN8f2d6b4a1c',
  bucketId: 'e73ede9c9c8412db49f60715',
  newKeyId: 'CANARYB2NEWKEYID3a9c7e1f5b2d',
  newKey: 'CANARYB2MINTEDKEYd4b8f2a6c0e1',
  s3: 'https://s3.us-west-004.backblazeb2.com',
};
const CANARIES = [CF.token, CF.newTokenId, CF.newTokenValue, sha256(CF.newTokenValue), B2.key, B2.accountToken,
  B2.newKeyId, B2.newKey];
const leaked = (text) => CANARIES.filter((c) => text.includes(c));
const ALL_SLOTS = ['s3-access', 's3-secret', 's3-access-next', 's3-secret-next', 's3-access-kept', 's3-secret-kept'];
const WORKING = ['making the bucket', 'making a key', 'checking'];
const B2_CAPABILITIES = ['listBuckets', 'listFiles', 'readFiles', 'writeFiles', 'deleteFiles', 'readBucketEncryption',
  'writeBucketEncryption'];
const PASTED_CAPABILITIES = ['listKeys', 'writeKeys', 'deleteKeys', 'listBuckets', 'writeBuckets', 'deleteBuckets',
  'listFiles', 'readFiles', 'writeFiles', 'deleteFiles'];

const slots = () => Object.fromEntries(ALL_SLOTS.map((s) => [s, keyring(s) !== '']));

// A file that a reader must never see half-written.
function writeWhole(file, value) {
  writeFileSync(`${file}.tmp`, JSON.stringify(value));
  renameSync(`${file}.tmp`, file);
}

// ---- The stand-in provider server: a fresh CA (made once per box), a certificate it signed
// (`cert`: "server" for 127.0.0.1, "wrong-host" for another name), a script file it reads before
// every request, and the records of what it was asked.
async function startProviders(root, cert = 'server') {
  const certs = path.join(root, 'certs');
  if (!existsSync(path.join(certs, 'ca.pem'))) {
    const ca = spawnSync('bash', [MAKE_CA, certs], { encoding: 'utf8' });
    if (ca.status !== 0) throw new Error(`make_test_ca.sh failed: ${ca.stderr}`);
  }
  const dir = path.join(root, `provider-${cert}`);
  mkdirSync(dir, { recursive: true });
  const scriptFile = path.join(dir, 'script.json');
  const recordsFile = path.join(dir, 'records.jsonl');
  const portFile = path.join(dir, 'port');
  writeWhole(scriptFile, {});
  const child = spawn(PROVIDER, ['--cert', path.join(certs, `${cert}.pem`), '--key', path.join(certs, `${cert}.key`),
    '--script', scriptFile, '--records', recordsFile, '--port-file', portFile], { stdio: 'ignore' });
  const port = await until(() => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), 10000, 25);
  if (!port) throw new Error('the stand-in provider server did not start');
  const host = `127.0.0.1:${port}`;
  return {
    host,
    env: { TESSARI_TEST_PROVIDER_CA: path.join(certs, 'ca.pem'), TESSARI_TEST_CLOUDFLARE_HOST: host,
      TESSARI_TEST_BACKBLAZE_HOST: host },
    script: (value) => writeWhole(scriptFile, value),
    records: () => (existsSync(recordsFile)
      ? readFileSync(recordsFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
    recordsText: () => (existsSync(recordsFile) ? readFileSync(recordsFile, 'utf8') : ''),
    // Answers of the script's held paths that wait go out.
    release: () => child.kill('SIGUSR1'),
    stop: () => child.kill('SIGTERM'),
  };
}

// The Cloudflare envelope of a successful answer.
const envelope = (result) => ({ success: true, errors: [], messages: [], result });
const R2_GROUPS = [
  { id: 'aaaa0000000000000000000000000001', name: 'Workers R2 Storage Bucket Item Read',
    scopes: ['com.cloudflare.edge.r2.bucket'] },
  { id: CF.writeGroup, name: 'Workers R2 Storage Bucket Item Write', scopes: ['com.cloudflare.edge.r2.bucket'] },
];
const cloudflareScript = (accounts, routes = {}) => ({
  cloudflare: { token: CF.token, accounts, permission_groups: R2_GROUPS, new_token_id: CF.newTokenId,
    new_token_value: CF.newTokenValue, pasted_token_id: CF.pastedTokenId },
  routes,
});
const backblazeScript = (capabilities, routes = {}, hold = {}) => ({
  backblaze: { key_id: B2.keyId, key: B2.key, account_id: B2.account, account_token: B2.accountToken, capabilities,
    s3_url: B2.s3, bucket_id: B2.bucketId, new_key_id: B2.newKeyId, new_key: B2.newKey },
  routes,
  hold,
});

// The server's check: its bucket line says `word` ("ok", "denied", ...).
const doctorSays = (box, word) =>
  writeWhole(path.join(box.install, 'tessari-server.control.json'), { admin: { doctor: { bucket: word } } });
const doctorRuns = (box) => records(box.install, 'tessari-server').filter((r) => r.args.join(' ') === 'admin doctor');

// ---- The page.

const setupButton = (id) => `#cards .choice[data-card="${id}"] .setup-open`;
// The panel the route sits in, right under its head; null while it is closed.
const routePanel = (page) => page.evaluate(() => {
  const box = document.getElementById('setup');
  if (box.hidden || box.getClientRects().length === 0) return null;
  const panel = box.closest('.panel');
  return box.previousElementSibling === panel.querySelector('.panel-head') ? panel.id : `${panel.id} (not under its head)`;
});

// Every word the route's state cell shows from now on, in order.
const followWords = (page) => page.evaluate(() => {
  const cell = document.getElementById('setup-state');
  window.__words = [cell.textContent];
  new MutationObserver(() => {
    if (window.__words.at(-1) !== cell.textContent) window.__words.push(cell.textContent);
  }).observe(cell, { childList: true, characterData: true, subtree: true });
});
const wordsSeen = (page) => page.evaluate(() => window.__words);
// `wanted` appear in `seen` in this order (other words may stand between them).
const inOrder = (seen, wanted) => {
  let at = 0;
  for (const word of seen) if (word === wanted[at]) at += 1;
  return at === wanted.length;
};

// Screenshots, light and dark, a window at a time, once nothing secret is readable on the page.
async function shoot(page, name) {
  check(`nothing secret is readable on the page for ${name}`, leaked(await readable(page)).length === 0);
  await shootSchemes(page, OUT_DIR, name);
}

// Puts the route of `card` in view and types into its fields.
async function paste(page, fields) {
  for (const [id, value] of Object.entries(fields)) {
    await page.$eval(`#${id}`, (el) => el.scrollIntoView({ block: 'center' }));
    await page.type(`#${id}`, value);
  }
}

// Nothing secret in the box's files, the stand-ins' records or the program's output.
function noLeaks(box, app, providers, what) {
  const files = [box.config, box.log, ...['tessari-server', 'tessari-pass-edge']
    .map((n) => path.join(box.install, `${n}.record.jsonl`))].filter(existsSync);
  const found = files.filter((f) => leaked(readFileSync(f, 'utf8')).length > 0);
  check(`${what}: no secret in config.json, the log or the stand-in programs' records`, files.length >= 2 &&
    found.length === 0, found.join(', '));
  check(`${what}: no secret in the stand-in provider's records`, providers.recordsText() !== '' &&
    leaked(providers.recordsText()).length === 0);
  check(`${what}: no secret in the program's output`, leaked(app.output).length === 0);
}

// A finished set-up: the state answer says "ready" with the pasted secret deleted and carries no
// secret; the page logged no error.
async function readyAndClean(page, provider, what) {
  const state = await uiState(page);
  check('the state answer carries no secret', leaked(JSON.stringify(state)).length === 0);
  same('the state answer\'s set-up part', state.storage.setup,
    { provider, state: 'ready', working: false, ready: true, failure: '', said: '', deleted: true,
      unanswered: false, left: '' });
  check(`the page logged no error (${what})`, page.trouble.length === 0, page.trouble.join(' | '));
}

const methodPaths = (list) => list.map((r) => `${r.method} ${r.path}`);

// Presses Set up on a route whose words are followed and whose check says "denied" at first,
// and watches it through "making a key" (where `whileWorking` runs and the `card` shot is taken)
// and "checking" (where the check is then told to say "ok") to "ready", with the after-line
// saying that the pasted `secret` ("token" or "key") was deleted.
async function setUpToReady(page, box, card, secret, whileWorking = async () => {}) {
  const checksBefore = doctorRuns(box).length;
  await page.click('#setup-go');
  check('"making a key" shows', await waitCell(page, '#setup-state', 'making a key [warn]', 20000),
    await cellOf(page, '#setup-state'));
  await whileWorking();
  await shoot(page, `${card}-working`);
  check('"checking" shows', await waitCell(page, '#setup-state', 'checking [warn]', 20000),
    await cellOf(page, '#setup-state'));
  // "checking" shows before the check runs: the first check answers as the control said before.
  check('the set-up\'s check ran', await until(() => doctorRuns(box).length > checksBefore, 20000),
    JSON.stringify(doctorRuns(box).length));
  doctorSays(box, 'ok');
  check('"ready" shows in green', await waitCell(page, '#setup-state', 'ready [ok]', 30000),
    await cellOf(page, '#setup-state'));
  const seen = await wordsSeen(page);
  check('the state words came in order', inOrder(seen, [...WORKING, 'ready']), JSON.stringify(seen));
  check(`the after-line says the ${secret} was deleted`, await page.$eval('#setup-after', (p, want) =>
    !p.hidden && p.textContent === want, `The ${secret} you pasted was deleted.`));
}

// ---- First run: the R2 route in the live panel.
{
  forget(ALL_SLOTS);
  const box = await makeBox(BUILD, undefined, { hooks: true });
  const providers = await startProviders(box.root);
  providers.script(cloudflareScript([{ id: CF.account, name: 'Studio' }, { id: 'fedcba9876543210', name: 'Home' }]));
  const debugPort = await freePort();
  const app = launch(box, [], debugPort, providers.env);
  const { browser, page } = await connect(puppeteer, debugPort, app);
  check('the settings page of the first run is reachable', page, app.output);
  if (page) {
    try {
      await page.click(setupButton('r2'));
      check('Set up on R2 opens the route under the live panel\'s head', await routePanel(page) === 'live-panel',
        await routePanel(page));
      check('the route shows the R2 steps', await shown(page, '#setup-r2') && !(await shown(page, '#setup-b2')));
      await paste(page, { 'setup-token': CF.token });
      await shoot(page, 'r2-open');

      // A token that reaches two accounts: refused with Cloudflare's sentence, nothing made.
      await page.click('#setup-go');
      const refusal = 'refused: this token reaches several accounts: Studio, Home [bad]';
      check('a token of two accounts is refused in red', await waitCell(page, '#setup-state', refusal),
        await cellOf(page, '#setup-state'));
      check('the field was emptied', await page.$eval('#setup-token', (f) => f.value) === '');
      same('the refused token asked for the accounts only', methodPaths(providers.records()),
        ['GET /client/v4/accounts']);
      check('the refusal is logged', logText(box).includes(
        'storage: set up: Cloudflare R2 refused: this token reaches several accounts: Studio, Home\n'), logText(box));
      check('a refusal stores nothing', !existsSync(box.config) || configOf(box).storage.bucket === '');
      check('a refusal writes no key', Object.values(slots()).every((s) => !s), JSON.stringify(slots()));
      await shoot(page, 'r2-refused');

      // One account; slow answers so that each word shows; the check says "denied" at first.
      const slow = {
        'GET /client/v4/accounts': { json: envelope([{ id: CF.account, name: 'Studio' }]), delay_ms: 1500 },
        'GET /client/v4/user/tokens/permission_groups': { json: envelope(R2_GROUPS), delay_ms: 10000 },
      };
      providers.script(cloudflareScript([{ id: CF.account, name: 'Studio' }], slow));
      doctorSays(box, 'denied');
      const before = serveCount(box);
      const recordsBefore = providers.records().length;
      await followWords(page);
      await paste(page, { 'setup-token': CF.token });
      await setUpToReady(page, box, 'r2', 'token', async () => {
        check('no card offers Set up while the set-up works', (await page.$$eval('#cards .setup-open',
          (all) => all.filter((b) => !b.hidden).length)) === 0);
      });
      check('the check was run again while it said "denied"', doctorRuns(box).length >= 2,
        JSON.stringify(doctorRuns(box).length));

      const storage = configOf(box).storage;
      const bucket = storage.bucket;
      check('config.json holds the R2 endpoint and the new bucket', storage.provider === 'r2' &&
        storage.endpoint === `https://${CF.account}.r2.cloudflarestorage.com` && /^tessari-[a-z0-9]{6}$/.test(bucket) &&
        storage.region === '' && storage.dir === '' && storage.force_path_style === false, JSON.stringify(storage));
      check('the keyring holds the made token\'s id and the hash of its value',
        keyring('s3-access') === CF.newTokenId && keyring('s3-secret') === sha256(CF.newTokenValue));
      check('nothing went to the next slot', !slots()['s3-access-next'] && !slots()['s3-secret-next']);
      const serving = await servingWith(box, before, { STORAGE_BACKEND: 's3', S3_BUCKET: bucket,
        S3_ENDPOINT: storage.endpoint });
      check('the server starts again on the bucket', serving, logText(box));
      check('the server gets the keys by name only', serving && serving.env.includes('S3_ACCESS_KEY') &&
        serving.env.includes('S3_SECRET_KEY'), JSON.stringify(serving));

      const asked = providers.records().slice(recordsBefore);
      same('the conversation with Cloudflare', methodPaths(asked), [
        'GET /client/v4/accounts',
        `POST /client/v4/accounts/${CF.account}/r2/buckets`,
        'GET /client/v4/user/tokens/permission_groups',
        'POST /client/v4/user/tokens',
        'GET /client/v4/user/tokens/verify',
        `DELETE /client/v4/user/tokens/${CF.pastedTokenId}`,
      ]);
      check('every request carried the pasted token', asked.every((r) => r.auth === 'ok'), JSON.stringify(asked));
      same('the bucket body', asked[1]?.body, JSON.stringify({ name: bucket }));
      same('the token body, compact with sorted keys', asked[3]?.body,
        `{"name":"${bucket}","policies":[{"effect":"allow","permission_groups":[{"id":"${CF.writeGroup}"}],` +
        `"resources":{"com.cloudflare.edge.r2.bucket.${CF.account}_default_${bucket}":"*"}}]}`);
      check('only the bodies carry a Content-Type', asked.every((r) =>
        r.headers.some((h) => h.toLowerCase() === 'content-type') === (r.method === 'POST')), JSON.stringify(asked));

      const log = logText(box);
      const lines = [
        'storage: set up: Cloudflare R2: making the bucket',
        `storage: set up: the bucket ${bucket} was made`,
        'storage: set up: Cloudflare R2: making a key',
        'storage: set up: a key for that bucket alone was made',
        'storage: set up: the pasted token was deleted',
        `storage: set up: Cloudflare R2: ${bucket} and its key made; checking`,
      ];
      check('the set-up\'s log lines, in order', inOrder(log.split('\n'), lines), log);

      const home = await page.evaluate(() => ({
        onNow: document.querySelector('#cards .choice[data-card="r2"] .rs').textContent,
        keys: document.getElementById('live-keys').textContent,
        where: ['now-label', 'now-dot', 'now-bucket'].map((i) => document.getElementById(i).textContent).join(''),
      }));
      check('the bucket is the home', home.onNow === 'on now' && home.keys === 'keys set' &&
        home.where === `Cloudflare R2 · ${bucket}`, JSON.stringify(home));
      check('the route stays in the live panel once ready', await routePanel(page) === 'live-panel');
      await shoot(page, 'r2-ready');
      await readyAndClean(page, 'r2', 'R2 box');
    } catch (e) {
      check('the R2 box could be driven', false, e.stack);
    }
  }
  await stop(box, app, browser);
  providers.stop();
  noLeaks(box, app, providers, 'R2 box');
  forget(ALL_SLOTS);
  rmSync(box.root, { recursive: true, force: true });
}

// ---- A folder home: the B2 route in the picked card's panel.
{
  forget(ALL_SLOTS);
  let folder = '';
  const box = await makeBox(BUILD, (config, b) => {
    folder = path.join(b.root, 'clips');
    for (const id of ['clip0001', 'clip0002', 'clip0003']) {
      mkdirSync(path.join(folder, 'clips', id), { recursive: true });
      writeFileSync(path.join(folder, 'clips', id, 'video.mp4'), Buffer.alloc(4096, id.at(-1)));
    }
    Object.assign(config.storage, { provider: 'local', dir: folder });
  }, { hooks: true });
  const providers = await startProviders(box.root);
  providers.script(backblazeScript(PASTED_CAPABILITIES.filter((c) => c !== 'writeKeys')));
  // Cloudflare's host answers with a certificate of the trusted CA made out for another name.
  const elsewhere = await startProviders(box.root, 'wrong-host');
  elsewhere.script(cloudflareScript([{ id: CF.account, name: 'Studio' }]));
  const debugPort = await freePort();
  const app = launch(box, [], debugPort,
    { ...providers.env, TESSARI_TEST_CLOUDFLARE_HOST: elsewhere.env.TESSARI_TEST_CLOUDFLARE_HOST });
  const { browser, page } = await connect(puppeteer, debugPort, app);
  check('the settings page of the folder box is reachable', page, app.output);
  if (page) {
    try {
      check('the folder is the home', await waitCell(page, '#cards .choice[data-card="local"] .rs', 'on now [ok]', 15000),
        await cellOf(page, '#cards .choice[data-card="local"] .rs'));
      const serving = servingNow(box);

      // R2 first: its host's certificate names another host, so the token goes nowhere.
      await page.click(setupButton('r2'));
      check('Set up on R2 opens its route in the picked card\'s panel',
        await until(() => routePanel(page).then((p) => p === 'card-panel'), 10000, 50), await routePanel(page));
      await paste(page, { 'setup-token': CF.token });
      await page.click('#setup-go');
      check('a certificate for another name leaves the set-up "unreachable"',
        await waitCell(page, '#setup-state', 'unreachable [bad]'), await cellOf(page, '#setup-state'));
      check('no request reached the host with the wrong name', elsewhere.records().length === 0,
        JSON.stringify(elsewhere.records()));
      check('the failure is logged as no answer', logText(box).includes('storage: set up: Cloudflare R2 did not answer: '),
        logText(box));
      check('nothing was written for it', Object.values(slots()).every((s) => !s), JSON.stringify(slots()));

      await page.click(setupButton('b2'));
      const opened = await until(async () => await shown(page, '#setup-b2') &&
        await routePanel(page) === 'card-panel', 10000, 50);
      check('Set up on B2 picks the card and opens the route under its panel\'s head', opened, await routePanel(page));
      check('the route shows the B2 steps', await shown(page, '#setup-b2') && !(await shown(page, '#setup-r2')));
      await paste(page, { 'setup-key-id': B2.keyId, 'setup-key': B2.key });
      await shoot(page, 'b2-open');

      // A key that may not make keys: refused before any bucket is made.
      await page.click('#setup-go');
      check('a key without writeKeys is refused in red', await waitCell(page, '#setup-state',
        'refused: this key cannot make keys [bad]'), await cellOf(page, '#setup-state'));
      same('only the authorisation was asked for', methodPaths(providers.records()), ['GET /b2api/v3/b2_authorize_account']);
      check('a refusal writes no key', Object.values(slots()).every((s) => !s), JSON.stringify(slots()));
      await shoot(page, 'b2-refused');

      const self = `https://${providers.host}`;
      const slow = {
        'POST /b2api/v3/b2_create_bucket': { json: { accountId: B2.account, bucketId: B2.bucketId, bucketName: 'x',
          bucketType: 'allPrivate', revision: 1 }, delay_ms: 1500 },
        'POST /b2api/v3/b2_create_key': { json: { accountId: B2.account, applicationKeyId: B2.newKeyId,
          applicationKey: B2.newKey, bucketIds: [B2.bucketId], capabilities: B2_CAPABILITIES, keyName: 'x' },
        delay_ms: 10000 },
      };
      providers.script(backblazeScript(PASTED_CAPABILITIES, slow));
      check('the stand-in answers at its own address', self.startsWith('https://127.0.0.1:'));
      doctorSays(box, 'denied');
      const recordsBefore = providers.records().length;
      const configBefore = readFileSync(box.config, 'utf8');
      await followWords(page);
      await paste(page, { 'setup-key-id': ` ${B2.keyId}\n`, 'setup-key': B2.key });
      await setUpToReady(page, box, 'b2', 'key');

      check('config.json is untouched', readFileSync(box.config, 'utf8') === configBefore);
      check('the keys went to the next slot', keyring('s3-access-next') === B2.newKeyId &&
        keyring('s3-secret-next') === B2.newKey);
      check('the current slot stays empty', !slots()['s3-access'] && !slots()['s3-secret']);
      check('the server keeps serving the folder', servingNow(box)?.pid === serving?.pid, JSON.stringify(servingNow(box)));

      const asked = providers.records().slice(recordsBefore);
      same('the conversation with Backblaze', methodPaths(asked), [
        'GET /b2api/v3/b2_authorize_account',
        'POST /b2api/v3/b2_create_bucket',
        'POST /b2api/v3/b2_create_key',
        'POST /b2api/v3/b2_delete_key',
      ]);
      check('the pasted key id, trimmed, and the account token were the ones expected',
        asked.every((r) => r.auth === 'ok'), JSON.stringify(asked));
      const card = await page.evaluate(() => ({
        endpoint: document.getElementById('card-endpoint').value,
        bucket: document.getElementById('card-bucket').value,
        state: document.getElementById('card-state').textContent,
      }));
      const bucket = card.bucket;
      check('the picked card holds the new bucket', card.endpoint === B2.s3 && /^tessari-[a-z0-9]{6}$/.test(bucket) &&
        card.state === 'writable', JSON.stringify(card));
      same('the bucket body', asked[1]?.body,
        `{"accountId":"${B2.account}","bucketName":"${bucket}","bucketType":"allPrivate"}`);
      same('the key body', asked[2]?.body, JSON.stringify({ accountId: B2.account, bucketId: B2.bucketId,
        capabilities: B2_CAPABILITIES, keyName: bucket }));
      same('the deletion body', asked[3]?.body, JSON.stringify({ applicationKeyId: B2.keyId }));
      const log = logText(box);
      check('the set-up\'s log lines, in order', inOrder(log.split('\n'), [
        'storage: set up: Backblaze B2: making the bucket',
        `storage: set up: the bucket ${bucket} was made`,
        'storage: set up: Backblaze B2: making a key',
        'storage: set up: a key for that bucket alone was made',
        'storage: set up: the pasted key was deleted',
        `storage: set up: Backblaze B2: ${bucket} and its key made; checking`,
        'storage: Backblaze B2 is writable',
      ]), log);
      const copy = await page.$eval('#move-go', (b) => b.textContent);
      check('the dry run planned the move: Copy is offered for the three clips', await shown(page, '#move-go') &&
        copy === 'Copy 3 clips', copy);
      const migrations = records(box.install, 'tessari-server').filter((r) => r.args.includes('migrate'));
      check('the move was planned by a dry run and nothing was copied', migrations.length >= 1 &&
        migrations.every((r) => r.args.includes('--dry-run')), JSON.stringify(migrations));
      await shoot(page, 'b2-ready');
      await readyAndClean(page, 'b2', 'B2 box');

      // Set up again on the same card: while the provider answers, the card is about to be
      // replaced, so neither the page nor the host offers its Copy, Switch or Check.
      providers.script(backblazeScript(PASTED_CAPABILITIES, {}, { 'POST /b2api/v3/b2_delete_key': true }));
      await paste(page, { 'setup-key-id': B2.keyId, 'setup-key': B2.key });
      const recordsAgain = providers.records().length;
      await page.click('#setup-go');
      const held = await until(() => providers.records().slice(recordsAgain)
        .some((r) => r.path === '/b2api/v3/b2_delete_key'), 20000, 50);
      check('the second set-up reaches the provider\'s last answer', held, JSON.stringify(providers.records()));
      check('while it works the page offers no Copy', await page.$eval('#move', (m) => m.classList.contains('later')) &&
        !(await shown(page, '#move-go')) && !(await shown(page, '#switch-go')));
      check('nor its Check', await page.$eval('#card-check', (b) => b.disabled));
      const form = { provider: 'b2', folder: '', endpoint: B2.s3, bucket, key_prefix: '', force_path_style: false,
        access_key: '', secret_key: '' };
      const pressed = await page.evaluate(async (card) => Promise.all(
        [['start_move', {}], ['switch_store', {}], ['check_picked', { form: card }]].map(([c, a]) =>
          window.tessari.invoke(c, a).then(() => 'done', (e) => String(e && e.message ? e.message : e)))), form);
      same('the host refuses Copy, Switch and Check meanwhile', pressed, ['not now', 'not now', 'not now']);
      await shoot(page, 'b2-again-working');
      providers.release();
      check('the second set-up ends "ready"', await waitCell(page, '#setup-state', 'ready [ok]', 30000),
        await cellOf(page, '#setup-state'));
      const again = await page.$eval('#card-bucket', (f) => f.value);
      check('the card holds the newer bucket', /^tessari-[a-z0-9]{6}$/.test(again) && again !== bucket, again);
      check('Copy is offered again once the set-up ended', await until(() => shown(page, '#move-go'), 10000, 50));
      check('and Check', !(await page.$eval('#card-check', (b) => b.disabled)));
    } catch (e) {
      check('the B2 box could be driven', false, e.stack);
    }
  }
  await stop(box, app, browser);
  providers.stop();
  elsewhere.stop();
  noLeaks(box, app, providers, 'B2 box');
  forget(ALL_SLOTS);
  rmSync(box.root, { recursive: true, force: true });
}

function same(what, actual, wanted) {
  const a = JSON.stringify(actual);
  const w = JSON.stringify(wanted);
  check(what, a === w, `got ${a}, wanted ${w}`);
}

t.finish();
