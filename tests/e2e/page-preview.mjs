#!/usr/bin/env node
// The settings page in headless Chromium, without the program: ui/ served on 127.0.0.1 under the
// program's content security policy, a stand-in bridge answering from fixtures, the page's timers
// on a fake clock; screenshots in out/page-preview/.
//
// Usage: node page-preview.mjs   (CHROMIUM=/path/to/chromium to use another browser)
// Exit code 0 only when every check passed; 77 when puppeteer-core or Chromium is missing (1
// under CI=true).

import path from 'node:path';

import {
  advance, answer, calls, expect, Failure, fixture, folderHome, loadPuppeteer, outDir, release, repaint, Runner, same, screenshot,
  setHost, settled, setupFacts, staged, STORE_LONG, STORE_SHORT, until, waitFor, withPreview,
} from './lib/harness.mjs';

const puppeteer = await loadPuppeteer();

// The page's timings.
const REFRESH_MS = 5000;
const CONFIRM_MS = 5000;

// From now on the page keeps in window.__written the ids of the elements written (or of the
// nearest element with an id around them).
const watchWrites = (page) => page.evaluate(() => {
  window.__written = new Set();
  new MutationObserver((records) => {
    for (const r of records) {
      const el = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
      window.__written.add(el.closest('[id]').id);
    }
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
});

const t = new Runner();
const check = (name, body) => t.check(name, body);

let openPage;

// ---- Helpers over the page.

const cell = (page, id) =>
  page.$eval(`#${id}`, (el) => ({ text: el.textContent, cls: el.className }));
const visible = (page, sel) =>
  page.$eval(sel, (el) => !el.hidden && el.getClientRects().length > 0);
// Restore asks twice: two presses within 5 s.
async function pressRestore(page) {
  await page.click('#restore');
  await page.click('#restore');
}

async function showSettings(page) {
  await page.click('.tab[data-screen="settings"]');
}

// ---- Storage state answers.

const storageFirstRun = () => fixture('fresh');

// A bucket home of `provider` with both keys stored.
function storageBucketHome(provider) {
  const s = fixture('running');
  Object.assign(s.storage, { provider, endpoint: 'https://s3.example', bucket: 'my-clips', keys_set: true,
    check: { verdict: 'ok', good: true, message: 's3: my-clips answered' } });
  Object.assign(s.storage.live, { provider, label: STORE_SHORT[provider], bucket: 'my-clips', keys_set: true,
    free: '', clips: 1204, size: '88 GB', checked_ago: 'checked 12 s ago', verdict: 'reachable', good: true,
    change: '' });
  return s;
}

const storageSetup = (s, provider, word, more = {}) => {
  s.storage.setup = { provider, state: word, working: false, ...setupFacts(word), said: '', deleted: false,
    unanswered: false, ...more };
  return s;
};

const storageCap = (s) => {
  Object.assign(s.storage.cap, { bytes: 100e9, gb: 100, used_bytes: 88e9, used: '88 GB', cap: '100 GB', pct: 88 });
  return s;
};

// A folder home moving to a B2 bucket; `move` says how far, `picked` changes the picked card.
function storageToB2(move = {}, picked = {}) {
  const s = folderHome();
  s.storage.picked = { provider: 'b2', label: STORE_LONG.b2, to: STORE_SHORT.b2,
    endpoint: 'https://s3.eu-central-003.backblazeb2.com', bucket: 'far-clips', key_prefix: '',
    force_path_style: false, folder: '', keys_set: true, check: 'writable', kind: 'writable', good: true, free: '',
    needed: '', said: '', ...picked };
  Object.assign(s.storage.move, staged({ plan_clips: 3, plan_size: '1.20 GB', ...move }));
  return s;
}

const STORAGE_COPYING = { stage: 'copying', busy: true, clips_done: 1, clips_total: 3, bytes_done: 504000000,
  bytes_total: 1200000000, done_size: '0.50 GB', total_size: '1.20 GB', pct: 42 };
const STORAGE_COPIED = { ...STORAGE_COPYING, stage: 'copied', busy: false, clips_done: 3, bytes_done: 1200000000,
  done_size: '1.20 GB', pct: 100 };

// A bucket home after a move from this PC.
function storageAfterMove() {
  const s = storageBucketHome('b2');
  Object.assign(s.storage.move, { stage: 'switched', kind: 'switched', last_move: '2 days ago', old_store: 'This PC',
    old_clips: 27 });
  return s;
}

// ---- The checks.

async function run() {
  await check('loads under the policy, waits for a late bridge, paints the chip and fonts', async () => {
    const page = await openPage(fixture('fresh'), { delay: 600, start: false });
    await advance(page, 599);
    same(await cell(page, 'chip'), { text: 'starting', cls: 'chip mono' }, 'the chip before the bridge');
    same(await calls(page, 'ui_state'), [], 'no state asked for before the bridge');
    await page.click('.tab[data-screen="settings"]');
    same(await visible(page, '#screen-settings'), true, 'the tabs work before the bridge');
    await page.click('#start');
    same(await cell(page, 'run-state'), { text: 'the host bridge is not ready', cls: 'rs bad' },
      'a command before the bridge is refused');
    await page.click('.tab[data-screen="storage"]');
    await advance(page, 1);
    await waitFor(page, () => document.getElementById('chip').textContent !== 'starting', 'the first paint');
    await settled(page);
    same(await cell(page, 'chip'), { text: 'Not set up · 1 Storage → 2 Account', cls: 'chip mono' },
      'a route chip is neutral even when the tray says stopped');
    same(await page.evaluate(() => document.querySelectorAll('[style]').length), 0, 'inline styles');
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '')).sort();
    });
    same(fonts, ['Spline Sans', 'Spline Sans Mono'], 'loaded fonts');
    same(await visible(page, '#screen-storage'), true, 'storage shown at load');
    same(await page.$$eval('section.screen', (s) => s.filter((x) => !x.hidden).map((x) => x.id)),
      ['screen-storage'], 'only storage at load');
    await page.done();
  });

  await check('a bridge that arrives without its event is found by the 50 ms poll', async () => {
    const page = await openPage(fixture('running'), { delay: 620, silent: true, start: false });
    await advance(page, 620);
    await advance(page, 29);
    same(await calls(page, 'ui_state'), [], 'not found before the next poll');
    await advance(page, 1);
    await settled(page, 'ui_state', 1);
    same(await cell(page, 'chip'), { text: 'Tessari · online at mybox.tessari.example', cls: 'chip mono running' }, 'painted');
    await page.done();
  });

  await check('an inline script or style in the page would be refused by the policy', async () => {
    const page = await openPage(fixture('fresh'));
    const out = await page.evaluate(async () => {
      const s = document.createElement('script');
      s.textContent = 'window.__ran = true';
      document.body.appendChild(s);
      const st = document.createElement('style');
      st.textContent = 'body { display: none }';
      document.head.appendChild(st);
      return { ran: window.__ran === true, shown: getComputedStyle(document.body).display !== 'none' };
    });
    same(out, { ran: false, shown: true }, 'inline script and style under the policy');
    await waitFor(page, () => window.__csp.length >= 2, 'the two refusals');
    same(await page.evaluate(() => window.__csp.splice(0).map((v) => v.split(' ')[0]).sort()),
      ['script-src-elem', 'style-src-elem'], 'what the policy refused');
    const refusals = () => page.trouble.filter((line) => /Content Security Policy/.test(line));
    await until(() => refusals().length >= 2, 10000, 10);
    const refused = refusals();
    same(refused.length, 2, 'refusals in the console');
    page.trouble.splice(0, page.trouble.length, ...page.trouble.filter((t) => !refused.includes(t)));
    await page.done();
  });

  await check('the chip takes the tray word, "moving", or stays neutral on the route', async () => {
    const page = await openPage(fixture('running'));
    const cases = [
      [{ shown: false, line: 'Tessari · online', state: 'running', moving: false }, 'chip mono running'],
      [{ shown: false, line: 'Tessari · offline', state: 'offline', moving: false }, 'chip mono offline'],
      [{ shown: false, line: 'Moving 40 %', state: 'running', moving: true }, 'chip mono moving'],
      [{ shown: false, line: 'Token refused', state: 'refused', moving: false }, 'chip mono refused'],
      [{ shown: true, line: 'Not set up · 1 Storage ✓ → 2 Account', state: 'refused', moving: false }, 'chip mono'],
      [{ shown: false, line: 'odd', state: 'x y <b>', moving: false }, 'chip mono'],
    ];
    for (const [c, cls] of cases) {
      await setHost(page, 's.route.shown = a.shown; s.route.line = a.line; s.tray.state = a.state; s.tray.moving = a.moving;', c);
      await repaint(page);
      same(await cell(page, 'chip'), { text: c.line, cls }, `chip for ${JSON.stringify(c)}`);
    }
    await page.done();
  });

  await check('problems: one line each, hidden when none, host markup shown as text', async () => {
    const page = await openPage(fixture('running'));
    same(await visible(page, '#problems'), false, 'hidden with no problems');
    const hostile = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
    await setHost(page, 's.problems = a; s.update.said = a[2]; s.host = a[2]; s.route.line = a[2];',
      ['first', 'second', hostile]);
    await repaint(page);
    await showSettings(page);
    const p = await page.$eval('#problems', (el) => ({
      text: el.textContent, lines: el.innerText.split('\n'), tags: el.querySelectorAll('*').length,
    }));
    same(p, { text: `first\nsecond\n${hostile}`, lines: ['first', 'second', hostile], tags: 0 }, 'problems line');
    same(await page.$eval('#update-said', (el) => [el.textContent, el.children.length]), [hostile, 0], 'update said');
    same(await page.$eval('#host-state', (el) => [el.textContent, el.children.length]), [hostile, 0], 'host cell');
    same(await page.$eval('#chip', (el) => [el.textContent, el.children.length]), [hostile, 0], 'chip');
    same(await page.$eval('#drop-watch-state', (el) => [el.textContent, el.children.length]),
      [`clips go to ${hostile}`, 0], 'drop cell');
    same(await page.evaluate(() => window.__pwned === undefined && document.querySelectorAll('img').length), 0,
      'no element was made from host text');
    await setHost(page, 's.problems = [];');
    await repaint(page);
    same(await visible(page, '#problems'), false, 'hidden again');
    await page.done();
  });

  await check('the Settings screen paints the state answer', async () => {
    const page = await openPage(fixture('running'));
    await showSettings(page);
    const read = () =>
      page.evaluate(() => {
        const c = (id) => {
          const el = document.getElementById(id);
          const kind = el.className.split(' ').filter((k) => !['rs', 'mono'].includes(k)).join(' ');
          return kind === '' ? el.textContent : `${el.textContent} [${kind}]`;
        };
        const b = (id) => document.getElementById(id);
        return {
          host: c('host-state'), run: c('run-state'), drop: c('drop-watch-state'), update: c('update-state'),
          said: b('update-said').textContent, versions: b('versions').textContent,
          dropFolder: b('drop-folder').textContent, logFolder: b('log-folder').textContent,
          start: b('start').disabled, stop: b('stop').disabled, restore: b('restore').disabled,
          check: b('check-update').disabled, install: !b('apply-update').hidden,
          boxes: ['updates', 'auto-apply', 'keep-awake', 'open-hidden', 'drop-watch'].map((i) => b(i).checked),
          applyOff: b('auto-apply').disabled,
        };
      });
    same(await read(), {
      host: 'mybox.tessari.example', run: 'running [ok]', drop: 'clips go to mybox.tessari.example [ok]',
      update: 'checked 12 min ago', said: '', versions: 'Tessari 0.9.19 · server v2026.10.28',
      dropFolder: '/home/owner/Videos/tessari', logFolder: '/home/owner/.local/share/Tessari/logs',
      start: true, stop: false, restore: false, check: false, install: false,
      boxes: [true, false, true, false, true], applyOff: false,
    }, 'a running box');

    const cases = [
      ['no name, watched with an owner', 's.host = ""; s.running = false;',
        { host: 'no address yet', run: 'stopped', drop: 'on [ok]', start: false, stop: true }],
      ['watched without an owner', 's.settings.drop_owner = "";', { drop: 'needs an account first [warn]' }],
      ['not watched', 's.settings.drop_watch = false;', { drop: '' }],
      ['a bucket without keys', 's.storage.provider = "r2"; s.storage.bucket = "clips"; s.storage.keys_set = false;',
        { restore: true }],
      ['a bucket with keys', 's.storage.keys_set = true;', { restore: false }],
      ['a folder store without its folder', 's.storage.provider = "local"; s.storage.live.bucket = "";',
        { restore: true }],
      ['an update being installed', 's.update.stage = "applying"; s.update.kind = "applying";', { update: 'applying [warn]', check: true }],
      ['a verified update', 's.update.stage = "ready"; s.update.kind = "ready"; s.update.said = "0.9.20 is ready"; s.update.installable = true;',
        { update: 'ready [ok]', said: '0.9.20 is ready', check: false, install: true }],
      ['a check', 's.update.stage = "Checking…"; s.update.kind = "checking"; s.update.installable = false;',
        { update: 'Checking… [warn]', install: false }],
      ['a failed update', 's.update.stage = "failed"; s.update.kind = "failed"; s.update.said = "the signature does not match";',
        { update: 'failed [bad]', said: 'the signature does not match' }],
      ['up to date', 's.update.stage = "up to date"; s.update.kind = "up_to_date"; s.update.said = "checked just now";',
        { update: 'up to date [ok]' }],
      // The host's kind decides the colour and Check now, whatever its words say.
      ['a check in other words', 's.update.stage = "looking for updates"; s.update.kind = "checking";',
        { update: 'looking for updates [warn]', check: false }],
      ['an install in other words', 's.update.stage = "installing 0.9.20"; s.update.kind = "applying";',
        { update: 'installing 0.9.20 [warn]', check: true }],
      ['"up to date" long after the check', 's.update.stage = "up to date"; s.update.kind = "checked";',
        { update: 'up to date', check: false }],
      ['a verified update in other words', 's.update.stage = "0.9.20 verified"; s.update.kind = "ready";',
        { update: '0.9.20 verified [ok]' }],
      ['a failure in other words', 's.update.stage = "did not work"; s.update.kind = "failed";',
        { update: 'did not work [bad]' }],
      ['updates off keeps Apply ticked but disabled',
        's.settings.updates_enabled = false; s.settings.apply_automatically = true;',
        { check: true, applyOff: true, boxes: [false, true, true, false, false] }],
      ['no update key', 's.settings.updates_enabled = true; s.update.available = false; s.update.stage = "quiet"; s.update.kind = "quiet";',
        { update: 'off', said: 'this build carries no update key', check: true, applyOff: false }],
    ];
    for (const [name, change, wanted] of cases) {
      await setHost(page, change);
      await repaint(page);
      const got = await read();
      const part = Object.fromEntries(Object.keys(wanted).map((k) => [k, got[k]]));
      same(part, wanted, name);
    }
    await page.done();
  });

  await check('a state cell keeps its own classes: host-state and discord-state mono, the cap reading unwrapped',
    async () => {
      const s = folderHome();
      Object.assign(s.storage.cap, { bytes: 500000000000, used: '3.4 GB', cap: '500 GB', pct: 1, saved: false });
      Object.assign(s.discord, { state: 'linked', state_kind: 'linked' });
      const page = await openPage(s);
      const read = () => page.evaluate(() => Object.fromEntries(['host-state', 'discord-state', 'cap-state'].map((id) => {
        const el = document.getElementById(id);
        return [id, [el.className, getComputedStyle(el).fontFamily.split(',')[0]]];
      })));
      const mono = '"Spline Sans Mono"';
      same(await read(page), {
        'host-state': ['rs mono', mono], 'discord-state': ['rs mono ok', mono], 'cap-state': ['rs nowrap', mono],
      }, 'painted');
      await setHost(page, 's.discord.state = "refused"; s.discord.state_kind = "refused"; s.storage.cap.saved = true;');
      await repaint(page);
      same(await read(page), {
        'host-state': ['rs mono', mono], 'discord-state': ['rs mono bad', mono], 'cap-state': ['rs nowrap ok', mono],
      }, 'another kind');
      await page.done();
    });

  await check('typed text survives repaints; a focused field is left alone', async () => {
    const page = await openPage(fixture('running'));
    await showSettings(page);
    await page.evaluate(() => {
      for (const id of ['probe', 'probe-focus', 'probe-empty']) {
        const i = document.createElement('input');
        i.type = 'text';
        i.id = id;
        document.getElementById('screen-settings').prepend(i);
      }
    });
    const value = (id) => page.$eval(`#${id}`, (el) => el.value);
    const fillIt = (id, v) => page.evaluate((i, x) => fill(i, x), id, v);

    await fillIt('probe', 'saved one');
    same(await value('probe'), 'saved one', 'first paint writes');
    await page.click('#probe', { clickCount: 3 });
    await page.keyboard.type('typed by hand');
    await page.evaluate(() => document.activeElement.blur());
    for (const v of ['saved two', '', 'saved three']) {
      await fillIt('probe', v);
      await repaint(page);
    }
    same(await value('probe'), 'typed by hand', 'typing survives repaints, also an empty value');

    await pressRestore(page);
    await waitFor(page, () => document.getElementById('restore-state').textContent === 'restored', 'restored');
    await fillIt('probe', 'saved four');
    same(await value('probe'), 'saved four', 'after a successful command the saved value shows');

    await fillIt('probe-focus', 'a');
    await page.focus('#probe-focus');
    await fillIt('probe-focus', 'b');
    same(await value('probe-focus'), 'a', 'a focused field is not written');
    await page.evaluate(() => document.activeElement.blur());
    await fillIt('probe-focus', 'c');
    same(await value('probe-focus'), 'c', 'written again once the focus left');

    await page.type('#probe-empty', 'mine');
    await page.evaluate(() => document.activeElement.blur());
    await fillIt('probe-empty', '');
    await fillIt('probe-empty', '');
    same(await value('probe-empty'), 'mine', 'an empty value never blanks typed text');
    await page.done();
  });

  await check('a box a person changed is kept until a command succeeds; the failed save says nothing', async () => {
    const page = await openPage(fixture('running'));
    await showSettings(page);
    await answer(page, 'save_settings', { reject: 'could not write config.json: No space left on device (os error 28)' });
    await page.click('#keep-awake');
    await waitFor(page, () => window.__fake.calls.some((c) => c.name === 'save_settings'), 'the save');
    await repaint(page);
    await repaint(page);
    same(await page.$eval('#keep-awake', (el) => el.checked), false, 'the changed box after repaints');
    const said = await page.$$eval('#screen-settings .rs', (cells) =>
      cells.filter((c) => /os error|bad/.test(c.textContent + ' ' + c.className)).length);
    same(said, 0, 'state cells after a failed save');
    await answer(page, 'save_settings', null);
    await pressRestore(page);
    await waitFor(page, () => document.getElementById('restore-state').textContent === 'restored', 'restored');
    same(await page.$eval('#keep-awake', (el) => el.checked), true, 'the saved state after a command succeeded');
    await page.done();
  });

  await check('the four switches send all four named booleans', async () => {
    const page = await openPage(fixture('running'));
    await showSettings(page);
    const steps = [
      ['keep-awake', { updatesEnabled: true, applyAutomatically: false, keepAwake: false, openHidden: false }],
      ['open-hidden', { updatesEnabled: true, applyAutomatically: false, keepAwake: false, openHidden: true }],
      ['auto-apply', { updatesEnabled: true, applyAutomatically: true, keepAwake: false, openHidden: true }],
      ['updates', { updatesEnabled: false, applyAutomatically: true, keepAwake: false, openHidden: true }],
    ];
    for (const [i, [id, args]] of steps.entries()) {
      await page.click(`#${id}`);
      await waitFor(page, (n) => window.__fake.calls.filter((c) => c.name === 'save_settings').length > n,
        `save ${id}`, i);
      const sent = await calls(page, 'save_settings');
      same(sent[i], args, `save_settings after ${id}`);
    }
    await settled(page, 'save_settings', steps.length);
    same(await page.$eval('#auto-apply', (el) => [el.disabled, el.checked]), [true, true],
      'Apply disabled but ticked once the saved Check is off');
    same(await page.$$eval('#screen-settings .rs', (c) => c.filter((x) => x.textContent === 'done').length), 0,
      'no word for the switches');
    await page.done();
  });

  await check('a command shows its working word, then the success word or the red error', async () => {
    const page = await openPage(fixture('fresh'));
    await showSettings(page);
    await setHost(page, 's.storage.provider = "local"; s.storage.live.bucket = "/srv/clips";');
    await repaint(page);

    // Restore replaces the database: one press only asks, and 5 s later the question is gone.
    await page.click('#restore');
    same(await cell(page, 'restore-state'), { text: 'click again to confirm', cls: 'rs bad' }, 'Restore asks');
    await repaint(page);
    same(await cell(page, 'restore-state'), { text: 'click again to confirm', cls: 'rs bad' }, 'over a paint');
    await advance(page, 4999);
    same(await cell(page, 'restore-state'), { text: 'click again to confirm', cls: 'rs bad' }, 'at 4999 ms');
    await advance(page, 1);
    same(await cell(page, 'restore-state'), { text: '', cls: 'rs' }, 'after 5000 ms');
    same(await calls(page, 'restore_from_store'), [], 'one press sends nothing');
    // A press after the time ran out asks again; the second press within 5 s restores.
    await answer(page, 'restore_from_store', { hold: true });
    await page.click('#restore');
    same(await calls(page, 'restore_from_store'), [], 'a late second press only asks again');
    await advance(page, 4000);
    await page.click('#restore');
    same(await cell(page, 'restore-state'), { text: 'restoring', cls: 'rs warn' }, 'Restore working');
    same(await calls(page, 'restore_from_store'), [{}], 'the second press within 5 s restores');
    await repaint(page);
    await release(page, 'restore_from_store');
    await waitFor(page, () => document.getElementById('restore-state').className !== 'rs warn', 'Restore answer');
    same(await cell(page, 'restore-state'), { text: 'restored', cls: 'rs ok' }, 'Restore done');
    await advance(page, 5000);
    same(await cell(page, 'restore-state'), { text: 'restored', cls: 'rs ok' }, 'the old timer takes nothing back');
    await answer(page, 'restore_from_store', { reject: 'there is no snapshot in the store' });
    await pressRestore(page);
    await waitFor(page, () => document.getElementById('restore-state').className === 'rs bad', 'Restore refusal');
    same(await cell(page, 'restore-state'), { text: 'there is no snapshot in the store', cls: 'rs bad' },
      'Restore refused');
    // The refusal stays until the owner acts there again.
    await repaint(page);
    await advance(page, 5000);
    same(await cell(page, 'restore-state'), { text: 'there is no snapshot in the store', cls: 'rs bad' },
      'the refusal after a paint and 5 s');

    await answer(page, 'start', { hold: true });
    await page.click('#start');
    same(await cell(page, 'run-state'), { text: 'starting', cls: 'rs warn' }, 'Start working');
    await release(page, 'start');
    await waitFor(page, () => document.getElementById('run-state').className !== 'rs warn', 'Start answer');
    same(await cell(page, 'run-state'), { text: 'running', cls: 'rs ok' }, 'the paint\'s word after Start');
    same(await page.$eval('#start', (b) => b.disabled), true, 'Start disabled while running');
    await answer(page, 'start', null);
    await page.evaluate(() => attempt('run-state', 'starting', () => window.tessari.invoke('start')));
    same(await cell(page, 'run-state'), { text: 'running', cls: 'rs ok' },
      'a cell the paint wrote keeps the paint\'s word, not "done"');
    await page.evaluate(() => attempt('restore-state', '', () => window.tessari.invoke('ui_state')));
    same(await cell(page, 'restore-state'), { text: 'done', cls: 'rs ok' }, '"done" without a word of its own');
    await answer(page, 'stop', { reject: 'not allowed' });
    await page.click('#stop');
    await waitFor(page, () => document.getElementById('run-state').className === 'rs bad', 'Stop refusal');
    same(await cell(page, 'run-state'), { text: 'not allowed', cls: 'rs bad' }, 'Stop refused');

    await answer(page, 'set_drop_watch', { hold: true });
    await page.click('#drop-watch');
    same(await cell(page, 'drop-watch-state'), { text: 'saving', cls: 'rs warn' }, 'Watch working');
    same((await calls(page, 'set_drop_watch'))[0], { on: true }, 'set_drop_watch args');
    await release(page, 'set_drop_watch');
    await waitFor(page, () => document.getElementById('drop-watch-state').textContent !== 'saving', 'Watch answer');
    same(await cell(page, 'drop-watch-state'), { text: 'needs an account first', cls: 'rs warn' },
      'the paint\'s word after Watch, never "done"');
    await answer(page, 'set_drop_watch', { reject: { message: 'the folder is gone' } });
    await page.click('#drop-watch');
    await waitFor(page, () => document.getElementById('drop-watch-state').className === 'rs bad', 'Watch refusal');
    same(await cell(page, 'drop-watch-state'), { text: 'the folder is gone', cls: 'rs bad' }, 'an error object');
    await page.done();
  });

  await check('Check now: "Checking…" at once, then the host\'s word or the red refusal', async () => {
    const page = await openPage(fixture('running'));
    await showSettings(page);
    await answer(page, 'check_update', { hold: true });
    await page.click('#check-update');
    same(await cell(page, 'update-state'), { text: 'Checking…', cls: 'rs warn' }, 'at once');
    await setHost(page, 's.update.stage = "up to date"; s.update.kind = "up_to_date"; s.update.said = "checked just now";');
    await release(page, 'check_update');
    await waitFor(page, () => document.getElementById('update-state').textContent !== 'Checking…', 'the answer');
    same(await cell(page, 'update-state'), { text: 'up to date', cls: 'rs ok' }, 'the host\'s stage');
    same(await page.$eval('#update-said', (el) => el.textContent), 'checked just now', 'the host\'s sentence');
    await answer(page, 'check_update', { reject: 'the update service did not answer' });
    await page.click('#check-update');
    await waitFor(page, () => document.getElementById('update-state').className === 'rs bad', 'the refusal');
    same(await cell(page, 'update-state'), { text: 'the update service did not answer', cls: 'rs bad' }, 'refused');
    await page.done();
  });

  await check('Install now acts only on a second press', async () => {
    const state = fixture('running');
    Object.assign(state.update, { stage: 'ready', kind: 'ready', said: '0.9.20 is ready', installable: true, version: '0.9.20' });
    const page = await openPage(state);
    await showSettings(page);
    await page.click('#apply-update');
    same(await page.$eval('#apply-update', (b) => b.textContent), 'Install now — your server stops for a minute',
      'armed words');
    await repaint(page);
    same((await calls(page, 'apply_update')).length, 0, 'nothing sent on the first press');
    same(await page.$eval('#apply-update', (b) => b.textContent), 'Install now — your server stops for a minute',
      'a repaint keeps the armed words');
    await advance(page, CONFIRM_MS);
    same(await page.$eval('#apply-update', (b) => b.textContent), 'Install now', 'the words back after 5 s');
    await page.click('#apply-update');
    same((await calls(page, 'apply_update')).length, 0, 'a press after the time arms again');
    await answer(page, 'apply_update', { hold: true });
    await page.click('#apply-update');
    same((await calls(page, 'apply_update')).length, 1, 'sent on the second press');
    same(await page.$eval('#apply-update', (b) => b.textContent), 'Install now', 'words back');
    same(await cell(page, 'update-state'), { text: 'installing', cls: 'rs warn' }, 'working word');
    await setHost(page, 's.update.stage = "applying"; s.update.kind = "applying"; s.update.installable = false;');
    await release(page, 'apply_update');
    await waitFor(page, () => document.getElementById('update-state').textContent !== 'installing', 'the answer');
    same(await cell(page, 'update-state'), { text: 'applying', cls: 'rs warn' }, 'the paint\'s word');
    await page.done();
  });

  await check('Quit asks twice within 5000 ms; the page refreshes every 5000 ms', async () => {
    const page = await openPage(fixture('running'));
    await showSettings(page);
    same(await cell(page, 'quit-state'), { text: 'your address goes offline', cls: 'rs' }, 'at load');
    const reads = async () => (await calls(page, 'ui_state')).length;
    const readsBefore = await reads();
    // The page started, and armed its refresh, when the bridge came; Quit is pressed at that time.
    await page.click('#quit');
    same(await cell(page, 'quit-state'), { text: 'click again to confirm', cls: 'rs bad' }, 'armed');
    await advance(page, CONFIRM_MS - 1);
    same(await cell(page, 'quit-state'), { text: 'click again to confirm', cls: 'rs bad' }, 'armed until 5 s');
    same(await reads(), readsBefore, 'no refresh before 5 s');
    await advance(page, 1);
    await settled(page, 'ui_state', readsBefore + 1);
    same(await cell(page, 'quit-state'), { text: 'your address goes offline', cls: 'rs' }, 'disarmed after 5 s');
    same(await reads(), readsBefore + 1, 'the timer refreshed the state at 5 s');
    await advance(page, REFRESH_MS);
    await settled(page, 'ui_state', readsBefore + 2);
    same(await reads(), readsBefore + 2, 'and again 5 s later');
    await page.click('#quit');
    same((await calls(page, 'quit')).length, 0, 'a press after the time arms again');
    same(await cell(page, 'quit-state'), { text: 'click again to confirm', cls: 'rs bad' }, 'armed again');
    await page.click('#quit');
    same(await calls(page, 'quit'), [{}], 'quit sent on the second press');
    same(await cell(page, 'quit-state'), { text: 'stopping', cls: 'rs warn' }, 'stopping');
    await page.done();
  });

  await check('an unchanged answer writes nothing; a changed one, or one after a person acted, is painted', async () => {
    const page = await openPage(fixture('running'));
    await page.click('.tab[data-screen="discord"]');
    await watchWrites(page);
    // What `step` wrote to the page (by the id of the element written or the one it is in), once
    // its answers have been painted.
    const writes = async (step) => {
      await page.evaluate(() => window.__written.clear());
      await step();
      return page.evaluate(() => [...window.__written].sort());
    };
    const timer = async () => {
      const before = (await calls(page, 'ui_state')).length;
      await advance(page, REFRESH_MS);
      await settled(page, 'ui_state', before + 1);
    };
    // The click on the tab was a person's act: the next refresh paints, and of every screen writes
    // only the chip written behind the page's back; the one after it, with the same answer, paints
    // nothing.
    const scribble = () => page.evaluate(() => {
      document.getElementById('chip').textContent = 'scribbled';
    });
    const chip = () => page.$eval('#chip', (el) => el.textContent);
    await scribble();
    same(await writes(timer), ['chip'], 'the first refresh after the click');
    same(await chip(), 'Tessari · online at mybox.tessari.example', 'the chip put back');
    await scribble();
    same(await writes(timer), [], 'the refresh with the same answer');
    same(await chip(), 'scribbled', 'the same answer is not painted');
    same(await writes(() => repaint(page)), [], 'the host\'s change event with the same answer');

    // A changed answer writes what changed and nothing else.
    await setHost(page, 's.route.line = "Tessari · offline"; s.tray.state = "offline";');
    same(await writes(timer), ['chip'], 'what the changed answer wrote');
    same(await cell(page, 'chip'), { text: 'Tessari · offline', cls: 'chip mono offline' }, 'the new chip');
    same(await writes(timer), [], 'then the same answer again');

    // A field a person is in is not written; once left, the same answer fills it.
    await page.focus('#guild');
    await setHost(page, 's.discord.guild_id = "123456789012345678";');
    await repaint(page);
    same(await page.$eval('#guild', (el) => el.value), '', 'the focused field during the paint');
    await page.evaluate(() => document.activeElement.blur());
    await timer();
    same(await page.$eval('#guild', (el) => el.value), '123456789012345678', 'the same answer after the field was left');
    same(await writes(timer), [], 'and nothing after that');
    await page.done();
  });

  await check('the Storage screen: the same answer painted again writes nothing; a changed one only its cells', async () => {
    // Each row: a state answer, what a person does first, and a change whose cells are the only
    // ones written (by the id of the element they are in or under).
    const rows = [
      ['first run', storageFirstRun, null, 's.storage.walks_read = "2026-10-01";', ['walks-read']],
      ['the set-up route a person opened', storageFirstRun, (page) => page.click('#cards .choice[data-card="b2"] .setup-open'),
        's.storage.walks_read = "2026-10-01";', ['walks-read']],
      ['the set-up route at work', () => storageSetup(storageFirstRun(), 'r2', 'making the bucket', { working: true }), null,
        's.storage.setup.state = "making a key";', ['setup-state']],
      ['a finished set-up on its new home', () => storageSetup(storageBucketHome('r2'), 'r2', 'ready', { deleted: true }),
        null, 's.storage.live.checked_ago = "checked 7 s ago";', ['now-checked']],
      ['a live folder', folderHome, null,
        's.storage.live.checked_ago = "checked 2 min ago"; s.storage.live.clips = 28;', ['now-checked', 'now-clips']],
      ['the live folder panel opened by Change', folderHome, (page) => page.click('#change'),
        's.storage.live.free = "411 GB free";', ['live-keys', 'folder-free']],
      ['a bucket with a cap reading', () => storageCap(storageBucketHome('b2')), null,
        's.storage.live.checked_ago = "checked 17 s ago"; s.storage.cap.used = "89 GB"; s.storage.cap.pct = 89;',
        ['now-checked', 'cap-state']],
      ['a picked card checked writable', () => storageToB2(), null,
        's.storage.move.plan_clips = 4; s.storage.move.plan_size = "1.60 GB";', ['move-clips-fact', 'move-go']],
      ['a picked card refused', () => storageToB2({}, { check: 'denied', kind: 'denied', good: false, keys_set: false }), null,
        's.storage.live.checked_ago = "checked 2 min ago";', ['now-checked']],
      ['copying with progress', () => storageToB2(STORAGE_COPYING), null,
        'Object.assign(s.storage.move, { clips_done: 2, done_size: "0.90 GB", pct: 75 });',
        ['move-progress-fact', 'move-progress-state', 'move-rail']],
      ['waiting for a quiet box', () => storageToB2({ ...STORAGE_COPIED, stage: 'waiting', busy: true, said: '1 upload running' }),
        null, 's.storage.move.said = "2 uploads running";', ['switch-progress-fact']],
      ['switching, the links dark', () => storageToB2({ ...STORAGE_COPIED, stage: 'dark', busy: true }), null,
        's.storage.live.checked_ago = "checked 2 min ago";', ['now-checked']],
      ['at rest after a move', storageAfterMove, null, 's.storage.move.last_move = "3 days ago";', ['move-hint']],
    ];
    const wrong = [];
    for (const [name, state, act, change, wrote] of rows) {
      const page = await openPage(state());
      if (act) {
        await act(page);
        await settled(page);
      }
      await watchWrites(page);
      // Written by one refresh of the timer, once painted.
      const written = async () => {
        await page.evaluate(() => window.__written.clear());
        const before = (await calls(page, 'ui_state')).length;
        await advance(page, REFRESH_MS);
        await settled(page, 'ui_state', before + 1);
        return page.evaluate(() => [...window.__written].sort());
      };
      // A click on a line of text is a person's act: the next refresh paints the same answer.
      await page.click('#walks-read');
      const again = await written();
      await setHost(page, change);
      const changed = await written();
      await page.done();
      try {
        same(again, [], `${name}: the same answer painted again`);
        same(changed, [...wrote].sort(), `${name}: what the changed answer wrote`);
      } catch (e) {
        wrong.push(e.message);
      }
    }
    expect(wrong.length === 0, wrong.join('\n     '));
  });

  await check('tabs and "tessari://show" show one screen; other payloads change nothing', async () => {
    const page = await openPage(fixture('running'));
    const shown = () =>
      page.evaluate(() => ({
        screens: [...document.querySelectorAll('section.screen')].filter((s) => !s.hidden).map((s) => s.id),
        tabs: [...document.querySelectorAll('.tab[aria-current="true"]')].map((t) => t.dataset.screen),
      }));
    await page.evaluate(() => window.__fake.emit('tessari://show', 'settings'));
    same(await shown(), { screens: ['screen-settings'], tabs: ['settings'] }, 'show settings');
    for (const payload of ['nope', 42, null, '', { screen: 'capture' }, 'settings x']) {
      await page.evaluate((p) => window.__fake.emit('tessari://show', p), payload);
      same(await shown(), { screens: ['screen-settings'], tabs: ['settings'] }, `payload ${JSON.stringify(payload)}`);
    }
    for (const name of ['pass', 'capture', 'account', 'discord', 'storage']) {
      await page.click(`.tab[data-screen="${name}"]`);
      same(await shown(), { screens: [`screen-${name}`], tabs: [name] }, `tab ${name}`);
    }
    await page.done();
  });

  await check('every place button has a state cell beside it, in its row or its set-up step', async () => {
    const page = await openPage(fixture('running'));
    const lonely = await page.$$eval('button[data-place], #live-steps, #card-steps', (list) => list
      .filter((b) => {
        const holder = b.closest('.row, .step');
        return !holder || !holder.querySelector(':scope > .rs');
      })
      .map((b) => b.dataset.place || b.id));
    same(lonely, [], 'buttons without a cell beside them');
    await page.done();
  });

  await check('the open buttons name their place; a refusal shows beside its button, never over the problems', async () => {
    const problem = '8080 is in use by other-server.exe. Close it, then press Start.';
    const state = fixture('running');
    state.problems = [problem];
    const page = await openPage(state);
    await showSettings(page);
    const buttons = await page.$$('#screen-settings button[data-place]');
    for (const b of buttons) await b.click();
    await settled(page, 'open', buttons.length);
    same((await calls(page, 'open')).map((a) => a.place), ['public', 'local', 'portal', 'drop', 'logs'], 'places');
    // The state cell of the button's row, as "text [kind]".
    const beside = (place) => page.$eval(`#screen-settings button[data-place="${place}"]`, (b) => {
      const el = b.closest('.row').querySelector(':scope > .rs');
      const kind = el.className.split(' ').filter((c) => c && !['rs', 'mono'].includes(c)).join(' ');
      return kind ? `${el.textContent} [${kind}]` : el.textContent;
    });
    const problems = () => page.$eval('#problems', (el) => [el.hidden, el.textContent]);
    // Each button: its refusal in red in its own row, the problems line as it was; a place that
    // opens afterwards gives the cell back what the paint wrote there.
    for (const [place, painted] of [['public', 'mybox.tessari.example'], ['local', 'mybox.tessari.example'],
      ['portal', 'mybox.tessari.example'], ['drop', 'clips go to mybox.tessari.example [ok]'], ['logs', '']]) {
      const refusal = `could not open ${place}`;
      await answer(page, 'open', { reject: refusal });
      await page.click(`#screen-settings button[data-place="${place}"]`);
      await settled(page);
      same(await beside(place), `${refusal} [bad]`, `${place}: the refusal beside its button`);
      same(await problems(), [false, problem], `${place}: the problems line keeps the problems`);
      await answer(page, 'open', null);
      await page.click(`#screen-settings button[data-place="${place}"]`);
      await settled(page);
      same(await beside(place), painted, `${place}: gone once the place opens`);
    }

    // A refusal low on a short window is beside the button, in view; it stands over paints,
    // refreshes and a change of the problems, which the problems line shows all along.
    await page.setViewport({ width: 760, height: 420 });
    await answer(page, 'open', { reject: 'no program is set to open logs' });
    await page.evaluate(() => document.querySelector('button[data-place="logs"]').scrollIntoView());
    same(await page.evaluate(() => window.scrollY > 0), true, 'scrolled down to the Log row');
    await page.click('button[data-place="logs"]');
    await settled(page);
    same(await beside('logs'), 'no program is set to open logs [bad]', 'the refusal beside Open');
    const inView = await page.$eval('button[data-place="logs"]', (b) => {
      const r = b.closest('.row').querySelector(':scope > .rs').getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight;
    });
    same(inView, true, 'the refusal is in view');
    await repaint(page);
    await advance(page, 3 * 5000);
    await settled(page);
    same([await beside('logs'), await problems()], ['no program is set to open logs [bad]', [false, problem]],
      'after paints and refreshes');
    await setHost(page, 's.problems = ["the server is not running"];');
    await repaint(page);
    same([await beside('logs'), await problems()],
      ['no program is set to open logs [bad]', [false, 'the server is not running']], 'the problems changed');
    // Other screens show their own state and the problems, never the refusal.
    for (const screen of ['storage', 'account', 'pass', 'discord', 'capture']) {
      await page.click(`.tab[data-screen="${screen}"]`);
      await repaint(page);
      const seen = await page.evaluate(() => document.body.innerText);
      same([seen.includes('no program is set to open logs'), await problems()],
        [false, [false, 'the server is not running']], `the ${screen} screen`);
    }
    await page.done();
  });

  await check('a secret field gets its tick only for the text that was asked about', async () => {
    const page = await openPage(fixture('running'));
    await showSettings(page);
    await page.evaluate(() => {
      const box = document.createElement('span');
      box.className = 'secret';
      box.id = 'probe-field';
      const i = document.createElement('input');
      i.type = 'password';
      i.id = 'probe';
      box.appendChild(i);
      document.getElementById('screen-settings').prepend(box);
      watchShape('probe', 'key');
    });
    const ticked = () => page.$eval('#probe-field', (b) => b.classList.contains('shaped'));
    await page.type('#probe', 'short');
    await settled(page, 'shaped', 'short'.length);
    same(await ticked(), false, 'a short value');
    await page.type('#probe', 'er-key');
    await waitFor(page, () => document.getElementById('probe-field').classList.contains('shaped'), 'the tick');
    same((await calls(page, 'shaped')).at(-1), { field: 'key', value: 'shorter-key' }, 'shaped args');
    await answer(page, 'shaped', { hold: true });
    await page.type('#probe', 'X');
    await page.type('#probe', 'Y');
    await page.evaluate(() => window.__fake.release('shaped', 'stale answer'));
    await settled(page);
    same(await ticked(), true, 'a refused ask for an older text is thrown away');
    await release(page, 'shaped', 'not allowed');
    await waitFor(page, () => !document.getElementById('probe-field').classList.contains('shaped'),
      'no tick after a failed ask for the current text');
    await answer(page, 'shaped', null);
    await page.type('#probe', 'Z');
    await waitFor(page, () => document.getElementById('probe-field').classList.contains('shaped'), 'the tick again');
    await page.evaluate(() => document.getElementById('probe').select());
    await page.keyboard.press('Backspace');
    await waitFor(page, () => document.getElementById('probe').value === '', 'the emptied field');
    await settled(page);
    same(await ticked(), false, 'an emptied field loses its tick');
    await page.type('#probe', 'long enough');
    await waitFor(page, () => document.getElementById('probe-field').classList.contains('shaped'), 'ticked');
    await page.evaluate(() => clearSecret('probe'));
    same(await page.$eval('#probe', (el) => el.value), '', 'cleared');
    same(await ticked(), false, 'a cleared field has no tick');
    await page.done();
  });

  await check('on a Mac the page takes its Mac words and short home paths', async () => {
    const state = fixture('running');
    state.settings.drop_folder = '/Users/ann/Movies/tessari';
    state.settings.log_folder = '/Users/ann/Library/Logs/Tessari';
    const page = await openPage(state, { platform: 'MacIntel' });
    const got = await page.evaluate(() => ({
      mac: document.body.classList.contains('mac'),
      heads: [...document.querySelectorAll('#screen-settings h2')].map((h) => h.textContent),
      sleep: document.getElementById('keep-awake').nextElementSibling.textContent,
      local: document.querySelector('button[data-place="local"]').textContent,
      drop: document.getElementById('drop-folder').textContent,
      log: document.getElementById('log-folder').textContent,
      long: macLong('~/Movies/x'),
    }));
    same(got, {
      mac: true, heads: ['Your address', 'This Mac', 'Updates', 'Quit'], sleep: 'Keep this Mac awake',
      local: 'Open on this Mac', drop: '~/Movies/tessari', log: '~/Library/Logs/Tessari', long: '/Users/ann/Movies/x',
    }, 'Mac page');
    await page.done();
  });
}

// ---- Screenshots for a person to look at.

async function screenshots() {
  const out = outDir('page-preview');
  const state = fixture('running');
  state.problems = ['8080 is in use by other-server.exe. Close it, then press Start.'];
  const shots = [
    ['settings-light', { scheme: 'light' }],
    ['settings-dark', { scheme: 'dark' }],
    ['settings-narrow', { scheme: 'light', width: 560 }],
  ];
  for (const [name, opts] of shots) {
    const page = await openPage(state, opts);
    await showSettings(page);
    await page.evaluate(() => document.activeElement.blur());
    await screenshot(page, path.join(out, `${name}.png`));
    await screenshot(page, path.join(out, `${name}-full.png`), { fullPage: true });
    await page.done();
  }
  const fresh = await openPage(fixture('fresh'), { scheme: 'light' });
  await showSettings(fresh);
  await screenshot(fresh, path.join(out, 'settings-fresh-full.png'), { fullPage: true });
  await fresh.done();

  // What a new owner meets: the refusals that stay, the questions asked twice, the lists that
  // show an account, the Pass token's placeholder, a folder home that can be left.
  const firstAccount = fixture('running');
  Object.assign(firstAccount.discord, { account: '', accounts: ['owner'], state: '', guild_id: '', bound: '' });
  Object.assign(firstAccount.capture, { account: '', tokens: [
    { id: 'T1', name: 'ShareX', scopes: 'upload', created: '', last_used: 'never' },
    { id: 'T1', name: 'ShareX', scopes: 'autofetch', created: '', last_used: 'never' }] });
  const noToken = fixture('fresh');
  const leaving = folderHome();
  Object.assign(leaving.storage, { dir: '/proc/tessari-clips', check: { verdict: 'FAIL', good: false,
    message: 'STORAGE_DIR=/proc/tessari-clips is not writable by this process: No such file or directory (os error 2)' } });
  Object.assign(leaving.storage.live, { bucket: '/proc/tessari-clips', change: '', verdict: 'not writable', good: false,
    free: '',
    clips: 0, size: '' });
  for (const scheme of ['light', 'dark']) {
    const settings = await openPage(state, { scheme });
    await showSettings(settings);
    await answer(settings, 'open', { reject: 'no program is set to open logs' });
    await settings.click('button[data-place="logs"]');
    await settled(settings);
    await settings.click('#restore');
    await settings.evaluate(() => window.scrollTo(0, 0));
    await repaint(settings);
    await screenshot(settings, path.join(out, `settings-asks-${scheme}.png`), { fullPage: true });
    await settings.done();

    const discord = await openPage(firstAccount, { scheme });
    await discord.click('.tab[data-screen="discord"]');
    await screenshot(discord, path.join(out, `discord-first-account-${scheme}.png`), { fullPage: true });
    await discord.click('.tab[data-screen="capture"]');
    await screenshot(discord, path.join(out, `capture-first-account-${scheme}.png`), { fullPage: true });
    await discord.done();

    const pass = await openPage(noToken, { scheme });
    await pass.click('.tab[data-screen="pass"]');
    await screenshot(pass, path.join(out, `pass-placeholder-${scheme}.png`), { fullPage: true });
    await pass.done();

    const storage = await openPage(fixture('fresh'), { scheme });
    await answer(storage, 'check_storage', { reject: 'the bucket is not set yet' });
    await storage.click('#check');
    await waitFor(storage, () => document.getElementById('bucket-state').className.includes('bad'), 'the refusal');
    await advance(storage, 2 * REFRESH_MS);
    await settled(storage);
    await screenshot(storage, path.join(out, `storage-check-refused-${scheme}.png`), { fullPage: true });
    await storage.done();

    const away = await openPage(leaving, { scheme });
    await away.click('#change');
    await screenshot(away, path.join(out, `storage-folder-left-${scheme}.png`), { fullPage: true });
    await away.done();
  }
}

await withPreview(puppeteer, async (open) => {
  openPage = open;
  await run();
  await check('screenshots in out/page-preview/', screenshots);
});
t.finish();
