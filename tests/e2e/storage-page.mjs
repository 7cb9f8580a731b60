#!/usr/bin/env node
// The Storage screen in headless Chromium, without the program: the stand-in bridge answers
// state answers built from the fixtures; each case of the screen's painting is a row of a table
// (state answer → what shows), then the controls and the commands they send. Screenshots in
// out/storage-page/.
//
// Usage: node storage-page.mjs   (CHROMIUM=/path/to/chromium to use another browser)
// Exit code 0 only when every check passed; 77 when puppeteer-core or Chromium is missing (1
// under CI=true).

import path from 'node:path';

import {
  advance, answer, calls, cellWords, DOTS, fieldValue, fixture, loadPuppeteer, outDir, release, repaint, Runner, same,
  screenshot, setHost, setState, settled, STORE_LONG, STORE_SHORT, waitFor, withPreview,
} from './lib/harness.mjs';

const puppeteer = await loadPuppeteer();

const SHORT = STORE_SHORT;
const LONG = STORE_LONG;
const CHANGE = 'move to another folder: not in this server build';

// ---- State answers.

const firstRun = () => fixture('fresh');

// A folder home at /srv/clips, checked a minute ago.
function folderHome() {
  const s = fixture('running');
  Object.assign(s.storage, { provider: 'local', dir: '/srv/clips', keys_set: false,
    check: { verdict: 'ok', good: true, message: 'STORAGE_DIR=/srv/clips writable (probe file created and removed)' } });
  Object.assign(s.storage.live, { provider: 'local', label: 'This PC', bucket: '/srv/clips', keys_set: false,
    free: '412 GB free', clips: 27, size: '3.4 GB', checked_ago: 'checked 1 min ago', verdict: 'writable', good: true,
    change: CHANGE });
  return s;
}

// A bucket home of `provider` with both keys stored.
function bucketHome(provider = 'b2') {
  const s = fixture('running');
  Object.assign(s.storage, { provider, endpoint: 'https://s3.eu-central-003.backblazeb2.com', bucket: 'my-clips',
    region: '', key_prefix: 'box1', force_path_style: provider === 'other', dir: '/home/owner/Videos/tessari',
    keys_set: true, check: { verdict: 'ok', good: true, message: 's3: my-clips answered' } });
  Object.assign(s.storage.live, { provider, label: SHORT[provider], bucket: 'my-clips', keys_set: true, free: '',
    clips: 1204, size: '88 GB', checked_ago: 'checked 12 s ago', verdict: 'reachable', good: true, change: '' });
  return s;
}

const t = new Runner();
const check = (name, body) => t.check(name, body);

let openPage;

// ---- Helpers over the page.

const cell = cellWords;
const value = fieldValue;
const cardSelector = (id) => `#cards .choice[data-card="${id}"]`;

// What the upper half of the screen shows, as a person sees it: hidden parts read as null.
function readScreen() {
  const $ = (id) => document.getElementById(id);
  const shown = (el) => !!el && !el.hidden && el.getClientRects().length > 0;
  const words = (el) => (shown(el) ? raw(el) : null);
  const raw = (el) => {
    const kind = el.className.replace(/^rs\s*/, '').replace('nowrap', '').trim();
    return kind && el.classList.contains('rs') ? `${el.textContent} [${kind}]` : el.textContent;
  };
  const rows = ['folder-row', 'endpoint-row', 'bucket-row', 'access-row', 'secret-row', 'prefix-row',
    'path-style-row', 'check-row'];
  return {
    now: shown($('now')) ? {
      checked: $('now-checked').textContent, clips: $('now-clips').textContent,
      where: [$('now-label'), $('now-dot'), $('now-bucket')].filter(shown).map((e) => e.textContent).join(''),
      verdict: words($('now-verdict')),
    } : null,
    cards: [...document.querySelectorAll('#cards .choice')].map((c) => {
      const radio = c.querySelector('input');
      const remove = c.querySelector('.remove');
      const marks = `${radio.checked ? '(x)' : '( )'}${radio.disabled ? ' off' : ''}`;
      const extra = shown(remove) ? ` +Remove keys${remove.disabled ? ' off' : ''}` : '';
      return `${c.dataset.card} ${marks} ${words(c.querySelector('.rs')) ?? ''}${extra}`.trim();
    }),
    n1: shown($('n1')),
    nudge: shown($('nudge')),
    walks: $('walks-read').textContent,
    liveRow: shown($('live-row')) ? {
      label: $('live-label').textContent, folder: words($('live-folder')), keys: words($('live-keys')),
    } : null,
    panel: shown($('live-panel')) ? {
      head: $('live-head').textContent,
      hint: shown($('live-hint')),
      rows: rows.filter((r) => shown($(r))),
      change: words($('live-change')),
      steps: words($('live-steps')),
      checkInk: $('check').classList.contains('primary'),
      state: words($('bucket-state')),
      said: $('bucket-said').textContent,
    } : null,
    // The live panel's fields and cells as they stand, also while the panel is hidden.
    fields: {
      folder: $('folder').value, free: raw($('folder-free')), endpoint: $('endpoint').value,
      bucket: $('bucket').value, prefix: $('prefix').value, pathStyle: $('path-style').checked,
      keys: [raw($('keys-state')), raw($('secret-state'))],
      held: [$('access').placeholder, $('secret').placeholder], typed: [$('access').value, $('secret').value],
    },
    cap: shown($('cap-panel')) ? {
      gb: $('cap-gb').value, hard: $('cap-hard').checked, state: words($('cap-state')),
    } : null,
    ink: [...document.querySelectorAll('#screen-storage button.primary')].filter(shown).map((b) => b.id),
  };
}

const read = (page) => page.evaluate(readScreen);

// The parts of `got` named in `wanted`, compared as a whole.
function part(got, wanted, what) {
  const pick = (g, w) => (w && typeof w === 'object' && !Array.isArray(w) && g && typeof g === 'object'
    ? Object.fromEntries(Object.keys(w).map((k) => [k, pick(g[k], w[k])]))
    : g);
  same(pick(got, wanted), wanted, what);
}

// ---- The checks.

async function run() {
  await check('first run: the live panel is open for Cloudflare R2 and nothing is live', async () => {
    const page = await openPage(firstRun());
    same(await read(page), {
      now: null,
      cards: [
        'r2 (x) 10 GB free · egress free', 'b2 ( ) 10 GB free · no card', 's3 ( ) no free tier',
        'other ( ) any S3-compatible', 'local ( )',
      ],
      n1: false, nudge: true, walks: 'labels read 2026-09-13', liveRow: null,
      panel: {
        head: 'Cloudflare R2', hint: true,
        rows: ['endpoint-row', 'bucket-row', 'access-row', 'secret-row', 'prefix-row', 'check-row'],
        change: null, steps: 'R2 steps', checkInk: true, state: '', said: '',
      },
      fields: {
        folder: '/home/owner/Videos/tessari', free: '', endpoint: '', bucket: '', prefix: '', pathStyle: false,
        keys: ['not set [warn]', 'not set [warn]'], held: ['', ''], typed: ['', ''],
      },
      cap: null, ink: ['check'],
    }, 'first run');
    const folderCard = await page.$eval(cardSelector('local'), (c) =>
      [...c.querySelectorAll('.hint')].map((h) => `${h.className}: ${h.textContent}`));
    same(folderCard, [
      'hint: Clips live in a folder here; the link plays from this PC through Cloudflare\'s tunnel. Their terms ' +
        'reserve video for a bucket — at this size the worst on record is an email.',
      'hint consequence: One copy, on this PC. Back up the folder and you have everything.',
    ], 'the folder card\'s two lines');
    await page.done();
  });

  await check('the screen paints each state answer as its rules say', async () => {
    const cases = [
      ['a folder store with a blank folder is no home: the folder panel opens', () => {
        const s = firstRun();
        s.storage.provider = 'local';
        Object.assign(s.storage.live, { provider: 'local', label: 'This PC' });
        return s;
      }, {
        now: null, liveRow: null, cap: null, cards: ['r2 ( ) 10 GB free · egress free', 'b2 ( ) 10 GB free · no card',
          's3 ( ) no free tier', 'other ( ) any S3-compatible', 'local (x)'],
        panel: { head: 'This PC or a NAS', hint: false, rows: ['folder-row', 'check-row'], steps: null, checkInk: true },
        fields: { folder: '/home/owner/Videos/tessari', free: '' },
      }],
      ['a folder home', folderHome, {
        now: { checked: 'checked 1 min ago', clips: '27  ·  3.4 GB', where: 'This PC · /srv/clips',
          verdict: 'writable [ok]' },
        cards: ['r2 ( ) 10 GB free · egress free', 'b2 ( ) 10 GB free · no card', 's3 ( ) no free tier',
          'other ( ) any S3-compatible', 'local (x) on now [ok]'],
        n1: false, nudge: true,
        liveRow: { label: 'This PC', folder: '/srv/clips', keys: '412 GB free' },
        panel: null, cap: { gb: '', hard: false, state: '3.4 GB' }, ink: [],
      }],
      ['a bucket home at Backblaze B2', () => bucketHome('b2'), {
        now: { checked: 'checked 12 s ago', clips: '1204  ·  88 GB', where: 'Backblaze B2 · my-clips',
          verdict: 'reachable [ok]' },
        cards: ['r2 ( ) 10 GB free · egress free', 'b2 (x) on now [ok]', 's3 ( ) no free tier',
          'other ( ) any S3-compatible', 'local ( )'],
        nudge: false, liveRow: { label: 'Backblaze B2', folder: null, keys: 'keys set [ok]' }, panel: null,
        fields: { endpoint: 'https://s3.eu-central-003.backblazeb2.com', bucket: 'my-clips', prefix: 'box1',
          keys: ['set [ok]', 'set [ok]'], held: [DOTS, DOTS], typed: ['', ''] },
      }],
      ['a bucket home at R2 keeps the nudge', () => bucketHome('r2'), { nudge: true }],
      ['a bucket whose keys are not both stored is no home', () => {
        const s = bucketHome('s3');
        s.storage.keys_set = false;
        s.storage.live.keys_set = false;
        return s;
      }, {
        now: null, liveRow: null, cap: null,
        cards: ['r2 ( ) 10 GB free · egress free', 'b2 ( ) 10 GB free · no card', 's3 (x) no free tier',
          'other ( ) any S3-compatible', 'local ( )'],
        panel: { head: 'Amazon S3', steps: 'S3 steps', state: 'reachable [ok]' },
        fields: { keys: ['not set [warn]', 'not set [warn]'], held: ['', ''] },
      }],
      ['another bucket shows Path style, ticked from the settings', () => {
        const s = bucketHome('other');
        s.storage.bucket = '';
        return s;
      }, {
        panel: { head: 'Another bucket', rows: ['endpoint-row', 'bucket-row', 'access-row', 'secret-row',
          'prefix-row', 'path-style-row', 'check-row'], steps: 'Bucket steps' },
        fields: { pathStyle: true },
      }],
      ['a kept bucket of another provider', () => {
        const s = bucketHome('r2');
        s.storage.kept = { provider: 's3', label: 'Amazon S3', endpoint: 'https://s3.amazonaws.com', bucket: 'old',
          force_path_style: false, keys_set: true };
        return s;
      }, {
        cards: ['r2 (x) on now [ok]', 'b2 ( ) 10 GB free · no card', 's3 ( ) keys saved · unchecked +Remove keys',
          'other ( ) any S3-compatible', 'local ( )'],
      }],
      ['a copy under way locks the cards', () => {
        const s = bucketHome('r2');
        s.storage.kept = { provider: 'b2', label: 'Backblaze B2', endpoint: '', bucket: 'old', force_path_style: false,
          keys_set: true };
        s.storage.picked = { provider: 'local', label: 'This PC or a NAS', to: 'This PC', endpoint: '', bucket: '',
          key_prefix: '', force_path_style: false, folder: '/srv/clips', keys_set: false, check: 'writable', kind: 'writable', good: true,
          free: '', needed: '', said: '' };
        Object.assign(s.storage.move, { stage: 'copying', kind: 'copying', busy: true });
        return s;
      }, {
        cards: ['r2 ( ) off on now [ok]', 'b2 ( ) off keys saved · unchecked +Remove keys off',
          's3 ( ) off no free tier', 'other ( ) off any S3-compatible', 'local (x) off'],
        n1: true, liveRow: null,
      }],
      ['a picked card is the chosen one and hides the live row', () => {
        const s = folderHome();
        s.storage.picked = { provider: 'b2', label: 'Backblaze B2', to: 'Backblaze B2', endpoint: '', bucket: '',
          key_prefix: '', force_path_style: false, folder: '', keys_set: false, check: '', free: '', needed: '',
          said: '' };
        return s;
      }, {
        cards: ['r2 ( ) 10 GB free · egress free', 'b2 (x) 10 GB free · no card', 's3 ( ) no free tier',
          'other ( ) any S3-compatible', 'local ( ) on now [ok]'],
        n1: true, liveRow: null, panel: null, now: { where: 'This PC · /srv/clips' },
      }],
      ['a failed check: the live verdict in red and the message under it', () => {
        const s = bucketHome('r2');
        s.storage.keys_set = false;
        s.storage.check = { verdict: 'FAIL', good: false, message: 's3: denied: the key was refused' };
        Object.assign(s.storage.live, { verdict: 'denied', good: false });
        return s;
      }, { panel: { state: 'denied [bad]', said: 's3: denied: the key was refused' } }],
      ['a check with no verdict word shows the check\'s own word', () => {
        const s = bucketHome('r2');
        s.storage.keys_set = false;
        s.storage.check = { verdict: 'FAIL', good: false,
          message: 'the check produced nothing to read; the log has the whole run' };
        Object.assign(s.storage.live, { verdict: '', good: false });
        return s;
      }, { panel: { state: 'FAIL [bad]', said: 'the check produced nothing to read; the log has the whole run' } }],
      ['a warning is not an ok', () => {
        const s = bucketHome('r2');
        s.storage.keys_set = false;
        s.storage.check = { verdict: 'warn', good: false, message: 'slow answer' };
        return s;
      }, { panel: { state: 'reachable [bad]', said: 'slow answer' } }],
      ['Now: no size means no clips line; an empty verdict has no colour; other words are red', () => {
        const s = bucketHome('b2');
        Object.assign(s.storage.live, { size: '', clips: 5, verdict: '', good: false, checked_ago: '' });
        return s;
      }, { now: { checked: '', clips: '', where: 'Backblaze B2 · my-clips', verdict: '' } }],
      ['Now: a timeout is red', () => {
        const s = bucketHome('b2');
        Object.assign(s.storage.live, { verdict: 'timeout', good: false });
        return s;
      }, { now: { verdict: 'timeout [bad]' } }],
      ['the host\'s facts decide the colours, not their words: Now', () => {
        const s = folderHome();
        s.storage.live.good = false;
        return s;
      }, { now: { verdict: 'writable [bad]' } }],
      ['the host\'s facts decide the colours, not their words: the check', () => {
        const s = bucketHome('r2');
        s.storage.keys_set = false;
        s.storage.check.good = false;
        return s;
      }, { panel: { state: 'reachable [bad]', said: 's3: my-clips answered' } }],
      ['the cap: its GB, hard, and the reading', () => {
        const s = folderHome();
        Object.assign(s.storage.cap, { bytes: 12500000000, gb: 12, hard: true, used_bytes: 3400000000,
          used: '3.4 GB', cap: '13 GB', pct: 27, saved: false });
        return s;
      }, { cap: { gb: '12', hard: true, state: '3.4 GB of 13 GB · 27 %' } }],
      ['the cap just saved', () => {
        const s = folderHome();
        Object.assign(s.storage.cap, { bytes: 12500000000, gb: 12, hard: false, used: '3.4 GB', cap: '13 GB',
          pct: 27, saved: true, restarted: true });
        return s;
      }, { cap: { gb: '12', hard: false, state: 'saved · restarted [ok]' } }],
      ['the cap saved while no restart could be asked for', () => {
        const s = folderHome();
        Object.assign(s.storage.cap, { bytes: 12500000000, gb: 12, hard: false, used: '3.4 GB', cap: '13 GB',
          pct: 27, saved: true, restarted: false });
        return s;
      }, { cap: { gb: '12', hard: false, state: 'saved · applies at the next start [ok]' } }],
      ['the cap saved while a restore runs', () => {
        const s = folderHome();
        Object.assign(s.storage.cap, { bytes: 12500000000, gb: 12, hard: false, used: '3.4 GB', cap: '13 GB',
          pct: 27, saved: true, after_restore: true });
        return s;
      }, { cap: { gb: '12', hard: false, state: 'saved · applies after the restore [ok]' } }],
      ['no cap, no statistics yet', () => {
        const s = folderHome();
        Object.assign(s.storage.cap, { bytes: 0, gb: 0, used_bytes: 0, used: '', cap: '0.00 GB', saved: false });
        return s;
      }, { cap: { gb: '', hard: false, state: '' } }],
    ];
    for (const [name, make, wanted] of cases) {
      const page = await openPage(make());
      part(await read(page), wanted, name);
      await page.done();
    }
  });

  await check('before a home exists a card only moves the live panel; nothing is sent', async () => {
    const page = await openPage(firstRun());
    await page.click(cardSelector('local'));
    part(await read(page), {
      cards: ['r2 ( ) 10 GB free · egress free', 'b2 ( ) 10 GB free · no card', 's3 ( ) no free tier',
        'other ( ) any S3-compatible', 'local (x)'],
      panel: { head: 'This PC or a NAS', hint: false, rows: ['folder-row', 'check-row'], steps: null },
      fields: { folder: '/home/owner/Videos/tessari' },
    }, 'the folder card');
    await repaint(page);
    part(await read(page), { panel: { head: 'This PC or a NAS' } }, 'the choice survives a refresh');
    await page.click(cardSelector('other'));
    part(await read(page), { panel: { head: 'Another bucket', steps: 'Bucket steps' } }, 'another card');
    same(await calls(page, 'pick_store'), [], 'no pick sent');
    await page.done();
  });

  await check('Check on a bucket: the form, "checking" until the answer, the keys emptied after the save', async () => {
    const page = await openPage(firstRun());
    await page.type('#endpoint', ' https://acc.r2.cloudflarestorage.com ');
    await page.type('#bucket', 'clips');
    await page.type('#prefix', 'box');
    await page.type('#access', 'canary-access-0001');
    await page.type('#secret', 'canary-secret-0002');
    await answer(page, 'save_storage', { hold: true });
    await answer(page, 'check_storage', { hold: true });
    await page.click('#check');
    same(await cell(page, 'bucket-state'), 'checking [warn]', 'the working word');
    same(await calls(page, 'save_storage'), [{ form: {
      provider: 'r2', endpoint: ' https://acc.r2.cloudflarestorage.com ', bucket: 'clips', region: '',
      key_prefix: 'box', force_path_style: false, access_key: 'canary-access-0001', secret_key: 'canary-secret-0002',
    } }], 'save_storage arguments');
    await repaint(page);
    same(await cell(page, 'bucket-state'), 'checking [warn]', 'a refresh leaves the working word');
    same([await value(page, 'access'), await value(page, 'secret')], ['canary-access-0001', 'canary-secret-0002'],
      'the keys stay until the save is taken');
    await release(page, 'save_storage');
    await settled(page, 'check_storage', 1);
    same([await value(page, 'access'), await value(page, 'secret')], ['', ''], 'the keys emptied after the save');
    same(await calls(page, 'check_storage'), [{}], 'check_storage sent after the save');
    await repaint(page);
    same(await cell(page, 'bucket-state'), 'checking [warn]', 'still checking');
    await setHost(page, `
      Object.assign(s.storage, { endpoint: 'https://acc.r2.cloudflarestorage.com', bucket: 'clips', key_prefix: 'box',
        keys_set: true, check: { verdict: 'ok', good: true, message: 's3: clips answered' } });
      Object.assign(s.storage.live, { bucket: 'clips', keys_set: true, verdict: 'reachable', good: true,
        checked_ago: 'checked 0 s ago' });`);
    await release(page, 'check_storage');
    await settled(page);
    part(await read(page), {
      now: { checked: 'checked 0 s ago', where: 'Cloudflare R2 · clips', verdict: 'reachable [ok]' },
      liveRow: { label: 'Cloudflare R2', folder: null, keys: 'keys set [ok]' }, panel: null,
      fields: { endpoint: 'https://acc.r2.cloudflarestorage.com', keys: ['set [ok]', 'set [ok]'], held: [DOTS, DOTS],
        typed: ['', ''] },
      cap: { gb: '', hard: false },
    }, 'the home after the check');
    await page.click('#change');
    part(await read(page), { panel: { head: 'Cloudflare R2', state: 'reachable [ok]', said: '' } }, 'Change opens');
    await page.click('#change');
    same((await read(page)).panel, null, 'and closes');
    const text = await page.evaluate(() => document.body.innerText + [...document.querySelectorAll('input')]
      .map((i) => i.value + i.placeholder).join(' '));
    same(/canary/.test(text), false, 'no key on the page');
    await page.done();
  });

  await check('a refused save keeps the pasted keys and sends no check; a refused check shows its text', async () => {
    const page = await openPage(firstRun());
    await page.click(cardSelector('other'));
    await page.type('#endpoint', 'http://nas.local:9000');
    await page.click('#path-style');
    await page.type('#access', 'canary-access-0003');
    await page.type('#secret', 'canary-secret-0004');
    const plain = 'A plain-http bucket cannot serve a Pass name: the player would be blocked as mixed content. ' +
      'Use the bucket\'s https address.';
    await answer(page, 'save_storage', { reject: plain });
    await page.click('#check');
    await waitFor(page, () => document.getElementById('bucket-state').className === 'rs bad', 'the refusal');
    same(await cell(page, 'bucket-state'), `${plain} [bad]`, 'the save\'s sentence');
    same((await calls(page, 'save_storage'))[0].form.force_path_style, true, 'path style for another bucket');
    same(await calls(page, 'check_storage'), [], 'no check after a refused save');
    same([await value(page, 'access'), await value(page, 'secret')], ['canary-access-0003', 'canary-secret-0004'],
      'the pasted keys stay');
    await repaint(page);
    same(await value(page, 'endpoint'), 'http://nas.local:9000', 'the typed endpoint survives a refresh');

    await answer(page, 'save_storage', null);
    await answer(page, 'check_storage', { reject: 'nothing is stored under Tessari/s3-access' });
    await page.click('#check');
    await waitFor(page, () => document.getElementById('bucket-state').className === 'rs bad' &&
      document.getElementById('bucket-state').textContent.startsWith('nothing'), 'the check\'s refusal');
    same(await cell(page, 'bucket-state'), 'nothing is stored under Tessari/s3-access [bad]', 'the check\'s text');
    same([await value(page, 'access'), await value(page, 'secret')], ['', ''], 'keys emptied: the save was taken');
    // The refusal stays to be read, over the host's changes and the refreshes, until the state it
    // explains changes: here a check lands.
    await repaint(page);
    await advance(page, 3 * 5000);
    await settled(page);
    same(await cell(page, 'bucket-state'), 'nothing is stored under Tessari/s3-access [bad]', 'after 15 s of refreshes');
    await setHost(page, 's.storage.check = { verdict: "FAIL", good: false, message: "s3: denied: key refused" };' +
      'Object.assign(s.storage.live, { verdict: "denied", good: false });');
    await repaint(page);
    same(await cell(page, 'bucket-state'), 'denied [bad]', 'a check landed: its word');
    await page.done();
  });

  await check('the folder panel: Choose… fills the field as typed, Check sends the folder form', async () => {
    const page = await openPage(firstRun());
    await page.click(cardSelector('local'));
    await answer(page, 'choose_folder', { value: '/media/nas/clips' });
    await page.click('#folder-choose');
    await settled(page, 'choose_folder', 1);
    same(await value(page, 'folder'), '/media/nas/clips', 'the chosen folder');
    await repaint(page);
    same(await value(page, 'folder'), '/media/nas/clips', 'kept over a refresh');
    await answer(page, 'choose_folder', { value: null });
    await page.click('#folder-choose');
    await settled(page, 'choose_folder', 2);
    same(await value(page, 'folder'), '/media/nas/clips', 'a cancelled picker changes nothing');
    await answer(page, 'choose_folder', { reject: 'the window is gone' });
    await page.click('#folder-choose');
    await settled(page, 'choose_folder', 3);
    same(await cell(page, 'folder-free'), 'the window is gone [bad]', 'a refusal beside the field');

    await page.click('#check');
    await settled(page, 'check_storage', 1);
    same(await calls(page, 'save_storage'), [{ form: { provider: 'local', endpoint: '', bucket: '',
      dir: '/media/nas/clips' } }], 'the folder form');
    await page.done();
  });

  await check('a folder home: Change shows why the folder stays; the free space shows in the panel', async () => {
    const page = await openPage(folderHome());
    await page.click('#change');
    part(await read(page), {
      panel: { head: 'This PC or a NAS', hint: false, rows: [], change: CHANGE, steps: null },
    }, 'no route to another folder');
    await setState(page, (() => {
      const s = folderHome();
      s.storage.live.change = '';
      return s;
    })());
    await repaint(page);
    part(await read(page), { panel: { rows: ['folder-row', 'check-row'], change: null },
      fields: { folder: '/srv/clips', free: '412 GB free' } }, 'without the sentence');
    await page.done();
  });

  await check('with a home a card is picked through pick_store; a refusal shows beside the picked card', async () => {
    const page = await openPage(folderHome());
    await page.click('#change');
    await setHost(page, `s.storage.picked = { provider: 'b2', label: 'Backblaze B2', to: 'Backblaze B2',
      endpoint: '', bucket: '', key_prefix: '', force_path_style: false, folder: '', keys_set: false, check: '',
      free: '', needed: '', said: '' };`);
    await page.click(cardSelector('b2'));
    await settled(page, 'pick_store', 1);
    same(await calls(page, 'pick_store'), [{ provider: 'b2' }], 'pick_store arguments');
    part(await read(page), { n1: true, liveRow: null, panel: null,
      cards: ['r2 ( ) 10 GB free · egress free', 'b2 (x) 10 GB free · no card', 's3 ( ) no free tier',
        'other ( ) any S3-compatible', 'local ( ) on now [ok]'] }, 'the pick painted');

    await answer(page, 'pick_store', { reject: 'a move is under way' });
    await page.click(cardSelector('s3'));
    await settled(page, 'pick_store', 2);
    part(await read(page), { cards: ['r2 ( ) 10 GB free · egress free', 'b2 (x) 10 GB free · no card',
      's3 ( ) no free tier', 'other ( ) any S3-compatible', 'local ( ) on now [ok]'] }, 'the pick as it was');
    same(await cell(page, 'card-state'), 'a move is under way [bad]', 'the refusal beside the picked card\'s Check');
    await page.done();
  });

  await check('Remove keys: "removing", then the paint; the card is not chosen by it', async () => {
    const state = bucketHome('r2');
    state.storage.kept = { provider: 'b2', label: 'Backblaze B2', endpoint: '', bucket: 'old', force_path_style: false,
      keys_set: true };
    const page = await openPage(state);
    await answer(page, 'remove_kept', { hold: true });
    await page.click(`${cardSelector('b2')} .remove`);
    same(await page.$eval(`${cardSelector('b2')} .rs`, (c) => `${c.textContent} ${c.className}`), 'removing rs warn',
      'the working word in the card');
    await repaint(page);
    same(await page.$eval(`${cardSelector('b2')} .rs`, (c) => c.textContent), 'removing', 'kept over a refresh');
    same(await page.$eval(`${cardSelector('b2')} input`, (r) => r.checked), false, 'the card is not chosen');
    same(await calls(page, 'pick_store'), [], 'no pick');
    await setHost(page, 's.storage.kept = null;');
    await release(page, 'remove_kept');
    await settled(page);
    part(await read(page), { cards: ['r2 (x) on now [ok]', 'b2 ( ) 10 GB free · no card', 's3 ( ) no free tier',
      'other ( ) any S3-compatible', 'local ( )'] }, 'after the removal');
    await setHost(page, `s.storage.kept = { provider: 'b2', label: 'Backblaze B2', endpoint: '', bucket: 'old',
      force_path_style: false, keys_set: true };`);
    await repaint(page);
    await answer(page, 'remove_kept', { reject: 'the credential store refused: the keyring is locked' });
    await page.click(`${cardSelector('b2')} .remove`);
    await settled(page, 'remove_kept', 2);
    same(await page.$eval(`${cardSelector('b2')} .rs`, (c) => `${c.textContent} ${c.className}`),
      'the credential store refused: the keyring is locked rs bad', 'the refusal in the card');
    await page.done();
  });

  await check('the steps button opens the live card\'s steps; a refusal shows beside it', async () => {
    const page = await openPage(firstRun());
    await page.click('#live-steps');
    await page.click(cardSelector('b2'));
    await page.click('#live-steps');
    await settled(page, 'open', 2);
    same((await calls(page, 'open')).map((a) => a.place), ['steps:r2', 'steps:b2'], 'places');
    const problems = () => page.$eval('#problems', (el) => [el.hidden, el.textContent]);
    const before = await problems();
    await answer(page, 'open', { reject: 'the system opener could not open the steps' });
    await page.click('#live-steps');
    await settled(page, 'open', 3);
    same([await cell(page, 'bucket-state'), await problems()], ['the system opener could not open the steps [bad]', before],
      'the refusal in the row of the button, the problems line as it was');
    await page.done();
  });

  await check('Cap Save: the number and the box, "saving", then "saved · restarted" or the refusal', async () => {
    const page = await openPage(folderHome());
    const saves = [
      ['12', true, { gb: 12, hard: true }],
      ['1.5', false, { gb: 1.5, hard: false }],
      ['', true, { gb: 0, hard: true }],
    ];
    for (const [i, [typed, hard, args]] of saves.entries()) {
      await page.$eval('#cap-gb', (el, v) => { el.value = v; el.dispatchEvent(new Event('input')); }, typed);
      await page.$eval('#cap-hard', (el, v) => { el.checked = v; }, hard);
      await answer(page, 'save_cap', { hold: true });
      await page.click('#cap-save');
      same(await cell(page, 'cap-state'), 'saving [warn]', `working word (${typed || 'empty'})`);
      await repaint(page);
      same(await cell(page, 'cap-state'), 'saving [warn]', 'a refresh leaves the working word');
      await setHost(page, 's.storage.cap.saved = true; s.storage.cap.restarted = true;');
      await release(page, 'save_cap');
      await settled(page, 'save_cap', i + 1);
      same((await calls(page, 'save_cap'))[i], args, `save_cap arguments for "${typed}"`);
      same(await cell(page, 'cap-state'), 'saved · restarted [ok]', 'the success word');
      await setHost(page, 's.storage.cap.saved = false; s.storage.cap.restarted = false;');
      await repaint(page);
      same(await cell(page, 'cap-state'), '3.4 GB', 'the reading once statistics came');
    }
    // Saved while a restore holds the restart off: the answer says when it applies.
    await answer(page, 'save_cap', { hold: true });
    await page.click('#cap-save');
    await setHost(page, 's.storage.cap.saved = true; s.storage.cap.after_restore = true;');
    await release(page, 'save_cap');
    await settled(page, 'save_cap', saves.length + 1);
    same(await cell(page, 'cap-state'), 'saved · applies after the restore [ok]', 'held by a restore');
    await setHost(page, 's.storage.cap.saved = false; s.storage.cap.after_restore = false;');
    await repaint(page);
    // A typed cap below 0 is saved as no cap: the field empties, nothing stands beside "no cap".
    await answer(page, 'save_cap', null);
    await page.$eval('#cap-gb', (el) => { el.value = '-3'; el.dispatchEvent(new Event('input')); });
    await page.click('#cap-save');
    await settled(page, 'save_cap', saves.length + 2);
    same((await calls(page, 'save_cap')).at(-1).gb, -3, 'the typed number is sent');
    same(await value(page, 'cap-gb'), '', 'the saved cap of 0 empties the field');
    // Typing is still never blanked by a paint.
    await page.$eval('#cap-gb', (el) => { el.value = '7'; el.dispatchEvent(new Event('input')); });
    await repaint(page);
    same(await value(page, 'cap-gb'), '7', 'a refresh leaves the typed number');
    await answer(page, 'save_cap', { reject: 'could not write config.json: Permission denied (os error 13)' });
    await page.click('#cap-save');
    await settled(page, 'save_cap', saves.length + 3);
    same(await cell(page, 'cap-state'), 'could not write config.json: Permission denied (os error 13) [bad]',
      'the refusal');
    await page.done();
  });

  await check('the cap reading drops its percent rather than push Save onto a second line', async () => {
    const state = folderHome();
    Object.assign(state.storage.cap, { bytes: 12500000000, gb: 12, hard: true, used_bytes: 3400000000,
      used: '3.4 GB', cap: '13 GB', pct: 27, saved: false });
    const page = await openPage(state, { width: 760 });
    same(await cell(page, 'cap-state'), '3.4 GB of 13 GB · 27 %', 'room for the whole reading in the window\'s first size');
    await page.setViewport({ width: 680, height: 640 });
    await waitFor(page, () => document.getElementById('cap-state').textContent === '3.4 GB of 13 GB',
      'the short reading once the window is narrower');
    await repaint(page);
    same(await cell(page, 'cap-state'), '3.4 GB of 13 GB', 'a wrapped row takes the short reading');
    const below = () => page.evaluate(() =>
      document.getElementById('cap-save').getBoundingClientRect().top -
      document.getElementById('cap-gb').getBoundingClientRect().top);
    same(await below() <= 4, true, 'Save stays on the first line');
    await page.$eval('#cap-state', (el) => { el.textContent = '3.4 GB of 13 GB · 27 %'; });
    same(await below() > 4, true, 'the whole reading would have wrapped the row at this width');
    await page.click('.tab[data-screen="settings"]');
    await page.setViewport({ width: 760, height: 640 });
    await repaint(page);
    same(await cell(page, 'cap-state'), '3.4 GB of 13 GB · 27 %', 'off screen the full reading stays');
    await page.setViewport({ width: 680, height: 640 });
    await page.click('.tab[data-screen="storage"]');
    same(await cell(page, 'cap-state'), '3.4 GB of 13 GB', 'fitted again when the screen is shown');
    await page.done();
  });

  await check('on a Mac: This Mac, home paths shortened, the folder sent in full', async () => {
    const state = folderHome();
    state.storage.dir = '/Users/ann/Movies/tessari';
    state.storage.live.bucket = '/Users/ann/Movies/tessari';
    const page = await openPage(state, { platform: 'MacIntel' });
    part(await read(page), {
      now: { where: 'This Mac · ~/Movies/tessari' },
      liveRow: { label: 'This Mac', folder: '~/Movies/tessari' },
    }, 'Mac words and paths');
    same(await page.$eval(`${cardSelector('local')} .name`, (n) => n.textContent), 'This Mac or a NAS', 'the card');
    await setState(page, (() => {
      const s = firstRun();
      s.storage.dir = '/Users/ann/Movies/tessari';
      return s;
    })());
    await repaint(page);
    await page.click(cardSelector('local'));
    same(await value(page, 'folder'), '~/Movies/tessari', 'the field shortened');
    await page.click('#check');
    await settled(page, 'save_storage', 1);
    same((await calls(page, 'save_storage'))[0].form.dir, '/Users/ann/Movies/tessari', 'the folder sent in full');
    await page.done();
  });
}

// ---- Screenshots for a person to look at.

async function screenshots() {
  const out = outDir('storage-page');
  const kept = bucketHome('r2');
  kept.storage.kept = { provider: 'b2', label: 'Backblaze B2', endpoint: '', bucket: 'old', force_path_style: false,
    keys_set: true };
  Object.assign(kept.storage.cap, { bytes: 100000000000, gb: 100, hard: true, used_bytes: 88000000000,
    used: '88 GB', cap: '100 GB', pct: 88, saved: false });
  const failed = firstRun();
  Object.assign(failed.storage, { endpoint: 'https://acc.r2.cloudflarestorage.com', bucket: 'clips',
    check: { verdict: 'FAIL', good: false, message: 's3: denied: the access key was refused (403)' } });
  Object.assign(failed.storage.live, { verdict: 'denied', good: false });
  const shots = [
    ['first-run', firstRun(), {}],
    ['folder-home', folderHome(), {}],
    ['bucket-home', kept, {}],
    ['bucket-failed', failed, {}],
    ['first-run-narrow', firstRun(), { width: 560 }],
  ];
  for (const [name, state, opts] of shots) {
    for (const scheme of ['light', 'dark']) {
      const page = await openPage(state, { ...opts, scheme });
      await screenshot(page, path.join(out, `${name}-${scheme}.png`), { fullPage: true });
      await page.done();
    }
  }
}

await withPreview(puppeteer, async (open) => {
  openPage = open;
  await run();
  await check('screenshots in out/storage-page/', screenshots);
});
t.finish();
