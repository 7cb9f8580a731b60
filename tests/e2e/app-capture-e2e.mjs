#!/usr/bin/env node
// The Capture screen, the Discord screen's Auto URL row and the Settings screen's drop-folder
// watch in the real program: the watch switched on without an owner account and with one (the
// restarted server watches the folder and takes a real file dropped there), the capture account
// chosen, upload tokens read and one revoked, an Auto URL made and copied, the ShareX file saved
// through the save dialog (answered from a file, the test build's hook) with mode 0600 and the
// server's bytes (a cancelled save and a refused Auto URL revoke the tokens minted for them), and
// the OBS profile written through the folder picker with the exact basic.ini,
// for the processor and, in a second box, for NVENC. The program runs with the stand-ins in a box
// of its own on a private display (tests/host/with_display.sh). No upload token may reach the
// page's text before a screenshot, the state answer, config.json, the log or any run's record.
// Screenshots go to tests/e2e/out/app-capture/.
//
// Usage: node tests/e2e/app-capture-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core or Xvfb is missing (1 under CI=true).

import { spawnSync } from 'node:child_process';
import {
  existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';

import {
  E2E_DIR, configOf, environmentOf, freePort, launch, loadPuppeteer, logText, makeBox, missing, onPath,
  onPrivateDisplay, outDir, patient, Runner, until,
} from './lib/harness.mjs';
import {
  adminRuns, blur, cellOf, connect, readable, serveCount, servingNow, servingWith, shootSchemes, shown, stop, tab,
  textOf, uiState, waitCell,
} from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));

const puppeteer = await loadPuppeteer();
onPrivateDisplay();
const OUT_DIR = outDir('app-capture');

const t = new Runner();
const check = (name, ok, detail) => t.ok(name, ok, detail);

const BASE = 'https://mybox.tessari.example';
const ACCOUNT_NAME = 'that is not an account name: 3 to 32 letters, digits or underscore';
// A ShareX file as a server could print it, carrying a canary token: odd spacing, CRLF line ends
// and an extra key, so that only a byte-for-byte copy matches.
const CANARY_TOKEN = 'tu_CANARYe3b9d1f7a5c2084e6b1d9f3a7c5e2b80';
const CANARY_SXCU = '{\r\n  "Version": "16.1.0",\r\n  "Name": "Tessari",\r\n  "DestinationType":"FileUploader",\r\n' +
  '  "RequestMethod": "POST",\r\n  "RequestURL": "https://mybox.tessari.example/api/upload",\r\n' +
  `  "Headers": { "Authorization": "Bearer ${CANARY_TOKEN}" },\r\n  "FileFormName": "file",\r\n` +
  '  "Body": "MultipartFormData"\r\n}\r\n';
// Every upload token seen in this run; none may show anywhere but where it belongs.
const tokens = [CANARY_TOKEN];
const leaked = (text) => tokens.filter((tk) => text.includes(tk));

// The OBS profile, line for line.
const basicIni = (dropFolder, encoder) => [
  '[General]', 'Name=Tessari', '', '[Output]', 'Mode=Simple', '', '[SimpleOutput]', `FilePath=${dropFolder}`,
  'RecFormat2=mp4', 'RecQuality=Small', `RecEncoder=${encoder}`, 'RecAudioEncoder=aac', 'RecTracks=1',
  'VBitrate=12000', 'ABitrate=160', 'UseAdvanced=false', '', '[Video]', 'FPSType=0', 'FPSCommon=60',
].map((l) => `${l}\n`).join('');

// ---- The page.

// A drop-down's entries, "value=label", and its chosen value.
const listOf = (page, id) => page.$eval(`#${id}`, (el) => ({
  entries: [...el.options].map((o) => (o.value === o.textContent ? o.value : `${o.value}=${o.textContent}`)),
  chosen: el.selectedIndex < 0 ? null : el.value,
}));
// A click that waits for the cell's working word to give way to the answer's.
async function press(page, button, cell, working) {
  await page.click(`#${button}`);
  await until(() => cellOf(page, cell).then((c) => !c.startsWith(`${working} [`)), 30000, 50);
  return cellOf(page, cell);
}

// A screenshot of a screen, light and dark, once no token is readable on the page.
async function shoot(page, screen, name) {
  await tab(page, screen);
  await blur(page);
  const seen = leaked(await readable(page, true));
  check(`no upload token is readable on the page for ${name}`, seen.length === 0, `${seen.length} seen`);
  await shootSchemes(page, OUT_DIR, name);
}

// ---- The desktop's clipboard, read and written with xclip on the test's display.

if (!onPath('xclip')) missing('no xclip on PATH (Debian package xclip)');
const readClipboard = () => {
  const run = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: patient(5000) });
  return run.status === 0 ? run.stdout : '';
};
const setClipboard = (words) =>
  spawnSync('xclip', ['-i', '-selection', 'clipboard'], { input: words, timeout: patient(5000) }).status === 0;

// ---- The stand-ins: their control file and records.

// Put in place whole: a stand-in run may start at any moment and read it.
function control(box, admin) {
  const file = path.join(box.install, 'tessari-server.control.json');
  writeFileSync(`${file}.new`, JSON.stringify({ admin }));
  renameSync(`${file}.new`, file);
}

// The lines a test-hook answer file saw asked, and the answer for the next ask ('' cancels).
const askedOf = (file) => (existsSync(`${file}.asked`) ? readFileSync(`${file}.asked`, 'utf8').split('\n').filter(Boolean) : []);
const answerWith = (file, answer) => writeFileSync(file, answer === '' ? '' : `${answer}\n`);
const modeOf = (file) => (statSync(file).mode & 0o777).toString(8);
const count = (text, line) => text.split(`${line}\n`).length - 1;

// A ready box: a folder store, no Pass token; the scripted dialogs answer from files in its root.
async function readyBox(edit = () => {}) {
  const box = await makeBox(BUILD, (config, b) => {
    config.storage.provider = 'local';
    config.storage.dir = path.join(b.root, 'clips');
    edit(config, b);
  }, { hooks: true });
  mkdirSync(path.join(box.root, 'clips'));
  box.picker = path.join(box.root, 'picker-answer');
  box.save = path.join(box.root, 'save-answer');
  box.downloads = path.join(box.profile, 'Downloads');
  box.drop = path.join(box.profile, 'Videos', 'tessari');
  return box;
}
const hooks = (box, env = {}) => ({ TESSARI_TEST_PICKER: box.picker, TESSARI_TEST_SAVE: box.save, ...env });

// ---- The main box.

const SEEDED = [
  { account: 'owner', id: 'T1old', name: 'Old ShareX', scopes: 'upload', created: '2026-01-02T03:04:05Z',
    last_used: '2026-10-30T08:00:00Z' },
  { account: 'owner', id: 'T2desk', name: 'OBS desk', scopes: 'upload', created: '2026-02-03T04:05:06Z' },
  { account: 'bob', id: 'T3bob', name: 'Bob phone', scopes: 'upload' },
];
// The server's admin behaviour as this run scripts it: no account at first.
const admin = {
  users: { accounts: [] },
  'tokens list': { tokens: SEEDED },
  'tokens mint': { base_url: BASE },
};

const box = await readyBox();
control(box, admin);
const debugPort = await freePort();
const app = launch(box, [], debugPort, hooks(box));
const { browser, page } = await connect(puppeteer, debugPort, app);
check('the settings page is reachable', page, app.output);

async function dropWatch() {
  await until(() => logText(box).includes('instance: started\n'), 20000);
  await tab(page, 'settings');

  // Without an owner account: the watch is saved, the server is asked for its accounts and has none.
  const listingsBefore = adminRuns(box, 'users').length;
  await page.click('#drop-watch');
  check('watch on without an account: "needs an account first"',
    await waitCell(page, 'drop-watch-state', 'needs an account first [warn]'), await cellOf(page, 'drop-watch-state'));
  check('config.json holds the watch and no owner', configOf(box).drop_watch === true &&
    configOf(box).drop_folder_owner === '', JSON.stringify(configOf(box)));
  check('the watch is logged', logText(box).includes('drop folder: watch on\n'), logText(box));
  check('the server was asked for its accounts', await until(() => adminRuns(box, 'users').length > listingsBefore, 10000),
    JSON.stringify(adminRuns(box, 'users').length));
  check('the server runs without an owner', servingNow(box) &&
    !('DROP_FOLDER_OWNER' in (environmentOf(servingNow(box).pid, ['DROP_FOLDER_OWNER']) || {})));

  // The server gets two accounts; Read the accounts on the Capture screen settles the owner.
  control(box, { ...admin, users: { accounts: [{ name: 'owner' }, { name: 'bob' }] } });
  const before = serveCount(box);
  await tab(page, 'capture');
  check('Read the accounts: "done"', await press(page, 'capture-refresh', 'capture-account-state', 'reading') === 'done [ok]',
    await cellOf(page, 'capture-account-state'));
  check('the Capture account list holds the listing', JSON.stringify((await listOf(page, 'capture-account')).entries) ===
    '["owner","bob"]', JSON.stringify(await listOf(page, 'capture-account')));
  check('the first account owns the drop folder', await until(() => configOf(box).drop_folder_owner === 'owner', 10000),
    JSON.stringify(configOf(box)));
  check('the change of owner is logged',
    await until(() => logText(box).includes('drop folder: owned by owner; the instance restarts to watch it\n'), 10000),
    logText(box));
  const watching = await servingWith(box, before, { DROP_FOLDER_OWNER: 'owner' });
  check('the server starts again with DROP_FOLDER_OWNER owner', watching, logText(box));
  await tab(page, 'settings');
  check('the watch reads "on" (no address yet)', await waitCell(page, 'drop-watch-state', 'on [ok]'),
    await cellOf(page, 'drop-watch-state'));
  await dropFile('clip-one.mp4', 'owner', 0);

  // Off: the owner goes and the server starts again without the watcher.
  const beforeOff = serveCount(box);
  await page.click('#drop-watch');
  check('watch off: the cell empties', await waitCell(page, 'drop-watch-state', ''), await cellOf(page, 'drop-watch-state'));
  check('config.json: no watch, no owner', configOf(box).drop_watch === false && configOf(box).drop_folder_owner === '',
    JSON.stringify(configOf(box)));
  check('the watch off and the owner leaving are logged', logText(box).includes('drop folder: watch off\n' +
    'drop folder: no account owns it any more; the instance restarts without the watcher\n'), logText(box));
  check('the server starts again without DROP_FOLDER_OWNER', await servingWith(box, beforeOff, { DROP_FOLDER_OWNER: null }),
    logText(box));

  // On again with the accounts known: the first one owns it at once.
  const beforeOn = serveCount(box);
  const watchesBefore = watchLines('owner');
  await page.click('#drop-watch');
  check('watch on with an account: "on"', await waitCell(page, 'drop-watch-state', 'on [ok]'),
    await cellOf(page, 'drop-watch-state'));
  check('config.json: the watch and the first account', configOf(box).drop_watch === true &&
    configOf(box).drop_folder_owner === 'owner', JSON.stringify(configOf(box)));
  check('the server starts again with the owner', await servingWith(box, beforeOn, { DROP_FOLDER_OWNER: 'owner' }),
    logText(box));
  await dropFile('clip-two.mkv', 'owner', watchesBefore);
  await shoot(page, 'settings', 'settings-watched');
}

// The server's lines saying it watches the drop folder for `owner`, one per start.
const watchLines = (owner) =>
  logText(box).split('\n').filter((l) => l.includes(`drop folder: watching ${box.drop} for ${owner}`)).length;

// A real file written into the drop folder, taken by the watching server for `owner`: written
// once the server started after `watchesBefore` such lines watches, since a file written before
// its watch is never seen.
async function dropFile(name, owner, watchesBefore) {
  check(`the server watches the drop folder for ${owner}`, await until(() => watchLines(owner) > watchesBefore, 20000),
    logText(box));
  const bytes = Buffer.alloc(4096 + name.length, 7);
  writeFileSync(path.join(box.drop, name), bytes);
  const taken = await until(() => {
    const file = path.join(box.install, 'tessari-server.drops.jsonl');
    if (!existsSync(file)) return null;
    return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
      .find((d) => d.file === name && d.owner === owner && d.bytes === bytes.length);
  }, 20000, 100);
  check(`the watching server takes ${name} for ${owner}`, taken, logText(box));
}

async function tokensAndAccount() {
  await tab(page, 'capture');
  check('no capture account chosen yet', (await uiState(page)).capture.account === '');
  check('no token read yet', await cellOf(page, 'token-list-state') === 'none read yet' &&
    await page.$eval('#revoke-token', (b) => b.disabled));
  await page.select('#capture-account', 'owner');
  check('choosing the account: "done"', await waitCell(page, 'capture-account-state', 'done [ok]'),
    await cellOf(page, 'capture-account-state'));
  check('the state answer holds the capture account', (await uiState(page)).capture.account === 'owner');

  // Read them: the owner's tokens, as the server lists them.
  check('Read them: "done"', await press(page, 'read-tokens', 'token-list-state', 'reading') === 'done [ok]',
    await cellOf(page, 'token-list-state'));
  check('the server listed the capture account\'s tokens', adminRuns(box, 'tokens', 'list', 'owner').length === 1,
    JSON.stringify(adminRuns(box, 'tokens').map((r) => r.args)));
  const listed = await listOf(page, 'token-list');
  check('two tokens with name, scopes and last use', JSON.stringify(listed) === JSON.stringify({
    entries: ['T1old=Old ShareX · upload · used 2026-10-30T08:00:00Z', 'T2desk=OBS desk · upload · used never'],
    chosen: 'T1old',
  }), JSON.stringify(listed));

  // A refused revoke leaves the row.
  control(box, { ...admin, users: { accounts: [{ name: 'owner' }, { name: 'bob' }] },
    'tokens revoke': { stderr_lines: ['tokens: the database is locked'], exit_code: 1 } });
  check('a refused revoke shows the server\'s line',
    await press(page, 'revoke-token', 'token-list-state', 'revoking') === 'tokens: the database is locked [bad]',
    await cellOf(page, 'token-list-state'));
  check('the row stays', (await listOf(page, 'token-list')).entries.length === 2);
  control(box, { ...admin, users: { accounts: [{ name: 'owner' }, { name: 'bob' }] } });

  // Revoke the second: its row goes at once, and a new listing agrees.
  await page.select('#token-list', 'T2desk');
  check('Revoke: "done"', await press(page, 'revoke-token', 'token-list-state', 'revoking') === 'done [ok]',
    await cellOf(page, 'token-list-state'));
  check('the server revoked that id for that account',
    adminRuns(box, 'tokens', 'revoke').at(-1)?.args.join(' ') === 'admin tokens revoke owner T2desk',
    JSON.stringify(adminRuns(box, 'tokens', 'revoke').map((r) => r.args)));
  check('the revoked row is gone', JSON.stringify((await listOf(page, 'token-list')).entries) ===
    '["T1old=Old ShareX · upload · used 2026-10-30T08:00:00Z"]', JSON.stringify(await listOf(page, 'token-list')));
  check('the revoke is logged', logText(box).includes('capture: a token was revoked\n'), logText(box));
  await press(page, 'read-tokens', 'token-list-state', 'reading');
  check('a new listing agrees', JSON.stringify((await listOf(page, 'token-list')).entries) ===
    '["T1old=Old ShareX · upload · used 2026-10-30T08:00:00Z"]', JSON.stringify(await listOf(page, 'token-list')));
}

async function autoUrl() {
  await tab(page, 'discord');
  await page.click('#auto-make');
  check('Make one: "made"', await waitCell(page, 'auto-state', 'made [ok]'), await cellOf(page, 'auto-state'));
  const url = await page.$eval('#auto-url', (el) => el.value);
  const m = /^https:\/\/mybox\.tessari\.example\/in\/auto\/(tu_[A-Za-z0-9]{32})$/.exec(url);
  check('the Auto URL is shown once, with Copy and the hint', m && await shown(page, 'auto-url') &&
    await shown(page, 'auto-copy') && await shown(page, 'auto-hint'), `${url.length} characters`);
  if (m) tokens.push(m[1]);
  check('the server minted it for the first account with the autofetch scope',
    adminRuns(box, 'tokens', 'mint').at(-1)?.args.join(' ') === 'admin tokens mint owner --scopes autofetch',
    JSON.stringify(adminRuns(box, 'tokens', 'mint').map((r) => r.args)));
  check('the Auto URL is logged without itself', logText(box).includes('discord: a Tessari Auto URL was made\n') &&
    leaked(logText(box)).length === 0);
  check('the state answer does not carry it', leaked(JSON.stringify(await uiState(page))).length === 0);

  // Copy writes the desktop's clipboard: what was there before (a token, say) is replaced, and
  // the page may write the clipboard but never read it.
  check('the clipboard holds something else first', setClipboard('tsp_NOTTHEURLb1c2d3e4f5') &&
    await until(() => readClipboard() === 'tsp_NOTTHEURLb1c2d3e4f5', 10000), readClipboard());
  await page.click('#auto-copy');
  check('Copy: "copied"', await waitCell(page, 'auto-state', 'copied [ok]', 10000), await cellOf(page, 'auto-state'));
  check('the desktop\'s clipboard holds the Auto URL', await until(() => readClipboard() === url, 10000),
    `${readClipboard().length} characters`);
  const read = await page.evaluate(() => navigator.clipboard.readText().then(() => 'read', (e) => `refused: ${e.name}`));
  check('the page cannot read the clipboard', read.startsWith('refused'), read);

  // Another screen forgets it.
  await tab(page, 'capture');
  check('the Auto URL is gone once another screen shows', await page.$eval('#auto-url', (el) => el.value) === '' &&
    !(await page.$eval('#auto-url', (el) => !el.hidden)) && leaked(await readable(page)).length === 0);
  await press(page, 'read-tokens', 'token-list-state', 'reading');
  check('its token is listed with the capture account\'s', (await listOf(page, 'token-list')).entries
    .some((e) => e.endsWith('=Tessari Auto · autofetch · used never')), JSON.stringify(await listOf(page, 'token-list')));

  // An answer that is not an Auto URL is refused and kept nowhere.
  const plain = 'http://mybox.tessari.example/in/auto/tu_PLAINHTTPa1b2c3d4e5f6a7b8c9d0e1f2a3\n';
  tokens.push('tu_PLAINHTTPa1b2c3d4e5f6a7b8c9d0e1f2a3');
  control(box, { ...admin, users: { accounts: [{ name: 'owner' }, { name: 'bob' }] },
    'tokens mint': { base_url: BASE, stdout_text: plain } });
  await tab(page, 'discord');
  await page.click('#auto-make');
  check('an http answer is refused', await waitCell(page, 'auto-state',
    'that did not come back as a Tessari Auto URL; nothing was kept [bad]'), await cellOf(page, 'auto-state'));
  check('nothing is shown', await page.$eval('#auto-url', (el) => el.value) === '' && !(await shown(page, 'auto-url')));
  check('a refused Auto URL is not logged as made', count(logText(box), 'discord: a Tessari Auto URL was made') === 1);
  const revoked = adminRuns(box, 'tokens', 'revoke').at(-1)?.args.slice(3) || [];
  check('the refused Auto URL\'s token is revoked, logged by its id', revoked[0] === 'owner' &&
    logText(box).includes(`discord: the unused upload token ${revoked[1]} was revoked\n`), JSON.stringify(revoked));
  await shoot(page, 'discord', 'discord-auto-refused');
  await tab(page, 'capture');
  await press(page, 'read-tokens', 'token-list-state', 'reading');
  check('Read them lists only the Auto URL that was shown', (await listOf(page, 'token-list')).entries
    .filter((e) => e.endsWith('=Tessari Auto · autofetch · used never')).length === 1,
  JSON.stringify(await listOf(page, 'token-list')));
  control(box, { ...admin, users: { accounts: [{ name: 'owner' }, { name: 'bob' }] } });
}

async function sharex() {
  await tab(page, 'capture');
  const accounts = { name: 'owner' };
  const withMint = (mint) => control(box, { ...admin, users: { accounts: [accounts, { name: 'bob' }] },
    'tokens mint --sxcu': mint });

  // Cancelled: a token was minted, nothing saved, and the token taken back.
  answerWith(box.save, '');
  const revokesBefore = adminRuns(box, 'tokens', 'revoke').length;
  check('a cancelled save: the file was not saved, its token revoked, in red',
    await press(page, 'sharex', 'sharex-state', 'minting') === 'the ShareX file was not saved; its token was revoked [bad]',
    await cellOf(page, 'sharex-state'));
  // The Downloads folder is not there yet: the dialog starts in the folder above it, where it can choose.
  check('the dialog: "Save", the file name, the filter, in the nearest folder there to Downloads',
    !existsSync(box.downloads) && askedOf(box.save).at(-1) ===
    `Save\tTessari.sxcu\tShareX uploader (*.sxcu)\t${box.profile}`, JSON.stringify(askedOf(box.save)));
  check('the server minted a ShareX token for the capture account',
    adminRuns(box, 'tokens', 'mint').at(-1)?.args.join(' ') === 'admin tokens mint owner --sxcu',
    JSON.stringify(adminRuns(box, 'tokens', 'mint').map((r) => r.args)));
  const revokes = adminRuns(box, 'tokens', 'revoke');
  const unused = revokes.at(-1)?.args.slice(3) || [];
  check('the server was asked to revoke one token of the capture account', revokes.length === revokesBefore + 1 &&
    unused.length === 2 && unused[0] === 'owner' && /^[A-Za-z0-9]+$/.test(unused[1]), JSON.stringify(unused));
  check('minted, then not saved, then its token revoked by id, in the log',
    logText(box).includes('capture: a ShareX upload token was minted\ncapture: the ShareX file was not saved\n' +
    `capture: the unused upload token ${unused[1]} was revoked\n`), logText(box).slice(-400));
  check('no path shown after a cancel', await textOf(page, 'sharex-file') === '');
  await press(page, 'read-tokens', 'token-list-state', 'reading');
  check('Read them lists no ShareX token after the cancel', !(await listOf(page, 'token-list')).entries
    .some((e) => e.startsWith(`${unused[1]}=`) || e.endsWith('=ShareX · upload · used never')),
  JSON.stringify(await listOf(page, 'token-list')));

  // Saved into folders that do not exist yet: the server's bytes, mode 0600.
  withMint({ stdout_text: CANARY_SXCU });
  const file = path.join(box.downloads, 'capture tools', 'new', 'Tessari.sxcu');
  answerWith(box.save, file);
  check('Save the ShareX file: "done"', await press(page, 'sharex', 'sharex-state', 'minting') === 'done [ok]',
    await cellOf(page, 'sharex-state'));
  check('the file holds the server\'s bytes unchanged', existsSync(file) && readFileSync(file, 'latin1') === CANARY_SXCU);
  check('the file has mode 0600', existsSync(file) && modeOf(file) === '600', existsSync(file) ? modeOf(file) : 'no file');
  check('the path shows in the ShareX row', await textOf(page, 'sharex-file') === file, await textOf(page, 'sharex-file'));
  check('the token list is emptied after a save', (await listOf(page, 'token-list')).entries.length === 0 &&
    await cellOf(page, 'token-list-state') === 'none read yet', await cellOf(page, 'token-list-state'));
  check('no program takes .sxcu here, and the log says so', logText(box).includes(
    'capture: a ShareX upload token was minted\ncapture: the ShareX file was saved; ShareX did not open it\n'),
  logText(box).slice(-400));

  // Saved again over it: the server's own file, still 0600.
  control(box, { ...admin, users: { accounts: [accounts, { name: 'bob' }] } });
  check('saving over the file: "done"', await press(page, 'sharex', 'sharex-state', 'minting') === 'done [ok]',
    await cellOf(page, 'sharex-state'));
  let parsed = null;
  try {
    parsed = JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    parsed = null;
  }
  const bearer = /^Bearer (tu_[A-Za-z0-9]{32})$/.exec(parsed?.Headers?.Authorization || '');
  if (bearer) tokens.push(bearer[1]);
  // Without a Pass the server's address is its loopback one.
  check('the file is replaced by the server\'s new uploader', parsed && parsed.Name === 'Tessari' && bearer &&
    parsed.RequestURL === `http://127.0.0.1:${box.port}/api/upload` && !readFileSync(file, 'latin1').includes(CANARY_TOKEN),
  JSON.stringify({ ...parsed, Headers: Object.keys(parsed?.Headers || {}) }));
  check('the replaced file keeps mode 0600', modeOf(file) === '600', modeOf(file));

  // Refusals: an answer that is not a ShareX file writes nothing; an unwritable place says why.
  const never = path.join(box.downloads, 'never', 'Tessari.sxcu');
  answerWith(box.save, never);
  const asked = askedOf(box.save).length;
  for (const [what, text] of [
    ['not JSON', 'Tessari uploader follows\n'],
    ['a duplicate key', CANARY_SXCU.replace('"Name": "Tessari",', '"Name": "Tessari", "Name": "Tessari",')],
    ['trailing bytes', `${CANARY_SXCU}{}`],
    ['a missing key', CANARY_SXCU.replace('  "FileFormName": "file",\r\n', '')],
  ]) {
    withMint({ stdout_text: text });
    check(`an answer with ${what} is refused`, await press(page, 'sharex', 'sharex-state', 'minting') ===
      'that did not come back as a ShareX file; nothing was saved [bad]', await cellOf(page, 'sharex-state'));
  }
  check('no dialog and no file for a refused answer', askedOf(box.save).length === asked && !existsSync(never));
  control(box, { ...admin, users: { accounts: [accounts, { name: 'bob' }] } });
  const blocker = path.join(box.root, 'a-file');
  writeFileSync(blocker, 'not a folder');
  answerWith(box.save, path.join(blocker, 'Tessari.sxcu'));
  const refused = await press(page, 'sharex', 'sharex-state', 'minting');
  check('a place under a file: not saved, with the system\'s words, its token revoked',
    refused === 'the ShareX file was not saved: Not a directory (os error 20); its token was revoked [bad]', refused);
  check('the path shown is still the last one saved', await textOf(page, 'sharex-file') === file);

  // An empty capture account is refused before the server runs. (The page itself never sends
  // one while the list has accounts: it sets the shown one first.)
  const mints = adminRuns(box, 'tokens', 'mint').length;
  const emptyRefused = await page.evaluate(() => window.tessari.invoke('set_capture_account', { account: '  ' })
    .then(() => window.tessari.invoke('capture_sharex'))
    .then((r) => `answered ${JSON.stringify(r)}`, (e) => (typeof e === 'string' ? e : (e && e.message) || JSON.stringify(e))));
  check('with no capture account the ShareX file is refused', emptyRefused === ACCOUNT_NAME, emptyRefused);
  check('and nothing is minted', adminRuns(box, 'tokens', 'mint').length === mints);
  await page.select('#capture-account', 'owner');
  await waitCell(page, 'capture-account-state', 'done [ok]');
}

// `start`: the folder the picker must open in (Downloads, or the folder above it while Downloads
// is not there).
async function obs(b, p, encoder, start) {
  await tab(p, 'capture');
  const picked = path.join(b.profile, 'Documents', 'obs');
  mkdirSync(picked, { recursive: true });
  answerWith(b.picker, picked);
  check(`Write an OBS profile (${encoder}): "done"`, await press(p, 'obs', 'obs-state', 'writing') === 'done [ok]',
    await cellOf(p, 'obs-state'));
  check(`the picker: "Where should the profile go?" in ${start === b.downloads ? 'Downloads' : 'the folder above it'}`,
    askedOf(b.picker).at(-1) === `Where should the profile go?\t${start}`, JSON.stringify(askedOf(b.picker)));
  const ini = path.join(picked, 'Tessari', 'basic.ini');
  const wanted = basicIni(b.drop, encoder);
  check(`basic.ini is the profile byte for byte (${encoder})`, existsSync(ini) && readFileSync(ini, 'latin1') === wanted,
    existsSync(ini) ? JSON.stringify(readFileSync(ini, 'latin1')) : 'no file');
  check('the folder shows in the OBS row', await textOf(p, 'obs-folder') === path.join(picked, 'Tessari'));
  check('the profile is logged', logText(b).includes('capture: an OBS profile was written\n'));
  // Again into the same place: replaced, no second folder.
  writeFileSync(ini, 'stale\r\n');
  await press(p, 'obs', 'obs-state', 'writing');
  check('a second write replaces basic.ini', readFileSync(ini, 'latin1') === wanted &&
    !existsSync(path.join(picked, 'Tessari', 'Tessari')) &&
    JSON.stringify(readdirSync(path.join(picked, 'Tessari'))) === '["basic.ini"]');
  // Cancelled: the state, nothing written or logged.
  const logged = count(logText(b), 'capture: an OBS profile was written');
  answerWith(b.picker, '');
  check('a cancelled picker answers the state: "done"', await press(p, 'obs', 'obs-state', 'writing') === 'done [ok]');
  check('a cancel logs nothing', count(logText(b), 'capture: an OBS profile was written') === logged);
}

if (page) {
  for (const [name, part] of [['the drop-folder watch', dropWatch], ['the capture account and tokens', tokensAndAccount],
    ['the Auto URL', autoUrl], ['the ShareX file', sharex], ['the OBS profile', () => obs(box, page, 'x264', box.downloads)]]) {
    try {
      await part();
    } catch (e) {
      check(`${name} could be driven`, false, e.stack);
    }
  }
  try {
    await tab(page, 'capture');
    await press(page, 'read-tokens', 'token-list-state', 'reading');
    check('the processor encodes here', await textOf(page, 'capture-encoder') === "x264 — this PC's processor records" &&
      await textOf(page, 'gpu') === "no NVIDIA card — this PC's processor does the encoding", await textOf(page, 'gpu'));
    await shoot(page, 'capture', 'capture');
    const state = JSON.stringify(await uiState(page));
    check('the state answer carries no upload token', leaked(state).length === 0 && !state.includes('Bearer'));
  } catch (e) {
    check('the Capture screen could be shot', false, e.stack);
  }
  check('the page logged no error', page.trouble.length === 0, page.trouble.join(' | '));
}
await stop(box, app, browser);

// No upload token in config.json, the log, any stand-in's record or the program's output.
const files = [box.config, box.log, ...readdirSync(box.install).filter((f) => f.endsWith('.record.jsonl'))
  .map((f) => path.join(box.install, f))].filter(existsSync);
const found = files.filter((f) => leaked(readFileSync(f, 'utf8')).length > 0);
check('the run saw the tokens it checks for', tokens.length >= 4, String(tokens.length));
check('no upload token in config.json, the log or the stand-ins\' records', files.length >= 3 && found.length === 0,
  found.join(', '));
check('no upload token in the program\'s output', leaked(app.output).length === 0);
rmSync(box.root, { recursive: true, force: true });

// ---- A box whose card has NVENC: the GPU row, the encoder and the profile follow.
{
  const nv = await readyBox();
  const system32 = path.join(nv.root, 'windows', 'System32');
  mkdirSync(system32, { recursive: true });
  writeFileSync(path.join(system32, 'libcuda.so.1'), '');
  writeFileSync(path.join(system32, 'libnvidia-encode.so.1'), '');
  writeFileSync(path.join(nv.install, 'ffmpeg.control.json'), JSON.stringify({ nvenc: true }));
  const port = await freePort();
  const nvApp = launch(nv, [], port, hooks(nv, { SystemRoot: path.join(nv.root, 'windows') }));
  const { browser: nvBrowser, page: nvPage } = await connect(puppeteer, port, nvApp);
  check('the NVENC box\'s page is reachable', nvPage, nvApp.output);
  if (nvPage) {
    try {
      await tab(nvPage, 'capture');
      check('NVENC: the card records', await textOf(nvPage, 'capture-encoder') === 'NVENC — your card records' &&
        await textOf(nvPage, 'gpu') === 'NVIDIA NVENC — your card does the encoding', await textOf(nvPage, 'gpu'));
      check('the NVENC box has no Downloads folder', !existsSync(nv.downloads));
      await obs(nv, nvPage, 'jim_nvenc', nv.profile);
      await shoot(nvPage, 'capture', 'capture-nvenc');
    } catch (e) {
      check('the NVENC box could be driven', false, e.stack);
    }
    check('the NVENC page logged no error', nvPage.trouble.length === 0, nvPage.trouble.join(' | '));
  }
  await stop(nv, nvApp, nvBrowser);
  rmSync(nv.root, { recursive: true, force: true });
}
t.finish();
