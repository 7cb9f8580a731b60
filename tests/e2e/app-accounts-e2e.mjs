#!/usr/bin/env node
// The Account, Pass and Discord screens in the real program: the first account ("waiting for the
// instance" → "not made" → "made"), a second one and refused names, who may register saved into
// the restarted server's environment, the Pass token stored in the keyring (the stand-in
// connector then names the box), the owner's Discord id linked and unlinked, a Discord server
// bound with and without Just me, and the two Discord switches in the restarted server's
// environment. The program runs with the stand-ins in a box of its own on a private display and
// keyring (tests/host/with_display.sh); the canary password and token must never reach the page's
// text, a screenshot, config.json, the log, the state answer or any run's command line.
// Screenshots go to tests/e2e/out/app-accounts/.
//
// Usage: node tests/e2e/app-accounts-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core or Xvfb is missing (1 under CI=true).

import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  E2E_DIR, configOf, freePort, launch, loadPuppeteer, logText, makeFolderBox, missing, onPrivateDisplay, outDir,
  records, Runner, until,
} from './lib/harness.mjs';
import {
  adminRuns, blur, cellOf, cellReadings, connect, keyring, readable, recordCell, sawCell, serveCount, servingWith,
  shootSchemes, shown, stop, tab, typeInto, uiState, valueOf, waitCell,
} from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));

const puppeteer = await loadPuppeteer();
onPrivateDisplay();
const OUT_DIR = outDir('app-accounts');
if (spawnSync('secret-tool', ['--version']).error) missing('no secret-tool on PATH (Debian package libsecret-tools)');

const t = new Runner();
const check = (name, ok, detail) => t.ok(name, ok, detail);

// Secrets no page, file, command line or screenshot may ever show.
const CANARY = {
  password: 'CANARYPASSWORDe5c1a7f93b2d',
  token: 'tsp_CANARYTOKEN4b9e1d7c3a5f8e2b6d0c9a1f',
};
const CANARIES = Object.values(CANARY);
const leaked = (text) => CANARIES.filter((c) => text.includes(c)).length;
const OWNER_ID = '98765432109876543';
const GUILD = '123456789012345678';
const ROLE = '112233445566778899';

// A screenshot of a screen, light and dark, once nothing secret is readable or held in a field.
async function shoot(page, screen, name) {
  await tab(page, screen);
  await blur(page);
  check(`nothing secret is readable on the page for ${name}`, leaked(await readable(page)) === 0);
  const held = await page.$$eval('input', (all) => all.filter((i) => i.value !== '').map((i) => i.value));
  check(`no secret is held in a field for ${name}`, held.every((v) => leaked(v) === 0));
  await shootSchemes(page, OUT_DIR, name);
}

// ---- One box from its first run: a folder store, no account, no token.
const box = await makeFolderBox(BUILD);
const debugPort = await freePort();
const app = launch(box, [], debugPort);
const { browser, page } = await connect(puppeteer, debugPort, app);
check('the settings page is reachable', page, app.output);

async function accounts() {
  // "waiting for the instance" while the server is stopped, "not made" once it runs.
  await until(() => logText(box).includes('instance: started\n'), 20000);
  await tab(page, 'settings');
  await until(() => page.evaluate(() => !document.getElementById('stop').disabled), 10000, 50);
  await page.click('#stop');
  await tab(page, 'account');
  check('the Made cell waits for the instance while the server is stopped',
    await waitCell(page, 'account-made', 'waiting for the instance [warn]'), await cellOf(page, 'account-made'));
  check('Make the first account, Link and Unlink are disabled before the instance is up',
    await page.evaluate(() => ['register', 'owner-link', 'owner-unlink'].every((id) => document.getElementById(id).disabled)));
  await shoot(page, 'account', 'account-waiting');
  await tab(page, 'settings');
  await until(() => page.evaluate(() => !document.getElementById('start').disabled), 10000, 50);
  await page.click('#start');
  await tab(page, 'account');
  check('"not made" once the server runs', await waitCell(page, 'account-made', 'not made [warn]'),
    await cellOf(page, 'account-made'));
  check('Make the first account is the ink button and enabled', await page.evaluate(() => {
    const b = document.getElementById('register');
    return !b.disabled && b.classList.contains('primary');
  }));

  // Refusals: a bad name is refused before any run; the server refuses a short password.
  const createsBefore = adminRuns(box, 'users', 'create').length;
  await typeInto(page, 'first-name', 'ab');
  await typeInto(page, 'first-password', CANARY.password);
  await page.click('#register');
  const refusedName = 'that is not an account name: 3 to 32 letters, digits or underscore [bad]';
  check('a two-letter name is refused beside the password', await waitCell(page, 'first-state', refusedName),
    await cellOf(page, 'first-state'));
  check('the refused name kept, the password emptied', await valueOf(page, 'first-name') === 'ab' &&
    await valueOf(page, 'first-password') === '');
  check('a refused name runs nothing', adminRuns(box, 'users', 'create').length === createsBefore,
    JSON.stringify(adminRuns(box, 'users', 'create')));
  await typeInto(page, 'first-name', 'owner');
  await typeInto(page, 'first-password', 'short');
  await page.click('#register');
  check('the server\'s refusal of a short password', await waitCell(page, 'first-state',
    'password too short: at least 8 characters [bad]'), await cellOf(page, 'first-state'));
  check('"not made" after the refusals', await cellOf(page, 'account-made') === 'not made [warn]');

  // The first account.
  await typeInto(page, 'first-password', CANARY.password);
  await page.click('#register');
  check('"made" once the first account exists', await waitCell(page, 'account-made', 'made [ok]'),
    await cellOf(page, 'account-made'));
  check('the first-account rows go and Add an account shows', !(await shown(page, 'first-name-row')) &&
    !(await shown(page, 'first-password-row')) && await shown(page, 'add-panel'));
  check('Add is now the ink button', await page.evaluate(() =>
    [...document.querySelectorAll('#screen-account button.primary')].filter((b) => b.getClientRects().length)
      .map((b) => b.id).join() === 'add'));
  const made = adminRuns(box, 'users', 'create', 'owner');
  check('the server made "owner" with the password on standard input only',
    made.length === 2 && made[1].stdin_bytes === CANARY.password.length && made[0].stdin_bytes === 5 &&
    made.every((r) => r.args.length === 4), JSON.stringify(made));
  check('the creation is logged', logText(box).includes('account: account owner created\n'), logText(box));
  check('config.json keeps that an account exists', configOf(box).accounts_seen === true);
  await shoot(page, 'account', 'account-made');

  // A second account, and the names the host or the server refuse.
  for (const [name, refusal] of [
    ['-bad', 'that is not an account name: 3 to 32 letters, digits or underscore'],
    ['two words', 'that is not an account name: 3 to 32 letters, digits or underscore'],
    ['ünïcode', 'that is not an account name: 3 to 32 letters, digits or underscore'],
    ['owner', 'account owner already exists'],
  ]) {
    await typeInto(page, 'new-name', name);
    await typeInto(page, 'new-password', CANARY.password);
    await page.click('#add');
    check(`Add refuses "${name}"`, await waitCell(page, 'add-state', `${refusal} [bad]`), await cellOf(page, 'add-state'));
  }
  check('only the taken name reached the server', adminRuns(box, 'users', 'create').length === 3,
    JSON.stringify(adminRuns(box, 'users', 'create').map((r) => r.args)));
  await typeInto(page, 'new-name', 'friend');
  await typeInto(page, 'new-password', CANARY.password);
  await page.click('#add');
  check('a second account is "made"', await waitCell(page, 'add-state', 'made [ok]'), await cellOf(page, 'add-state'));
  check('the fields are empty after Add', await valueOf(page, 'new-name') === '' && await valueOf(page, 'new-password') === '');
  const listed = await uiState(page);
  check('the listing holds both accounts', JSON.stringify(listed.discord.accounts) === '["owner","friend"]',
    JSON.stringify(listed.discord));
}

async function registration() {
  await tab(page, 'account');
  const segment = (mode) => page.click(`#registration input[value="${mode}"] + span`);
  // "members with a role" without a role id asks for one and saves nothing.
  await segment('role');
  check('"needs a role id" without a role id', await waitCell(page, 'registration-role-state', 'needs a role id [warn]'),
    await cellOf(page, 'registration-role-state'));
  check('the Role id field has the focus', await page.evaluate(() => document.activeElement.id) === 'registration-role');
  check('nothing is saved without a role id', configOf(box).registration === 'closed', JSON.stringify(configOf(box)));

  // With a role id: saved, and the server restarted with it.
  const before = serveCount(box);
  await page.keyboard.type(ROLE);
  await blur(page);
  check('the saved mode shows', await waitCell(page, 'registration-state', 'role'), await cellOf(page, 'registration-state'));
  const saved = await until(() => configOf(box).registration === 'role' && configOf(box).registration_role === ROLE, 10000);
  check('config.json holds "role" and the role id', saved, JSON.stringify(configOf(box)));
  const serving = await servingWith(box, before, { REGISTRATION: `role:${ROLE}` });
  check('the server starts again with REGISTRATION role:<id>', serving, logText(box));
  check('the restart on who may register is logged', logText(box).includes('supervisor: restarting on who may register\n'));

  // A bad role id is sent and refused by the host; nothing changes. Sent once the restarted
  // server is up; the next paint writes the saved mode over the refusal, so every reading of the
  // cell is recorded.
  await until(() => page.evaluate(() => document.getElementById('chip').classList.contains('running')), 20000, 50);
  await recordCell(page, 'registration-state');
  await typeInto(page, 'registration-role', '1234567890123456');
  await blur(page);
  check('the host refuses a 16-digit role id', await sawCell(page, 'registration-state',
    'that is not a Discord role id: 17 to 20 digits, nothing else [bad]'),
  JSON.stringify(await cellReadings(page, 'registration-state')));
  check('the refused id is not saved', configOf(box).registration_role === ROLE);

  // Anyone with the link.
  const beforeOpen = serveCount(box);
  await segment('open');
  const open = await servingWith(box, beforeOpen, { REGISTRATION: 'open' });
  check('"anyone with the link" restarts the server with REGISTRATION open', open, logText(box));
  check('the role id is gone from config.json', configOf(box).registration === 'open' &&
    !configOf(box).registration_role, JSON.stringify(configOf(box)));
  check('the Role id row hides', !(await shown(page, 'registration-role-row')));
}

async function passToken() {
  await tab(page, 'pass');
  check('no token: "not set"', await waitCell(page, 'token-state', 'not set [warn]'), await cellOf(page, 'token-state'));
  check('the keyring sentence of this system', await page.$eval('#screen-pass .note', (el) => el.textContent) ===
    "The token is kept in your desktop's keyring. It is never written to a file and never shown again.");

  await typeInto(page, 'token', 'abc_CANARY');
  await page.click('#save-token');
  check('a token without the prefix is refused', await waitCell(page, 'token-said',
    'that is not a Pass token: it begins tsp_ and the portal shows it whole [bad]'), await cellOf(page, 'token-said'));
  check('nothing is stored for it', keyring('pass-token') === '');

  // The connector first ends at once without a word from the Pass: between its starts the token
  // is stored and nothing has answered it, so the cell reads "set".
  const connectorControl = path.join(box.install, 'tessari-pass-edge.control.json');
  writeFileSync(connectorControl, JSON.stringify({ events: [], cloudflared: false, exit_code: 1 }));
  const before = serveCount(box);
  await typeInto(page, 'token', CANARY.token);
  check('the typed token gets its tick', await until(() =>
    page.$eval('#token-field', (el) => el.classList.contains('shaped')), 10000, 50));
  await page.click('#save-token');
  check('the field is emptied at once', await valueOf(page, 'token') === '' &&
    !(await page.$eval('#token-field', (el) => el.classList.contains('shaped'))));
  check('Continue says "done"', await waitCell(page, 'token-said', 'done [ok]'), await cellOf(page, 'token-said'));
  const state = await uiState(page);
  check('the state answer says a token of its length is set', state.token.set === true &&
    state.token.length === CANARY.token.length, JSON.stringify(state.token));
  check('the Token cell reads "set" and the length', await waitCell(page, 'token-state',
    `set · ${CANARY.token.length} characters [ok]`), await cellOf(page, 'token-state'));
  rmSync(connectorControl);
  check('the placeholder shows the dots', await page.$eval('#token', (el) => el.placeholder) === '\u2022'.repeat(12));
  check('the keyring holds the token', keyring('pass-token') === CANARY.token);
  check('the store and the restart are logged', logText(box).includes('token: stored in the keyring\n') &&
    logText(box).includes('supervisor: restarting on the new token\n'), logText(box));
  const named = await until(async () => {
    const s = await uiState(page);
    return s.host !== '' && await page.$eval('#address', (el) => el.textContent) === s.host ? s.host : null;
  }, 30000, 200);
  check('the stand-in connector names the box and the Address row fills', named && named.startsWith('demo-box'),
    String(named));
  check('the Pass accepts the token', await waitCell(page, 'token-state', 'accepted [ok]'), await cellOf(page, 'token-state'));
  const connector = records(box.install, 'tessari-pass-edge').at(-1);
  check('the connector gets the token by name in its environment', connector && connector.env.includes('TESSARI_PASS_TOKEN'),
    JSON.stringify(connector));
  check('the server was started again', await servingWith(box, before, {}), logText(box));
  await shoot(page, 'pass', 'pass-set');
}

async function discord() {
  // The owner's Discord id.
  await tab(page, 'account');
  await typeInto(page, 'owner-discord', ` ${OWNER_ID} `);
  await page.click('#owner-link');
  check('Link: "linked"', await waitCell(page, 'owner-discord-state', 'linked [ok]'), await cellOf(page, 'owner-discord-state'));
  check('the server linked the trimmed id to the first account',
    adminRuns(box, 'users', 'link', 'owner', OWNER_ID).length === 1, JSON.stringify(adminRuns(box, 'users', 'link')));
  check('the link is logged', logText(box).includes('account: Discord user id linked\n'), logText(box));
  check('Unlink is enabled with an id linked', await page.evaluate(() => !document.getElementById('owner-unlink').disabled));
  await typeInto(page, 'owner-discord', '12345');
  await page.click('#owner-link');
  check('a bad Discord user id is refused in red', await waitCell(page, 'owner-discord-state',
    'that is not a Discord user id: 17 to 20 digits, nothing else [bad]'), await cellOf(page, 'owner-discord-state'));
  await shoot(page, 'account', 'account-linked');

  // A server bound without Just me, then with it.
  await tab(page, 'discord');
  check('the Account list holds the listed accounts', await until(() => page.evaluate(() =>
    [...document.getElementById('account').options].map((o) => o.value).join() === 'owner,friend'), 10000, 50));
  await typeInto(page, 'guild', ` ${GUILD} `);
  check('a typed server id makes the head "set"', await cellOf(page, 'discord-state') === 'set [warn]');
  // No account saved for Discord yet: the list shows the first one chosen, and Connect sends it.
  check('the first account shows chosen', await page.$eval('#account', (el) => el.value) === 'owner' &&
    await cellOf(page, 'account-state') === '', await cellOf(page, 'account-state'));
  await page.click('#bind');
  check('Connect this server: "bound"', await waitCell(page, 'bind-state', 'bound [ok]'), await cellOf(page, 'bind-state'));
  check('the head reads "linked"', await waitCell(page, 'discord-state', 'linked [ok]'), await cellOf(page, 'discord-state'));
  check('the server bound the guild without --person', adminRuns(box, 'bot', 'bind').map((r) => r.args.join(' '))
    .join('|') === `admin bot bind ${GUILD} owner --no-register`, JSON.stringify(adminRuns(box, 'bot', 'bind')));
  const saved = configOf(box).discord;
  check('config.json holds the binding, trimmed', saved.guild_id === GUILD && saved.account === 'owner' &&
    saved.just_me === false, JSON.stringify(saved));

  await page.select('#account', 'friend');
  await page.click('#just-me');
  check('Just me for an account without a Discord id holds Connect back',
    await cellOf(page, 'just-me-state') === 'link your Discord user id first [warn]' &&
    await page.$eval('#bind', (b) => b.disabled));
  await page.select('#account', 'owner');
  check('the linked owner opens the gate', await cellOf(page, 'just-me-state') === '' &&
    !(await page.$eval('#bind', (b) => b.disabled)));
  await page.click('#bind');
  check('binding again: "rebound"', await waitCell(page, 'bind-state', 'rebound [ok]'), await cellOf(page, 'bind-state'));
  check('the head reads "linked · just me"', await waitCell(page, 'discord-state', 'linked · just me [ok]'),
    await cellOf(page, 'discord-state'));
  check('the Just me hint shows', await shown(page, 'just-me-hint'));
  check('the second bind asked for --person', adminRuns(box, 'bot', 'bind').at(-1)?.args.join(' ') ===
    `admin bot bind ${GUILD} owner --person --no-register`, JSON.stringify(adminRuns(box, 'bot', 'bind')));
  check('config.json holds Just me', configOf(box).discord.just_me === true);

  // The two switches, into the restarted server's environment.
  const before = serveCount(box);
  await page.click('#upload-form');
  check('Upload form off: "done"', await waitCell(page, 'upload-form-state', 'done [ok]'), await cellOf(page, 'upload-form-state'));
  check('the server starts again with DISCORD_UPLOAD_FORM off',
    await servingWith(box, before, { DISCORD_UPLOAD_FORM: 'off', DISCORD_ENRICH_UPLOAD: null }), logText(box));
  const beforeEnrich = serveCount(box);
  await page.click('#enrich-upload');
  check('Enrich on: "done"', await waitCell(page, 'enrich-upload-state', 'done [ok]'), await cellOf(page, 'enrich-upload-state'));
  check('the server starts again with DISCORD_ENRICH_UPLOAD on',
    await servingWith(box, beforeEnrich, { DISCORD_UPLOAD_FORM: 'off', DISCORD_ENRICH_UPLOAD: 'on' }), logText(box));
  check('the restarts on the switches are logged',
    logText(box).split('supervisor: restarting on the new Discord switches\n').length === 3, logText(box));
  const switches = configOf(box).discord;
  check('config.json holds the switches', switches.upload_form === false && switches.enrich_upload === true,
    JSON.stringify(switches));

  // The Auto URL row answers as this build does today.
  await page.click('#auto-make');
  check('Make one shows the command\'s answer', await waitCell(page, 'auto-state', /\[(bad|ok)\]$/),
    await cellOf(page, 'auto-state'));
  await shoot(page, 'discord', 'discord-bound');

  // Unlink: the owner's id goes, and Just me is held back again.
  await tab(page, 'account');
  await page.click('#owner-unlink');
  check('Unlink: "unlinked"', await waitCell(page, 'owner-discord-state', 'unlinked'), await cellOf(page, 'owner-discord-state'));
  check('the server unlinked the first account', adminRuns(box, 'users', 'unlink', 'owner').length === 1,
    JSON.stringify(adminRuns(box, 'users', 'unlink')));
  check('Unlink is disabled with no id linked', await until(() => page.$eval('#owner-unlink', (b) => b.disabled), 10000, 50));
  await tab(page, 'discord');
  check('Just me for the unlinked owner holds Connect back',
    await waitCell(page, 'just-me-state', 'link your Discord user id first [warn]') &&
    await page.$eval('#bind', (b) => b.disabled));
  await shoot(page, 'discord', 'discord-unlinked');
}

if (page) {
  for (const [name, part] of [['accounts', accounts], ['registration', registration], ['the Pass token', passToken],
    ['Discord', discord]]) {
    try {
      await part();
    } catch (e) {
      check(`${name} could be driven`, false, e.stack);
    }
  }
  const state = JSON.stringify(await uiState(page).catch(() => ({})));
  check('the state answer carries no secret', leaked(state) === 0);
  check('the page logged no error', page.trouble.length === 0, page.trouble.join(' | '));
}
await stop(box, app, browser);

// No secret in config.json, the log, any stand-in's record (its command lines) or the program's
// output.
const files = [box.config, box.log, ...readdirSync(box.install).filter((f) => f.endsWith('.record.jsonl'))
  .map((f) => path.join(box.install, f))].filter(existsSync);
const found = files.filter((f) => leaked(readFileSync(f, 'utf8')) > 0);
check('no secret in config.json, the log or the stand-ins\' records', files.length >= 3 && found.length === 0,
  found.join(', '));
check('no secret in the program\'s output', leaked(app.output) === 0);
spawnSync('secret-tool', ['clear', 'service', 'Tessari', 'username', 'pass-token']);
rmSync(box.root, { recursive: true, force: true });
t.finish();
