#!/usr/bin/env node
// A first run of the real program, before any account and with a problem on the page, then a
// second start: until the server runs, the Discord and Capture screens say that no account was
// read yet (and not where one is made); once the program found no account, they send none (their
// buttons for one are off and each says where an account is made) until the first account is
// made on the Account screen; a place that does not open (no program is set for folders on this
// desktop) is refused beside its button on Settings, while the problems line keeps showing the
// problems on every screen. Started again, the program reads the accounts on its own: the Capture
// screen, opened first, offers the account and its tools, and so does Discord. The program runs
// with the stand-ins in a box of its own on a private display (tests/host/with_display.sh).
// Screenshots go to tests/e2e/out/app-first-run/.
//
// Usage: node tests/e2e/app-first-run-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core or Xvfb is missing (1 under CI=true).

import { copyFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  configOf, E2E_DIR, freePort, launch, loadPuppeteer, logText, makeFolderBox, onPrivateDisplay, outDir, Runner, until,
} from './lib/harness.mjs';
import {
  adminRuns, cellOf, cellReadings, connect, recordCell, sawCell, shootSchemes, shown, stop, tab, typeInto, uiState,
  waitCell,
} from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));

const puppeteer = await loadPuppeteer();
onPrivateDisplay();
const OUT_DIR = outDir('app-first-run');

const t = new Runner();
const check = (name, ok, detail) => t.ok(name, ok, detail);

const NO_ACCOUNT = 'Make an account on the Account screen first.';
const MISSING = 'This build is missing ffprobe.exe — reinstall Tessari.';
const NO_PROGRAM = 'no program is set to open logs';
const GUILD = '123456789012345678';

// A box from its first run: a folder store, no account, and ffprobe.exe left out, so that the page
// has a problem to show. The desktop it runs on has no program set for anything.
const box = await makeFolderBox(BUILD, { omit: ['ffprobe.exe'] });
const desktop = Object.fromEntries(['XDG_DATA_HOME', 'XDG_DATA_DIRS', 'XDG_CONFIG_HOME', 'XDG_CONFIG_DIRS']
  .map((name) => [name, path.join(box.root, 'desktop', name.toLowerCase())]));
for (const folder of Object.values(desktop)) mkdirSync(folder, { recursive: true });
let debugPort = await freePort();
let app = launch(box, [], debugPort, desktop);
let { browser, page } = await connect(puppeteer, debugPort, app);
check('the settings page is reachable', page, app.output);

// ---- The page.

const problemsLine = () => page.$eval('#problems', (el) => (el.hidden ? null : el.textContent));
// The state cell of the row that holds the button of `place` on the Settings screen.
const besidePlace = (place) => page.$eval(`#screen-settings button[data-place="${place}"]`, (b) => {
  const el = b.closest('.row').querySelector(':scope > .rs');
  const kind = el.className.split(' ').filter((c) => c && !['rs', 'mono'].includes(c)).join(' ');
  return kind ? `${el.textContent} [${kind}]` : el.textContent;
});
const disabled = (ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).disabled), ids);
const listed = (id) => page.$eval(`#${id}`, (el) => [...el.options].map((o) => o.value));

// Each screen's buttons that work for an account, with the state cell each one writes first.
const FOR_AN_ACCOUNT = {
  discord: [['bind', 'bind-state'], ['auto-make', 'auto-state']],
  capture: [['sharex', 'sharex-state'], ['read-tokens', 'token-list-state'], ['revoke-token', 'token-list-state']],
};
const SENTENCE = { discord: 'discord-no-account', capture: 'capture-no-account' };
const LIST = { discord: 'account', capture: 'capture-account' };

const NOT_READ = 'none read yet';
const CELL = { discord: 'account-state', capture: 'capture-account-state' };

// The server cannot start: no account was read, so nothing says where one is made.
async function beforeAnAccount() {
  check('the problems line shows the missing program', await until(async () => await problemsLine() === MISSING, 15000),
    String(await problemsLine()));
  const adminBefore = adminRuns(box).length;
  for (const screen of ['discord', 'capture']) {
    await tab(page, screen);
    check(`${screen}: no account in the list`, JSON.stringify(await listed(LIST[screen])) === '[]',
      JSON.stringify(await listed(LIST[screen])));
    check(`${screen}: the accounts were not read yet`, await cellOf(page, CELL[screen]) === NOT_READ,
      await cellOf(page, CELL[screen]));
    check(`${screen}: the screen does not say where an account is made`, !(await shown(page, SENTENCE[screen])));
    await shootSchemes(page, OUT_DIR, `${screen}-not-read`);
  }
  const state = await uiState(page);
  check('the host read no account yet', state.discord.accounts_read === 'not_read', state.discord.accounts_read);
  check('the host holds no refused bind and no account', state.discord.state === '' && state.discord.account === '' &&
    state.capture.account === '', JSON.stringify({ discord: state.discord, capture: state.capture }));
  check('the server was asked nothing', adminRuns(box).length === adminBefore,
    JSON.stringify(adminRuns(box).slice(adminBefore).map((r) => r.args)));
}

// The program read the accounts and found none: nothing is sent for an account.
async function noAccountFound() {
  const adminBefore = adminRuns(box).filter((r) => r.args[1] !== 'users').length;
  for (const screen of ['discord', 'capture']) {
    await tab(page, screen);
    const buttons = FOR_AN_ACCOUNT[screen].map(([id]) => id);
    check(`${screen}: the screen says where an account is made`, await until(async () => await shown(page, SENTENCE[screen]),
      20000) && await page.$eval(`#${SENTENCE[screen]}`, (el) => el.textContent) === NO_ACCOUNT,
    await cellOf(page, CELL[screen]));
    check(`${screen}: the cell says there is none`, await cellOf(page, CELL[screen]) === 'no account yet [warn]',
      await cellOf(page, CELL[screen]));
    check(`${screen}: the buttons that work for an account are off`,
      (await disabled(buttons)).every(Boolean), JSON.stringify(await disabled(buttons)));
    if (screen === 'discord') await typeInto(page, 'guild', GUILD);
    // A command started writes its working word (or its refusal) into its cell: none may.
    const before = {};
    for (const [, cell] of FOR_AN_ACCOUNT[screen]) {
      before[cell] = await cellOf(page, cell);
      await recordCell(page, cell);
    }
    for (const id of buttons) await page.click(`#${id}`);
    for (const [id, cell] of FOR_AN_ACCOUNT[screen]) {
      const readings = await cellReadings(page, cell);
      check(`${screen}: pressing ${id} sends nothing`, readings.length === 0 && await cellOf(page, cell) === before[cell],
        JSON.stringify({ before: before[cell], readings }));
    }
    await shootSchemes(page, OUT_DIR, `${screen}-no-account`);
  }
  check('the Capture screen has no OBS button held back: it needs no account',
    JSON.stringify(await disabled(['obs', 'capture-refresh', 'refresh-accounts'])) === '[false,false,false]');
  check('the server was asked nothing but its accounts', adminRuns(box).filter((r) => r.args[1] !== 'users').length ===
    adminBefore, JSON.stringify(adminRuns(box).map((r) => r.args)));
  check('nothing about Discord or capture is logged', !/^(discord|capture): /m.test(logText(box)), logText(box));
}

async function aPlaceThatDoesNotOpen() {
  await tab(page, 'settings');
  await page.click('#screen-settings button[data-place="logs"]');
  check('the refusal shows beside the Log row\'s Open', await until(async () =>
    await besidePlace('logs') === `${NO_PROGRAM} [bad]`, 15000), await besidePlace('logs'));
  check('the problems line still shows the problems', await problemsLine() === MISSING, String(await problemsLine()));
  await shootSchemes(page, OUT_DIR, 'settings-refused');
  for (const screen of ['storage', 'account', 'pass', 'discord', 'capture']) {
    await tab(page, screen);
    const seen = await page.evaluate(() => document.body.innerText);
    check(`the ${screen} screen shows the problems, not the refusal`, !seen.includes(NO_PROGRAM) &&
      await problemsLine() === MISSING, String(await problemsLine()));
  }
}

async function theFirstAccount() {
  // The program comes back: the problem goes, the server starts.
  copyFileSync(path.join(BUILD, 'standins', 'ffprobe.exe'), path.join(box.install, 'ffprobe.exe'));
  check('the problems line hides once there is no problem', await until(async () => await problemsLine() === null, 20000),
    String(await problemsLine()));
  await tab(page, 'settings');
  check('the refusal still stands beside its button', await besidePlace('logs') === `${NO_PROGRAM} [bad]`,
    await besidePlace('logs'));
  check('the server starts', await until(() => logText(box).includes('instance: started\n'), 30000), logText(box));

  await noAccountFound();

  await tab(page, 'account');
  check('"not made" once the server runs', await waitCell(page, 'account-made', 'not made [warn]'),
    await cellOf(page, 'account-made'));
  await typeInto(page, 'first-name', 'owner');
  await typeInto(page, 'first-password', 'a-password-long-enough');
  await page.click('#register');
  check('the first account is "made"', await waitCell(page, 'account-made', 'made [ok]'), await cellOf(page, 'account-made'));

  for (const screen of ['discord', 'capture']) {
    await tab(page, screen);
    check(`${screen}: the account is in the list`, await until(async () =>
      JSON.stringify(await listed(LIST[screen])) === '["owner"]', 10000), JSON.stringify(await listed(LIST[screen])));
    check(`${screen}: the sentence is gone`, !(await shown(page, SENTENCE[screen])));
  }
  await tab(page, 'discord');
  check('Connect this server and Make one are on', JSON.stringify(await disabled(['bind', 'auto-make'])) === '[false,false]');
  await typeInto(page, 'guild', GUILD);
  await page.click('#bind');
  check('Connect this server: "bound"', await waitCell(page, 'bind-state', 'bound [ok]'), await cellOf(page, 'bind-state'));
  check('the server bound the guild for the account', adminRuns(box, 'bot', 'bind').map((r) => r.args.join(' '))
    .join('|') === `admin bot bind ${GUILD} owner --no-register`, JSON.stringify(adminRuns(box, 'bot', 'bind')));

  await tab(page, 'capture');
  check('Save the ShareX file and Read them are on', JSON.stringify(await disabled(['sharex', 'read-tokens'])) ===
    '[false,false]');
  // With no token listed the next paint writes "none read yet" over "done": every reading is kept.
  await recordCell(page, 'token-list-state');
  await page.click('#read-tokens');
  check('Read them: "done"', await sawCell(page, 'token-list-state', 'done [ok]'),
    JSON.stringify(await cellReadings(page, 'token-list-state')));
  check('the server listed the account\'s tokens', adminRuns(box, 'tokens', 'list', 'owner').length === 1,
    JSON.stringify(adminRuns(box, 'tokens').map((r) => r.args)));
  await shootSchemes(page, OUT_DIR, 'capture-first-account');
}

// Started again with the same folders, by an owner who has not connected Discord: the program reads
// the accounts on its own once the server runs (its listing held back at first, to see the screen
// meanwhile), and Capture, opened first, offers the account; so does Discord.
async function aSecondStart() {
  check('the first run\'s page logged no error', page.trouble.length === 0, page.trouble.join(' | '));
  await stop(box, app, browser);
  check('the first run ended', app.exitCode === 0, JSON.stringify({ code: app.exitCode, signal: app.signalCode }));
  // An owner who has not connected Discord: no account is saved for it, so the lists hold only
  // what the program reads.
  const config = configOf(box);
  Object.assign(config.discord, { guild_id: '', account: '', just_me: false });
  writeFileSync(box.config, JSON.stringify(config, null, 2));
  const hold = path.join(box.root, 'hold-listing');
  writeFileSync(hold, '');
  writeFileSync(path.join(box.install, 'tessari-server.control.json'), JSON.stringify({ admin: { users: { hold_while: hold } } }));
  const listingsBefore = adminRuns(box, 'users').length;
  debugPort = await freePort();
  app = launch(box, [], debugPort, desktop);
  ({ browser, page } = await connect(puppeteer, debugPort, app));
  check('the settings page is reachable again', page, app.output);
  if (!page) return;
  await page.evaluate((ids) => {
    window.__sentences = [];
    for (const id of ids) {
      const el = document.getElementById(id);
      const seen = () => { if (!el.hidden) window.__sentences.push(id); };
      seen();
      new MutationObserver(seen).observe(el, { attributes: true });
    }
  }, Object.values(SENTENCE));
  await tab(page, 'capture');
  check('Capture: "reading" while the program reads the accounts', await waitCell(page, CELL.capture, 'reading [warn]', 30000),
    await cellOf(page, CELL.capture));
  check('Capture: Save the ShareX file and Read them are on meanwhile',
    JSON.stringify(await disabled(['sharex', 'read-tokens'])) === '[false,false]');
  await shootSchemes(page, OUT_DIR, 'capture-second-start-reading');
  rmSync(hold);
  check('Capture: the account is offered', await until(async () =>
    JSON.stringify(await listed(LIST.capture)) === '["owner"]', 20000), JSON.stringify(await listed(LIST.capture)));
  check('Capture: its cell says nothing more', await waitCell(page, CELL.capture, '', 10000), await cellOf(page, CELL.capture));
  check('Capture: Save the ShareX file and Read them are on',
    JSON.stringify(await disabled(['sharex', 'read-tokens'])) === '[false,false]');
  await shootSchemes(page, OUT_DIR, 'capture-second-start');
  await tab(page, 'discord');
  check('Discord: the account is offered', JSON.stringify(await listed(LIST.discord)) === '["owner"]',
    JSON.stringify(await listed(LIST.discord)));
  check('Discord: Connect this server and Make one are on',
    JSON.stringify(await disabled(['bind', 'auto-make'])) === '[false,false]');
  check('Discord: its cell says nothing', await cellOf(page, CELL.discord) === '', await cellOf(page, CELL.discord));
  check('neither screen said where an account is made', JSON.stringify(await page.evaluate(() => window.__sentences)) === '[]',
    JSON.stringify(await page.evaluate(() => window.__sentences)));
  check('the program listed the accounts once, by itself', adminRuns(box, 'users').length === listingsBefore + 1,
    JSON.stringify(adminRuns(box, 'users').length - listingsBefore));
}

if (page) {
  for (const [name, part] of [['before an account', beforeAnAccount], ['a place that does not open', aPlaceThatDoesNotOpen],
    ['the first account', theFirstAccount], ['a second start', aSecondStart]]) {
    try {
      await part();
    } catch (e) {
      check(`${name} could be driven`, false, e.stack);
    }
  }
  if (page) check('the page logged no error', page.trouble.length === 0, page.trouble.join(' | '));
}
await stop(box, app, browser);
rmSync(box.root, { recursive: true, force: true });
t.finish();
