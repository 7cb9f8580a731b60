#!/usr/bin/env node
// The Pass, Account and Discord screens in headless Chromium, without the program: ui/ served
// under the program's content security policy, the stand-in bridge answering from fixtures, the
// page's timers on a fake clock. Each state answer and what it paints, the commands the controls
// send and the words their cells show; screenshots in out/accounts-page/.
//
// Usage: node accounts-page.mjs   (CHROMIUM=/path/to/chromium to use another browser)
// Exit code 0 only when every check passed; 77 when puppeteer-core or Chromium is missing (1
// under CI=true).

import path from 'node:path';

import {
  advance, answer, calls, DOTS, fieldValue, fixture, loadPuppeteer, outDir, release, repaint, Runner, same, screenshot,
  setHost, settled, waitFor, withPreview,
} from './lib/harness.mjs';

const puppeteer = await loadPuppeteer();

const TOKEN = 'tsp_' + 'Ab3-_x'.repeat(6);
const KEYRING_LINE =
  "The token is kept in your desktop's keyring. It is never written to a file and never shown again.";
const WINDOWS_LINE =
  'The token is kept in Windows Credential Manager. It is never written to a file and never shown again.';
// The host's refusals, as the commands answer them.
const REFUSED = {
  token: 'that is not a Pass token: it begins tsp_ and the portal shows it whole',
  name: 'that is not an account name: 3 to 32 letters, digits or underscore',
  role: 'that is not a Discord role id: 17 to 20 digits, nothing else',
  mode: 'that is not a choice of who may register',
  guild: 'that is not a Discord server id: 15 to 25 digits, nothing else',
  user: 'that is not a Discord user id: 17 to 20 digits, nothing else',
  gate: 'link your Discord user id first',
  noAccount: 'no account yet',
  failed: 'the command failed (exit 2)',
};

const t = new Runner();
const check = (name, body) => t.check(name, body);

let openPage;

// ---- Helpers over the page.

// A state cell as "text [kind]" ("text" alone when it has no colour).
const cellOf = (page, id) =>
  page.$eval(`#${id}`, (el) => {
    const kind = el.className.split(' ').filter((c) => c !== 'rs' && c !== 'mono').join(' ');
    return kind ? `${el.textContent} [${kind}]` : el.textContent;
  });
const show = async (page, screen) => {
  await page.click(`.tab[data-screen="${screen}"]`);
  await settled(page);
};
const value = fieldValue;
const shown = (page, id) => page.$eval(`#${id}`, (el) => !el.hidden && el.getClientRects().length > 0);
// Types into a field as a person would (the field emptied first).
async function type(page, id, words) {
  await page.click(`#${id}`, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  if (words) await page.keyboard.type(words);
}
const blur = (page) => page.evaluate(() => document.activeElement && document.activeElement.blur());
// The solid ink buttons that can be seen on the screen now.
const inkButtons = (page, screen) =>
  page.$$eval(`#screen-${screen} button.primary`, (list) =>
    list.filter((b) => b.getClientRects().length > 0).map((b) => b.id));

// The parts of `got` named in `wanted`, compared as a whole.
function part(got, wanted, what) {
  same(Object.fromEntries(Object.keys(wanted).map((k) => [k, got[k]])), wanted, what);
}

// Paints each case's change of the host's state and compares what `read` gives with the wanted
// part. `base` resets the host's state first.
async function table(page, read, base, cases) {
  for (const [name, change, wanted] of cases) {
    await setHost(page, base + change);
    await repaint(page);
    const got = await read(page);
    const part = Object.fromEntries(Object.keys(wanted).map((k) => [k, got[k]]));
    same(part, wanted, name);
  }
}

// ---- The Pass screen

const readPass = (page) =>
  page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const c = (id) => {
      const kind = el(id).className.replace(/^rs ?/, '');
      return kind ? `${el(id).textContent} [${kind}]` : el(id).textContent;
    };
    return { cell: c('token-state'), placeholder: el('token').placeholder, address: el('address').textContent };
  });

async function passScreen() {
  await check('Pass: the token cell, placeholder and address for each state answer', async () => {
    const page = await openPage(fixture('running'));
    await show(page, 'pass');
    const base = 's.token = { set: true, length: 40, attach: "", prefix: "tsp_" }; s.host = "mybox.tessari.example";';
    await table(page, readPass, base, [
      ['no token', 's.token.set = false; s.token.length = 0; s.host = "";',
        { cell: 'not set [warn]', placeholder: 'tsp_…', address: '' }],
      ['a stored token, no word from the Pass yet', 's.token.length = 32; s.host = "";',
        { cell: 'set · 32 characters [ok]', placeholder: DOTS, address: '' }],
      ['accepted', 's.token.attach = "accepted";',
        { cell: 'accepted [ok]', placeholder: DOTS, address: 'mybox.tessari.example' }],
      ['refused', 's.token.attach = "refused";', { cell: 'refused by Tessari Pass [bad]' }],
      ['waiting', 's.token.attach = "waiting";', { cell: 'waiting for Tessari Pass [warn]' }],
      ['a word the page does not know', 's.token.attach = "constructor";', { cell: 'set · 40 characters [ok]' }],
      ['a word without a stored token', 's.token.set = false; s.token.attach = "refused";',
        { cell: 'not set [warn]', placeholder: 'tsp_…' }],
      // The placeholder is the build's prefix as the host gives it, never one the page holds.
      ['another build\'s prefix', 's.token.set = false; s.token.prefix = "abc_";',
        { cell: 'not set [warn]', placeholder: 'abc_…' }],
    ]);
    same(await inkButtons(page, 'pass'), ['save-token'], 'one ink button');
    await page.done();
  });

  await check('Pass: Continue empties the field and its tick before the command, then "done"', async () => {
    const page = await openPage(fixture('fresh'));
    await show(page, 'pass');
    await type(page, 'token', `  ${TOKEN}`);
    await settled(page, 'shaped', 1);
    await waitFor(page, () => document.getElementById('token-field').classList.contains('shaped'), 'the tick');
    same((await calls(page, 'shaped')).at(-1), { field: 'token', value: `  ${TOKEN}` }, 'the shape is asked for as "token"');
    await answer(page, 'save_token', { hold: true });
    await page.click('#save-token');
    same(await value(page, 'token'), '', 'the field is empty while the command runs');
    same(await page.$eval('#token-field', (el) => el.classList.contains('shaped')), false, 'no tick');
    same(await cellOf(page, 'token-said'), 'saving [warn]', 'the working word');
    same(await calls(page, 'save_token'), [{ token: `  ${TOKEN}` }], 'the token is sent once, as typed');
    await setHost(page, 's.token = { set: true, length: a.length, attach: "waiting" };', TOKEN);
    await release(page, 'save_token');
    await settled(page);
    same(await cellOf(page, 'token-said'), 'done [ok]', 'the success word');
    same(await readPass(page), { cell: 'waiting for Tessari Pass [warn]', placeholder: DOTS, address: '' },
      'the answer is painted');
    same(await page.evaluate((tok) => document.documentElement.outerHTML.includes(tok), TOKEN), false,
      'the token is nowhere in the page');
    same(await calls(page, 'save_token'), [{ token: `  ${TOKEN}` }], 'sent once only');
    await page.done();
  });

  await check('Pass: a refusal shows in red beside Continue; the field stays empty', async () => {
    const page = await openPage(fixture('fresh'));
    await show(page, 'pass');
    for (const [typed, refusal] of [
      ['abc_123', REFUSED.token],
      ['', REFUSED.token],
      ['x'.repeat(10240), REFUSED.token],
      [TOKEN, 'the keyring refused to store the secret: the collection is locked'],
    ]) {
      await page.$eval('#token', (el, v) => {
        el.value = v;
      }, typed);
      await answer(page, 'save_token', { reject: refusal });
      await page.click('#save-token');
      await settled(page);
      same(await cellOf(page, 'token-said'), `${refusal} [bad]`, `refused: ${typed.slice(0, 12)}`);
      same(await value(page, 'token'), '', 'the field is empty after a refusal');
      same(await cellOf(page, 'token-state'), 'not set [warn]', 'the token cell is the paint\'s');
    }
    same((await calls(page, 'save_token')).map((a) => a.token.length), [7, 0, 10240, TOKEN.length],
      'each press sends what the field held');
    await page.done();
  });

  await check('the keyring sentence: this system\'s twin, the Windows text and the Mac twin', async () => {
    const noteOf = (page) => page.$eval('#screen-pass .note', (el) => el.textContent);
    for (const [platform, wanted] of [
      ['', KEYRING_LINE],
      ['Linux x86_64', KEYRING_LINE],
      ['Win32', WINDOWS_LINE],
      ['MacIntel', 'The token is kept in the Keychain. It is never written to a file and never shown again.'],
    ]) {
      const page = await openPage(fixture('running'), { platform });
      same(await noteOf(page), wanted, `the sentence under the Pass panel on "${platform || 'this browser'}"`);
      const account = await page.$eval('#screen-account .sentence', (el) => el.textContent);
      same(account.includes(platform === 'MacIntel' ? 'this Mac' : 'this PC'), true, '"this PC" stays as written');
      await page.done();
    }
  });
}

// ---- The Account screen

const readAccount = (page) =>
  page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const seen = (id) => !el(id).hidden && el(id).getClientRects().length > 0;
    const c = (id) => {
      const kind = el(id).className.replace(/^rs ?/, '');
      return kind ? `${el(id).textContent} [${kind}]` : el(id).textContent;
    };
    const radio = el('registration').querySelector('input:checked');
    return {
      firstRows: seen('first-name-row') && seen('first-password-row'),
      register: el('register').disabled ? 'disabled' : 'enabled',
      ink: [...document.querySelectorAll('#screen-account button.primary')]
        .filter((b) => b.getClientRects().length > 0).map((b) => b.id),
      addPanel: seen('add-panel'),
      web: seen('web-settings-row'),
      made: c('account-made'),
      mode: radio ? radio.value : '',
      modeCell: c('registration-state'),
      roleRow: seen('registration-role-row'),
      role: el('registration-role').value,
      owner: el('owner-discord').value,
      ownerCell: c('owner-discord-state'),
      link: el('owner-link').disabled ? 'disabled' : 'enabled',
      unlink: el('owner-unlink').disabled ? 'disabled' : 'enabled',
    };
  });

async function accountScreen() {
  await check('Account: each state answer and what the screen paints', async () => {
    const page = await openPage(fixture('running'));
    await show(page, 'account');
    const base = 's.name = "mybox"; s.route.instance = true; s.route.account = true; ' +
      's.storage.registration = "closed"; s.storage.registration_role = ""; ' +
      'Object.assign(s.discord, { owner_id: "", owner_said: "", owner_refused: false, owner_kind: "none" });';
    await table(page, readAccount, base, [
      ['no instance, no account', 's.route.instance = false; s.route.account = false; s.name = "";',
        { firstRows: true, register: 'disabled', ink: ['register'], addPanel: false, web: false,
          made: 'waiting for the instance [warn]', link: 'disabled', unlink: 'disabled' }],
      ['the instance is up, no account', 's.route.account = false;',
        { firstRows: true, register: 'enabled', ink: ['register'], addPanel: false,
          made: 'not made [warn]', link: 'disabled', unlink: 'disabled' }],
      ['an account exists', '',
        { firstRows: false, register: 'disabled', ink: ['add'], addPanel: true, web: true,
          made: 'made [ok]', link: 'enabled', unlink: 'disabled', mode: 'closed', modeCell: 'closed',
          roleRow: false, owner: '', ownerCell: '' }],
      ['an account, the instance down', 's.route.instance = false;',
        { firstRows: false, register: 'disabled', made: 'made [ok]', link: 'disabled', unlink: 'disabled' }],
      ['who may register: anyone', 's.storage.registration = "open";',
        { mode: 'open', modeCell: 'open', roleRow: false }],
      ['who may register: a role', 's.storage.registration = "role"; s.storage.registration_role = "123456789012345678";',
        { mode: 'role', modeCell: 'role', roleRow: true, role: '123456789012345678' }],
      ['who may register: members', 's.storage.registration = "members";',
        { mode: 'members', modeCell: 'members', roleRow: false }],
      ['a mode no radio has keeps the radio', 's.storage.registration = "everybody";',
        { mode: 'members', modeCell: 'everybody' }],
      ['a linked owner, nothing said since the start', 's.discord.owner_id = "98765432109876543"; ' +
        's.discord.owner_kind = "linked";',
        { owner: '98765432109876543', ownerCell: 'linked [ok]', link: 'enabled', unlink: 'enabled' }],
      ['the word of the last link', 's.discord.owner_id = "98765432109876543"; s.discord.owner_said = "linked"; ' +
        's.discord.owner_kind = "linked";', { ownerCell: 'linked [ok]' }],
      ['unlinked', 's.discord.owner_said = "unlinked"; s.discord.owner_kind = "unlinked";',
        { ownerCell: 'unlinked', unlink: 'disabled' }],
      ['no Discord link', 's.discord.owner_said = "no Discord link"; s.discord.owner_kind = "no_link";',
        { ownerCell: 'no Discord link' }],
      ['a server line', 's.discord.owner_said = "user owner now has id 1"; s.discord.owner_kind = "answer";',
        { ownerCell: 'user owner now has id 1' }],
      ['a refused link', `s.discord.owner_said = "${REFUSED.user}"; s.discord.owner_refused = true; ` +
        's.discord.owner_kind = "refused";', { ownerCell: `${REFUSED.user} [bad]` }],
      ['a refused unlink with an owner id', 's.discord.owner_id = "98765432109876543"; ' +
        `s.discord.owner_said = "${REFUSED.noAccount}"; s.discord.owner_refused = true; s.discord.owner_kind = "refused";`,
        { ownerCell: `${REFUSED.noAccount} [bad]`, unlink: 'enabled' }],
      // The page follows the host's kind, not the word it shows.
      ['a server line reading "linked"', 's.discord.owner_said = "linked"; s.discord.owner_kind = "answer";',
        { ownerCell: 'linked' }],
      ['a refusal reading "linked"', 's.discord.owner_said = "linked"; s.discord.owner_kind = "refused";',
        { ownerCell: 'linked [bad]' }],
      ['a link whose word is another', 's.discord.owner_id = "98765432109876543"; s.discord.owner_said = "joined"; ' +
        's.discord.owner_kind = "linked";', { ownerCell: 'joined [ok]' }],
      ['nothing said, no kind', 's.discord.owner_id = "98765432109876543";', { ownerCell: '' }],
    ]);
    await page.done();
  });

  await check('Account: the accounts are read when shown, on focus without an account, and when the server comes up', async () => {
    const state = fixture('running');
    state.route.account = false;
    const page = await openPage(state);
    const reads = async () => (await calls(page, 'list_accounts')).length;
    const focus = async () => {
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await settled(page);
    };
    await focus();
    same(await reads(), 0, 'the Account screen hidden: no reading');
    await show(page, 'account');
    same(await reads(), 1, 'showing the screen reads');
    await focus();
    same(await reads(), 2, 'the focus reads while no account exists');

    await answer(page, 'list_accounts', { hold: true });
    await focus();
    await focus();
    await show(page, 'account');
    same(await reads(), 3, 'one reading at a time');
    await setHost(page, 's.route.account = true; s.discord.accounts = ["owner"];');
    await release(page, 'list_accounts');
    await settled(page);
    same(await cellOf(page, 'account-made'), 'made [ok]', 'the answer is painted: "made" lands without a button');
    await answer(page, 'list_accounts', null);
    await focus();
    same(await reads(), 3, 'the focus does not read once an account exists');
    await show(page, 'account');
    same(await reads(), 4, 'showing the screen reads all the same');

    await setHost(page, 's.route.instance = false; s.route.account = false;');
    await repaint(page);
    await show(page, 'account');
    same(await reads(), 4, 'no reading while the server is down');
    same(await cellOf(page, 'account-made'), 'waiting for the instance [warn]', 'the cell while the server is down');
    await setHost(page, 's.route.instance = true;');
    await repaint(page);
    same(await reads(), 5, 'the server coming up reads once, right after the paint');
    await repaint(page);
    same(await reads(), 5, 'and only once');

    await answer(page, 'list_accounts', { reject: 'the command failed (exit 3)' });
    await focus();
    same(await cellOf(page, 'account-made'), 'the command failed (exit 3) [bad]', 'a failed reading in the Made cell');
    await page.done();
  });

  await check('Account: Make the first account empties the password first, the name after a success', async () => {
    const state = fixture('running');
    state.route.account = false;
    state.discord.accounts = [];
    const page = await openPage(state);
    await show(page, 'account');
    await type(page, 'first-name', 'owner');
    await type(page, 'first-password', 'correct horse battery');
    await answer(page, 'add_account', { hold: true });
    await page.click('#register');
    same([await value(page, 'first-name'), await value(page, 'first-password')], ['owner', ''],
      'the password is gone while the command runs');
    same(await cellOf(page, 'first-state'), 'making [warn]', 'the working word');
    same(await calls(page, 'add_account'), [{ name: 'owner', password: 'correct horse battery' }], 'what is sent');
    await release(page, 'add_account', REFUSED.name);
    await settled(page);
    same(await cellOf(page, 'first-state'), `${REFUSED.name} [bad]`, 'the refusal beside the password');
    same([await value(page, 'first-name'), await value(page, 'first-password')], ['owner', ''],
      'a refusal keeps the name');
    same(await cellOf(page, 'account-made'), 'not made [warn]', 'the Made cell is the paint\'s');

    for (const refusal of ['the name owner is taken', 'the password is too short (8 characters at least)',
      'the command failed (exit 1)', 'Broken pipe (os error 32)']) {
      await answer(page, 'add_account', { reject: refusal });
      await type(page, 'first-password', 'p');
      await page.click('#register');
      await settled(page);
      same(await cellOf(page, 'first-state'), `${refusal} [bad]`, `refused: ${refusal}`);
      same(await value(page, 'first-password'), '', 'the password is gone after the refusal');
    }

    await answer(page, 'add_account', { hold: true });
    await type(page, 'first-password', 'correct horse battery');
    await page.click('#register');
    await setHost(page, 's.route.account = true; s.discord.accounts = ["owner"];');
    await release(page, 'add_account');
    await settled(page);
    const after = await readAccount(page);
    same([after.firstRows, after.addPanel, after.made, after.ink], [false, true, 'made [ok]', ['add']],
      'the rows go and Add an account shows');
    same([await value(page, 'first-name'), await cellOf(page, 'first-state')], ['', ''],
      'the name is emptied and the cell says nothing more');
    await page.done();
  });

  await check('Account: Add sends the second panel\'s fields and says "made"', async () => {
    const page = await openPage(fixture('running'));
    await show(page, 'account');
    await type(page, 'new-name', 'friend_2');
    await type(page, 'new-password', 'another pass');
    await answer(page, 'add_account', { hold: true });
    await page.click('#add');
    same(await value(page, 'new-password'), '', 'the password is gone while the command runs');
    same(await cellOf(page, 'add-state'), 'adding [warn]', 'the working word');
    await release(page, 'add_account');
    await settled(page);
    same([await cellOf(page, 'add-state'), await value(page, 'new-name')], ['made [ok]', ''], 'made');
    for (const [name, refusal] of [
      ['ab', REFUSED.name], ['-owner', REFUSED.name], ['two words', REFUSED.name], ['ünïcode', REFUSED.name],
      ['x'.repeat(33), REFUSED.name], ['owner', 'the name owner is taken'],
    ]) {
      await answer(page, 'add_account', { reject: refusal });
      await type(page, 'new-name', name);
      await type(page, 'new-password', 'secret words');
      await page.click('#add');
      await settled(page);
      same([await cellOf(page, 'add-state'), await value(page, 'new-name'), await value(page, 'new-password')],
        [`${refusal} [bad]`, name, ''], `refused: ${name}`);
    }
    same((await calls(page, 'add_account')).map((a) => a.name).slice(1),
      ['ab', '-owner', 'two words', 'ünïcode', 'x'.repeat(33), 'owner'], 'each name is sent as typed');
    await page.done();
  });

  await check('Account: who may register, and the role id the page asks for', async () => {
    const page = await openPage(fixture('running'));
    await show(page, 'account');
    const radio = (mode) => page.click(`#registration input[value="${mode}"] + span`);

    await radio('open');
    await settled(page);
    same(await calls(page, 'save_registration'), [{ mode: 'open', role: '' }], 'a choice is saved at once');
    same(await cellOf(page, 'registration-state'), 'open', 'the paint writes the saved mode, muted');

    await radio('role');
    await settled(page);
    same(await calls(page, 'save_registration'), [{ mode: 'open', role: '' }], 'role without an id sends nothing');
    same(await cellOf(page, 'registration-role-state'), 'needs a role id [warn]', 'it asks for a role id');
    same(await page.evaluate(() => document.activeElement.id), 'registration-role', 'the field has the focus');
    same(await shown(page, 'registration-role-row'), true, 'the Role id row shows');
    await repaint(page);
    same((await readAccount(page)).mode, 'role', 'the unsaved choice survives a repaint');

    await page.keyboard.type('12345678901234567');
    await blur(page);
    await settled(page);
    same((await calls(page, 'save_registration')).at(-1), { mode: 'role', role: '12345678901234567' },
      'leaving the field sends the id');
    same([await cellOf(page, 'registration-role-state'), await cellOf(page, 'registration-state')], ['', 'role'],
      'the question goes; the saved mode shows');

    // A changed id is sent without the page's own test; the host refuses a bad one.
    await answer(page, 'save_registration', { reject: REFUSED.role });
    for (const bad of ['1234567890123456', '123456789012345678901', '12345678901234567a']) {
      await type(page, 'registration-role', bad);
      await blur(page);
      await settled(page);
      same((await calls(page, 'save_registration')).at(-1), { mode: 'role', role: bad }, `sent: ${bad}`);
      same(await cellOf(page, 'registration-state'), `${REFUSED.role} [bad]`, `the refusal for ${bad}`);
    }
    await answer(page, 'save_registration', null);

    await type(page, 'registration-role', ' 98765432109876543 ');
    await radio('members');
    await settled(page);
    await radio('role');
    await settled(page);
    same((await calls(page, 'save_registration')).slice(-2),
      [{ mode: 'members', role: '' }, { mode: 'role', role: '98765432109876543' }],
      'role with a valid id is saved at once, trimmed');

    await answer(page, 'save_registration', { reject: REFUSED.mode });
    await radio('closed');
    await settled(page);
    same(await cellOf(page, 'registration-state'), `${REFUSED.mode} [bad]`, 'a refused choice');
    same(await shown(page, 'registration-role-row'), false, 'the Role id row hides with another choice');
    await page.done();
  });

  await check('Account: Link sends the id trimmed, Unlink nothing; the cell shows the host\'s word', async () => {
    const page = await openPage(fixture('running'));
    await show(page, 'account');
    await type(page, 'owner-discord', ' 98765432109876543 ');
    await answer(page, 'link_discord_user', { hold: true });
    await page.click('#owner-link');
    same(await cellOf(page, 'owner-discord-state'), 'linking [warn]', 'the working word');
    await setHost(page, 'Object.assign(s.discord, { owner_id: "98765432109876543", owner_said: "linked", owner_kind: "linked" });');
    await release(page, 'link_discord_user');
    await settled(page);
    same(await calls(page, 'link_discord_user'), [{ id: '98765432109876543' }], 'the id, trimmed');
    same([await cellOf(page, 'owner-discord-state'), await value(page, 'owner-discord')],
      ['linked [ok]', '98765432109876543'], 'the paint\'s word');

    await answer(page, 'link_discord_user', { reject: REFUSED.user });
    await type(page, 'owner-discord', '12345');
    await page.click('#owner-link');
    await settled(page);
    same(await cellOf(page, 'owner-discord-state'), `${REFUSED.user} [bad]`, 'a refused id in red');
    same((await calls(page, 'link_discord_user')).at(-1), { id: '12345' }, 'the page sends the id as it is');

    await answer(page, 'unlink_discord_user', { hold: true });
    await page.click('#owner-unlink');
    same(await cellOf(page, 'owner-discord-state'), 'unlinking [warn]', 'the working word');
    await setHost(page, 'Object.assign(s.discord, { owner_id: "", owner_said: "unlinked", owner_kind: "unlinked" });');
    await release(page, 'unlink_discord_user');
    await settled(page);
    same(await calls(page, 'unlink_discord_user'), [{}], 'Unlink sends nothing');
    same([await cellOf(page, 'owner-discord-state'), (await readAccount(page)).unlink], ['unlinked', 'disabled'],
      'unlinked, and Unlink is disabled');
    await page.done();
  });
}

// ---- The Discord screen

const readDiscord = (page) =>
  page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const seen = (id) => !el(id).hidden && el(id).getClientRects().length > 0;
    const c = (id) => {
      const kind = el(id).className.split(' ').filter((k) => k !== 'rs' && k !== 'mono').join(' ');
      return kind ? `${el(id).textContent} [${kind}]` : el(id).textContent;
    };
    return {
      head: c('discord-state'),
      guild: el('guild').value,
      guildCell: c('guild-state'),
      accounts: [...el('account').options].map((o) => o.value),
      chosen: el('account').value,
      accountCell: c('account-state'),
      noAccount: seen('discord-no-account'),
      justMe: el('just-me').checked,
      justMeOff: el('just-me').disabled,
      gate: c('just-me-state'),
      hint: seen('just-me-hint'),
      bind: el('bind').disabled ? 'disabled' : 'enabled',
      autoMake: el('auto-make').disabled ? 'disabled' : 'enabled',
      switches: [el('upload-form').checked, el('enrich-upload').checked],
      switchesOff: [el('upload-form').disabled, el('enrich-upload').disabled],
    };
  });

async function discordScreen() {
  await check('Discord: each state answer and what the screen paints', async () => {
    const page = await openPage(fixture('running'));
    await show(page, 'discord');
    const base = 'Object.assign(s.discord, { guild_id: "", account: "owner", available: true, ' +
      'accounts: ["owner", "friend"], accounts_read: "read", upload_form: false, enrich_upload: false, bound: "", ' +
      'state: "", state_kind: "none", just_me: false, linked_accounts: [] });';
    await table(page, readDiscord, base, [
      ['nothing bound', '',
        { head: '', guild: '', guildCell: '', accounts: ['owner', 'friend'], chosen: 'owner', accountCell: '',
          noAccount: false, justMe: false, justMeOff: false, gate: '', hint: false, bind: 'enabled',
          autoMake: 'enabled', switches: [false, false], switchesOff: [false, false] }],
      ['linked', 's.discord.guild_id = "123456789012345678"; s.discord.state = "linked"; s.discord.state_kind = "linked";',
        { head: 'linked [ok]', guild: '123456789012345678' }],
      ['linked for just me, the owner linked', 's.discord.guild_id = "123456789012345678"; ' +
        's.discord.state = "linked · just me"; s.discord.state_kind = "linked_just_me"; s.discord.just_me = true; ' +
        's.discord.bound = "bound"; s.discord.linked_accounts = ["owner"];',
        { head: 'linked · just me [ok]', justMe: true, gate: '', hint: true, bind: 'enabled' }],
      ['just me saved, no bind since the start', 's.discord.guild_id = "123456789012345678"; ' +
        's.discord.state = "linked · just me"; s.discord.state_kind = "linked_just_me"; s.discord.just_me = true; ' +
        's.discord.linked_accounts = ["owner"];',
        { hint: false }],
      ['just me for an account without a Discord id', 's.discord.just_me = true;',
        { gate: `${REFUSED.gate} [warn]`, bind: 'disabled' }],
      ['a refused bind', 's.discord.guild_id = "123456789012345678"; s.discord.state = "refused"; ' +
        's.discord.state_kind = "refused"; s.discord.bound = "bound";', { head: 'refused [bad]' }],
      ['a head word the page does not know', 's.discord.guild_id = "123456789012345678"; s.discord.state = "odd";',
        { head: 'odd' }],
      // The colour follows the host's kind, not the word shown.
      ['a word of the kind linked', 's.discord.guild_id = "123456789012345678"; s.discord.state = "bound here"; ' +
        's.discord.state_kind = "linked";', { head: 'bound here [ok]' }],
      ['"linked" of the kind refused', 's.discord.guild_id = "123456789012345678"; s.discord.state = "linked"; ' +
        's.discord.state_kind = "refused";', { head: 'linked [bad]' }],
      ['"refused" of no kind the page knows', 's.discord.guild_id = "123456789012345678"; ' +
        's.discord.state = "refused"; s.discord.state_kind = "odd";', { head: 'refused' }],
      ['not read yet, a saved account', 's.discord.accounts = []; s.discord.accounts_read = "not_read"; ' +
        's.discord.account = "owner";',
        { accounts: ['owner'], chosen: 'owner', accountCell: '', noAccount: false, bind: 'enabled', autoMake: 'enabled' }],
      ['the host found no account, nothing saved: nothing to make for an account',
        's.discord.accounts = []; s.discord.account = "";',
        { accounts: [], chosen: '', accountCell: 'no account yet [warn]', noAccount: true, bind: 'disabled',
          autoMake: 'disabled', switchesOff: [false, false] }],
      ['the host found no account, one saved: that one', 's.discord.accounts = []; s.discord.account = "owner";',
        { accounts: ['owner'], accountCell: '', noAccount: false, bind: 'enabled', autoMake: 'enabled' }],
      ...[['not_read', 'none read yet'], ['reading', 'reading [warn]'], ['failed', 'could not read the accounts [bad]']]
        .map(([read, words]) => [`the accounts ${read}, nothing saved: no sentence, the buttons on, the cell says so`,
          `s.discord.accounts = []; s.discord.accounts_read = "${read}"; s.discord.account = "";`,
          { accounts: [], accountCell: words, noAccount: false, bind: 'enabled', autoMake: 'enabled' }]),
      ['the switches', 's.discord.upload_form = true; s.discord.enrich_upload = true;', { switches: [true, true] }],
      ['no bot in this build', 's.discord.available = false;',
        { guildCell: 'no bot in this build [warn]', bind: 'disabled', justMeOff: true, switchesOff: [true, true] }],
    ]);
    same(await inkButtons(page, 'discord'), ['bind'], 'one ink button');
    await page.done();
  });

  await check('Discord: a list with accounts always shows one chosen; Connect never sends an empty account', async () => {
    const cases = [
      ['the only account, none saved', '', ['owner'], 'owner'],
      ['two accounts, none saved', '', ['owner', 'friend'], 'owner'],
      ['a saved account no longer listed', 'gone', ['owner', 'friend'], 'owner'],
      ['the saved account, listed second', 'friend', ['owner', 'friend'], 'friend'],
    ];
    for (const [name, account, accounts, chosen] of cases) {
      const state = fixture('running');
      Object.assign(state.discord, { account, accounts, linked_accounts: [], guild_id: '' });
      const page = await openPage(state);
      await show(page, 'discord');
      same((await readDiscord(page)).chosen, chosen, name);
      await advance(page, 5000);
      await settled(page);
      same((await readDiscord(page)).chosen, chosen, `${name}: after a refresh`);
      await type(page, 'guild', '123456789012345678');
      await page.click('#bind');
      await settled(page);
      same((await calls(page, 'bind_discord')).map((a) => a.account), [chosen], `${name}: Connect sends it`);
      await page.done();
    }
  });

  await check('Discord: before the first account nothing is sent for one and the screen says where one is made', async () => {
    const state = fixture('running');
    Object.assign(state.discord, { accounts: [], account: '', linked_accounts: [], guild_id: '' });
    const page = await openPage(state);
    await show(page, 'discord');
    part(await readDiscord(page), { accounts: [], noAccount: true, bind: 'disabled', autoMake: 'disabled' }, 'no account');
    same(await page.$eval('#discord-no-account', (el) => el.textContent),
      await page.$eval('#capture-no-account', (el) => el.textContent), 'the Capture screen\'s sentence');
    same(await page.$eval('#discord-no-account', (el) => el.textContent),
      'Make an account on the Account screen first.', 'the sentence');
    await type(page, 'guild', '123456789012345678');
    await page.click('#bind');
    await page.click('#auto-make');
    await page.click('#just-me');
    await settled(page);
    same(await page.evaluate(() => window.__fake.calls.map((c) => c.name).filter((n) => n !== 'ui_state')), [],
      'nothing asked for');
    same((await readDiscord(page)).bind, 'disabled', 'Just me ticked: still off');
    await page.click('#just-me');
    // An account is made and read: Connect sends it.
    await setHost(page, 's.discord.accounts = ["owner"];');
    await page.click('#refresh-accounts');
    await settled(page, 'list_accounts', 1);
    part(await readDiscord(page), { accounts: ['owner'], noAccount: false, bind: 'enabled', autoMake: 'enabled' },
      'an account listed');
    await page.click('#bind');
    await settled(page, 'bind_discord', 1);
    same((await calls(page, 'bind_discord')).map((a) => a.account), ['owner'], 'Connect sends the listed account');
    await page.done();
  });

  await check('Discord: a returning owner: the host reads the accounts on its own and the account is offered', async () => {
    const state = fixture('running');
    Object.assign(state.discord, { accounts: [], accounts_read: 'not_read', account: '', linked_accounts: [] });
    const page = await openPage(state);
    await show(page, 'discord');
    await page.evaluate(() => {
      const sentence = document.getElementById('discord-no-account');
      window.__sentenceShown = !sentence.hidden;
      new MutationObserver(() => {
        if (!sentence.hidden) window.__sentenceShown = true;
      }).observe(sentence, { attributes: true });
    });
    for (const [read, words] of [['not_read', 'none read yet'], ['reading', 'reading [warn]'],
      ['failed', 'could not read the accounts [bad]']]) {
      await setHost(page, 's.discord.accounts_read = a;', read);
      await repaint(page);
      part(await readDiscord(page), { accounts: [], accountCell: words, bind: 'enabled', autoMake: 'enabled' }, read);
    }
    await setHost(page, 's.discord.accounts_read = "read"; s.discord.accounts = ["owner"];');
    await repaint(page);
    part(await readDiscord(page), { accounts: ['owner'], chosen: 'owner', accountCell: '', bind: 'enabled' }, 'read');
    same(await page.evaluate(() => window.__sentenceShown), false, 'the sentence never showed');
    await type(page, 'guild', '123456789012345678');
    await page.click('#bind');
    await settled(page, 'bind_discord', 1);
    same((await calls(page, 'bind_discord')).map((a) => a.account), ['owner'], 'Connect sends the listed account');
    await page.done();
  });

  await check('Discord: Connect pressed before the accounts were read reads them first, never sending an empty account',
    async () => {
      const unread = (read) => {
        const state = fixture('running');
        Object.assign(state.discord, { accounts: [], accounts_read: read, account: '', linked_accounts: [] });
        return state;
      };
      // Read: the owner's account; Connect sends it. Read: none; nothing is sent, the sentence shows.
      // Read: Just me saved for an account without a linked id; nothing is sent, the gate says why.
      const cases = [
        ['not_read', '["owner"]', false, ['owner'], 'bound'],
        ['failed', '["owner"]', false, ['owner'], 'bound'],
        ['not_read', '[]', false, [], `${REFUSED.noAccount} [bad]`],
        ['reading', '["owner"]', true, [], `${REFUSED.gate} [bad]`],
      ];
      for (const [read, listed, justMe, sent, words] of cases) {
        const name = `${read}, then ${listed}${justMe ? ' with Just me' : ''}`;
        const page = await openPage(unread(read));
        await show(page, 'discord');
        await setHost(page, `s.discord.accounts = ${listed}; s.discord.accounts_read = "read"; s.discord.just_me = ${justMe};`);
        await setHost(page, 's.discord.bound = "bound";');
        await type(page, 'guild', '123456789012345678');
        await page.click('#bind');
        await settled(page, 'list_accounts', 1);
        await waitFor(page, () => !document.getElementById('bind-state').textContent.startsWith('connecting'),
          `${name}: the answer`);
        same((await calls(page, 'bind_discord')).map((a) => a.account), sent, `${name}: what Connect sends`);
        if (sent.length === 0) same(await cellOf(page, 'bind-state'), words, `${name}: the cell`);
        if (listed === '[]') part(await readDiscord(page), { noAccount: true, bind: 'disabled' }, `${name}: none`);
        await page.done();
      }
    });

  await check('Discord: the head says "set" while a typed id differs; the Just me gate follows the choice', async () => {
    const state = fixture('running');
    Object.assign(state.discord, {
      guild_id: '123456789012345678', state: 'linked', state_kind: 'linked', accounts: ['owner', 'friend'],
      account: 'owner', linked_accounts: ['friend'],
    });
    const page = await openPage(state);
    await show(page, 'discord');
    await type(page, 'guild', '1234567890123456789');
    same((await readDiscord(page)).head, 'set [warn]', 'a different id: "set" at once');
    await type(page, 'guild', ' 123456789012345678 ');
    same((await readDiscord(page)).head, 'linked [ok]', 'the saved id again (trimmed)');
    await type(page, 'guild', '');
    same((await readDiscord(page)).head, 'linked [ok]', 'an empty field');
    await type(page, 'guild', '999999999999999');
    await repaint(page);
    same([(await readDiscord(page)).guild, (await readDiscord(page)).head], ['999999999999999', 'set [warn]'],
      'the typed id and its head survive a repaint');
    await setHost(page, 's.discord.state = "refused"; s.discord.state_kind = "refused";');
    await repaint(page);
    same((await readDiscord(page)).head, 'refused [bad]', 'a refusal stays "refused"');
    await setHost(page, 's.discord.state = "not bound"; s.discord.state_kind = "refused";');
    await repaint(page);
    same((await readDiscord(page)).head, 'not bound [bad]', 'a refusal of another word stays too');
    await setHost(page, 's.discord.state = "refused"; s.discord.state_kind = "linked";');
    await repaint(page);
    same((await readDiscord(page)).head, 'set [warn]', 'the word "refused" of another kind gives way to "set"');
    await setHost(page, 's.discord.state = "refused"; s.discord.state_kind = "refused";');
    await repaint(page);

    await page.click('#just-me');
    same((await readDiscord(page)).gate, `${REFUSED.gate} [warn]`, 'Just me for an unlinked account');
    same((await readDiscord(page)).bind, 'disabled', 'Connect is held back');
    await page.select('#account', 'friend');
    same([(await readDiscord(page)).gate, (await readDiscord(page)).bind], ['', 'enabled'], 'a linked account');
    await repaint(page);
    same([(await readDiscord(page)).chosen, (await readDiscord(page)).justMe], ['friend', true],
      'the person\'s choices survive a repaint');
    await page.select('#account', 'owner');
    same((await readDiscord(page)).bind, 'disabled', 'back to the unlinked owner');
    await page.click('#just-me');
    same([(await readDiscord(page)).gate, (await readDiscord(page)).bind], ['', 'enabled'], 'Just me unticked');
    await page.done();
  });

  await check('Discord: Connect this server sends the fields and shows the bind\'s word or the refusal', async () => {
    const state = fixture('running');
    Object.assign(state.discord, { accounts: ['owner', 'friend'], linked_accounts: ['owner'] });
    const page = await openPage(state);
    await show(page, 'discord');
    await type(page, 'guild', ' 123456789012345678 ');
    await page.click('#just-me');
    await answer(page, 'bind_discord', { hold: true });
    await page.click('#bind');
    same(await cellOf(page, 'bind-state'), 'connecting [warn]', 'the working word');
    await release(page, 'bind_discord');
    await settled(page);
    same(await calls(page, 'bind_discord'), [{ guild: ' 123456789012345678 ', account: 'owner', justMe: true }],
      'the id as typed, the account and Just me');
    same(await cellOf(page, 'bind-state'), 'bound [ok]', 'the bind\'s word');
    same(await readDiscord(page).then((d) => [d.head, d.guild, d.hint]),
      ['linked · just me [ok]', '123456789012345678', true], 'the saved binding is painted');

    for (const [word, shows] of [['rebound', 'rebound'], ['guild 1 bound to owner', 'guild 1 bound to owner'], ['', 'done']]) {
      await setHost(page, 's.discord.bound = a;', word);
      await answer(page, 'bind_discord', { value: await page.evaluate(() => window.__fake.state) });
      await page.click('#bind');
      await settled(page);
      same(await cellOf(page, 'bind-state'), `${shows} [ok]`, `the word for "${word}"`);
    }
    for (const refusal of [REFUSED.guild, REFUSED.name, REFUSED.gate, 'the command failed (exit 2)']) {
      await answer(page, 'bind_discord', { reject: refusal });
      await page.click('#bind');
      await settled(page);
      same(await cellOf(page, 'bind-state'), `${refusal} [bad]`, `refused: ${refusal}`);
    }
    await page.done();
  });

  await check('Discord: the two switches are saved together; each says "done" in its own cell', async () => {
    const page = await openPage(fixture('running'));
    await show(page, 'discord');
    await page.click('#upload-form');
    await settled(page);
    same(await calls(page, 'save_discord_switches'), [{ uploadForm: true, enrichUpload: false }], 'both switches sent');
    same([await cellOf(page, 'upload-form-state'), await cellOf(page, 'enrich-upload-state')], ['done [ok]', ''],
      'the changed switch says done');
    await page.click('#enrich-upload');
    await settled(page);
    same((await calls(page, 'save_discord_switches')).at(-1), { uploadForm: true, enrichUpload: true }, 'both again');
    same(await cellOf(page, 'enrich-upload-state'), 'done [ok]', 'its own cell');
    await answer(page, 'save_discord_switches', { reject: 'could not write config.json: No space left on device (os error 28)' });
    await page.click('#upload-form');
    await settled(page);
    same(await cellOf(page, 'upload-form-state'), 'could not write config.json: No space left on device (os error 28) [bad]',
      'a failed save in red');
    same((await readDiscord(page)).switches, [false, true], 'the person\'s box stays as it was clicked');
    await page.done();
  });

  await check('Discord: Read the accounts says "reading", then "done" or that there is none', async () => {
    const state = fixture('running');
    Object.assign(state.discord, { accounts: [], accounts_read: 'not_read', account: '' });
    const page = await openPage(state);
    await show(page, 'discord');
    same(await cellOf(page, 'account-state'), 'none read yet', 'nothing read');
    await answer(page, 'list_accounts', { hold: true });
    await page.click('#refresh-accounts');
    same(await cellOf(page, 'account-state'), 'reading [warn]', 'the working word');
    await advance(page, 5000);
    await settled(page);
    same(await cellOf(page, 'account-state'), 'reading [warn]', 'the working word survives a refresh');
    await setHost(page, 's.discord.accounts = ["owner", "friend"];');
    await release(page, 'list_accounts');
    await settled(page);
    same([await cellOf(page, 'account-state'), (await readDiscord(page)).accounts, (await readDiscord(page)).chosen],
      ['done [ok]', ['owner', 'friend'], 'owner'], 'the listing, the first account chosen, and "done"');
    await advance(page, 5000);
    await settled(page);
    same(await cellOf(page, 'account-state'), 'done [ok]', '"done" stays over a refresh');
    await setHost(page, 's.discord.accounts = [];');
    await page.click('#refresh-accounts');
    await release(page, 'list_accounts');
    await settled(page);
    part(await readDiscord(page), { accountCell: 'no account yet [warn]', noAccount: true, bind: 'disabled' },
      'an empty listing: none, and where one is made');
    await answer(page, 'list_accounts', { reject: REFUSED.failed });
    await page.click('#refresh-accounts');
    await settled(page);
    same(await cellOf(page, 'account-state'), `${REFUSED.failed} [bad]`, 'a failed reading');
    await advance(page, 5000);
    await settled(page);
    same(await cellOf(page, 'account-state'), `${REFUSED.failed} [bad]`, 'the refusal stays over a refresh');
    await setHost(page, 's.discord.accounts = ["owner"];');
    await repaint(page);
    part(await readDiscord(page), { accounts: ['owner'], accountCell: '', noAccount: false },
      'the host lists an account: the refusal goes with the state it explained');
    await page.done();
  });

  await check('Discord: the Auto URL is shown once and gone when the screen is left', async () => {
    const page = await openPage(fixture('running'));
    await show(page, 'discord');
    const url = 'https://mybox.tessari.example/auto#t=tkn_0123456789abcdef';
    const auto = () =>
      page.evaluate(() => ({
        url: document.getElementById('auto-url').value,
        seen: ['auto-url', 'auto-copy', 'auto-hint'].map((id) => !document.getElementById(id).hidden),
      }));
    same(await auto(), { url: '', seen: [false, false, false] }, 'hidden at load');
    await answer(page, 'make_auto_url', { reject: REFUSED.failed });
    await page.click('#auto-make');
    await settled(page);
    same([await cellOf(page, 'auto-state'), await auto()], [`${REFUSED.failed} [bad]`, { url: '', seen: [false, false, false] }],
      'the command\'s current answer, in red');

    await answer(page, 'make_auto_url', { hold: true });
    const uiStates = (await calls(page, 'ui_state')).length;
    await page.click('#auto-make');
    same(await cellOf(page, 'auto-state'), 'making [warn]', 'the working word');
    await page.evaluate((u) => window.__fake.pending.make_auto_url.shift().resolve(u), url);
    await settled(page);
    same([await cellOf(page, 'auto-state'), await auto()], ['made [ok]', { url, seen: [true, true, true] }], 'made');
    same((await calls(page, 'ui_state')).length, uiStates, 'the state is not asked for: nothing is repainted');

    // The clipboard refuses: the URL is selected for copying by hand.
    const origin = new URL(page.url()).origin;
    await page.browser().defaultBrowserContext().overridePermissions(origin, []);
    await page.click('#auto-copy');
    await waitFor(page, () => document.activeElement && document.activeElement.id === 'auto-url', 'the selection');
    same(await page.$eval('#auto-url', (el) => [el.selectionStart, el.selectionEnd]), [0, url.length], 'selected whole');
    same(await cellOf(page, 'auto-state'), 'made [ok]', 'the cell still says made');
    // The clipboard takes it.
    await page.browser().defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    await page.click('#auto-copy');
    await waitFor(page, () => document.getElementById('auto-state').textContent === 'copied', 'copied');
    same(await cellOf(page, 'auto-state'), 'copied [ok]', 'copied, in green');
    same(await page.evaluate(() => navigator.clipboard.readText()), url, 'the clipboard holds the URL');
    await page.browser().defaultBrowserContext().clearPermissionOverrides();

    await show(page, 'capture');
    await show(page, 'discord');
    same([await cellOf(page, 'auto-state'), await auto()], ['', { url: '', seen: [false, false, false] }],
      'back on the screen: the URL is gone');
    await page.evaluate(() => window.__fake.emit('tessari://show', 'discord'));
    await answer(page, 'make_auto_url', { value: url });
    await page.click('#auto-make');
    await settled(page);
    await page.evaluate(() => window.__fake.emit('tessari://show', 'account'));
    same(await auto(), { url: '', seen: [false, false, false] }, 'the host showing another screen forgets it too');
    same(await page.evaluate((u) => document.documentElement.outerHTML.includes(u), url), false, 'nowhere in the page');

    // An answer that arrives after the owner left the screen is dropped, and so is its refusal.
    for (const [how, words] of [['resolve', url], ['reject', REFUSED.failed]]) {
      await page.evaluate(() => window.__fake.emit('tessari://show', 'discord'));
      await answer(page, 'make_auto_url', { hold: true });
      await page.click('#auto-make');
      same(await cellOf(page, 'auto-state'), 'making [warn]', `the working word (${how})`);
      await show(page, 'capture');
      await page.evaluate(([h, w]) => window.__fake.pending.make_auto_url.shift()[h](w), [how, words]);
      await settled(page);
      same([await cellOf(page, 'auto-state'), await auto()], ['', { url: '', seen: [false, false, false] }],
        `a late answer (${how}) is not written into the screen left`);
      same(await page.evaluate((u) => document.documentElement.outerHTML.includes(u), url), false,
        `no token in the page (${how})`);
    }
    await page.done();
  });
}

// ---- What every screen shares

async function shared() {
  await check('host words with markup stay text on the three screens', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
    const state = fixture('running');
    state.host = hostile;
    state.storage.registration = hostile;
    Object.assign(state.discord, {
      owner_said: hostile, state: hostile, bound: hostile, accounts: [hostile, 'owner'], account: hostile,
    });
    const page = await openPage(state);
    for (const screen of ['pass', 'account', 'discord']) await show(page, screen);
    same(await page.evaluate(() => [
      document.getElementById('address').textContent, document.getElementById('owner-discord-state').textContent,
      document.getElementById('discord-state').textContent, document.getElementById('registration-state').textContent,
      document.getElementById('account').options[0].textContent,
    ]), [hostile, hostile, hostile, hostile, hostile], 'shown as text');
    same(await page.evaluate(() => window.__pwned === undefined && document.querySelectorAll('img').length), 0,
      'no element was made from host text');
    await page.done();
  });

  await check('Open the portal and Account settings on the web name their places; a refusal shows beside its button', async () => {
    const state = fixture('running');
    state.problems = ['Add a bucket: the endpoint, its name and a key pair.'];
    const page = await openPage(state);
    await show(page, 'pass');
    await page.click('#token-portal');
    await show(page, 'account');
    await page.click('#web-settings');
    await settled(page);
    same(await calls(page, 'open'), [{ place: 'portal' }, { place: 'web-settings' }], 'the places');
    // The state cell of the button's row.
    const beside = (id) => page.$eval(`#${id}`, (b) => {
      const el = b.closest('.row').querySelector(':scope > .rs');
      return [el.textContent, el.className];
    });
    for (const [screen, id, refusal] of [['account', 'web-settings', 'web-settings is not somewhere this app opens yet'],
      ['pass', 'token-portal', 'the system opener could not open https://portal.tessari.example/claim']]) {
      await show(page, screen);
      await answer(page, 'open', { reject: refusal });
      await page.click(`#${id}`);
      await settled(page);
      same(await beside(id), [refusal, 'rs bad'], `${id}: the refusal beside the button`);
      same(await page.$eval('#problems', (el) => [el.textContent, el.hidden]),
        ['Add a bucket: the endpoint, its name and a key pair.', false], `${id}: the problems line as it was`);
      await answer(page, 'open', null);
      await page.click(`#${id}`);
      await settled(page);
      same(await beside(id), ['', 'rs'], `${id}: gone once the place opens`);
    }
    await page.done();
  });

  await check('typed text on the three screens survives the 5000 ms refresh', async () => {
    const page = await openPage(fixture('running'));
    await show(page, 'account');
    await type(page, 'new-name', 'friend');
    await type(page, 'owner-discord', '11112222333344445');
    await blur(page);
    await show(page, 'discord');
    await type(page, 'guild', '555566667777888899');
    await blur(page);
    await show(page, 'pass');
    await type(page, 'token', TOKEN.slice(0, 10));
    await blur(page);
    for (let i = 0; i < 3; i += 1) await repaint(page);
    same([await value(page, 'new-name'), await value(page, 'owner-discord'), await value(page, 'guild'),
      await value(page, 'token')], ['friend', '11112222333344445', '555566667777888899', TOKEN.slice(0, 10)],
    'nothing typed is overwritten');
    await page.done();
  });
}

// ---- Screenshots of the three screens in their main states, light and dark.

function mainStates() {
  const fresh = fixture('fresh');
  const waiting = fixture('running');
  Object.assign(waiting, { name: '', host: '' });
  waiting.route.account = false;
  waiting.token = { set: true, length: 40, attach: 'waiting' };
  waiting.discord.accounts = [];
  const made = fixture('running');
  made.storage.registration = 'role';
  made.storage.registration_role = '123456789012345678';
  Object.assign(made.discord, {
    guild_id: '123456789012345678', accounts: ['owner', 'friend'], account: 'owner', state: 'linked · just me',
    state_kind: 'linked_just_me', just_me: true, bound: 'bound', owner_id: '98765432109876543', owner_kind: 'linked',
    linked_accounts: ['owner'], upload_form: true,
  });
  const refused = fixture('running');
  refused.token.attach = 'refused';
  Object.assign(refused.discord, {
    guild_id: '123456789012345678', accounts: ['owner', 'friend'], account: 'friend', state: 'refused',
    state_kind: 'refused', just_me: true, owner_said: REFUSED.user, owner_refused: true, owner_kind: 'refused',
  });
  return { fresh, waiting, made, refused };
}

async function screenshots() {
  const out = outDir('accounts-page');
  const states = mainStates();
  const shots = [
    ['pass', 'fresh'], ['pass', 'waiting'], ['pass', 'made'], ['pass', 'refused'],
    ['account', 'fresh'], ['account', 'waiting'], ['account', 'made'], ['account', 'refused'],
    ['discord', 'fresh'], ['discord', 'made'], ['discord', 'refused'],
  ];
  for (const scheme of ['light', 'dark']) {
    for (const [screen, name] of shots) {
      const page = await openPage(states[name], { scheme });
      await show(page, screen);
      await blur(page);
      await screenshot(page, path.join(out, `${screen}-${name}-${scheme}.png`), { fullPage: true });
      await page.done();
    }
    // The Auto URL just made, and a token being typed.
    const page = await openPage(states.made, { scheme });
    await show(page, 'discord');
    await answer(page, 'make_auto_url', { value: 'https://mybox.tessari.example/auto#t=tkn_0123456789abcdef' });
    await page.click('#auto-make');
    await settled(page);
    await blur(page);
    await screenshot(page, path.join(out, `discord-auto-url-${scheme}.png`), { fullPage: true });
    await show(page, 'pass');
    await type(page, 'token', TOKEN);
    await waitFor(page, () => document.getElementById('token-field').classList.contains('shaped'), 'the tick');
    await screenshot(page, path.join(out, `token-typed-${scheme}.png`), { fullPage: true });
    await page.done();
  }
  const narrow = await openPage(states.made, { scheme: 'light', width: 560 });
  for (const screen of ['pass', 'account', 'discord']) {
    await show(narrow, screen);
    await screenshot(narrow, path.join(out, `${screen}-narrow.png`), { fullPage: true });
  }
  await narrow.done();
}

await withPreview(puppeteer, async (open) => {
  openPage = open;
  await passScreen();
  await accountScreen();
  await discordScreen();
  await shared();
  await check('screenshots in out/accounts-page/', screenshots);
});
t.finish();
