#!/usr/bin/env node
// The Storage screen's lower half in headless Chromium, without the program: the picked card with
// its Check and its refusals, Copy, Switch and the Move panel after a switch. The stand-in bridge
// answers state answers built from the fixtures; each painted case is a row of a table (state
// answer → what shows), then the controls and the commands they send. Screenshots in
// out/move-page/.
//
// Usage: node move-page.mjs   (CHROMIUM=/path/to/chromium to use another browser)
// Exit code 0 only when every check passed; 77 when puppeteer-core or Chromium is missing (1
// under CI=true).

import path from 'node:path';

import {
  answer, calls, cellWords, DOTS, fieldValue, fixture, loadPuppeteer, outDir, release, repaint, Runner, same,
  screenshot, setHost, setState, settled, staged, STORE_LONG, STORE_SHORT, VERDICT_KIND, waitFor, withPreview,
} from './lib/harness.mjs';

const puppeteer = await loadPuppeteer();

const SHORT = STORE_SHORT;
const LONG = STORE_LONG;

// ---- State answers.

// A folder home at /srv/clips with 27 clips.
function folderHome() {
  const s = fixture('running');
  Object.assign(s.storage, { provider: 'local', dir: '/srv/clips', keys_set: false });
  Object.assign(s.storage.live, { provider: 'local', label: 'This PC', bucket: '/srv/clips', keys_set: false,
    free: '412 GB free', clips: 27, size: '3.4 GB', checked_ago: 'checked 1 min ago', verdict: 'writable',
    good: true });
  return s;
}

// A bucket home at Cloudflare R2 with both keys stored.
function bucketHome() {
  const s = fixture('running');
  Object.assign(s.storage, { provider: 'r2', endpoint: 'https://acc.r2.cloudflarestorage.com', bucket: 'clips',
    dir: '/home/owner/Videos/tessari', keys_set: true,
    check: { verdict: 'ok', good: true, message: 's3: clips answered' } });
  Object.assign(s.storage.live, { provider: 'r2', label: 'Cloudflare R2', bucket: 'clips', keys_set: true, free: '',
    change: '', verdict: 'reachable', good: true });
  return s;
}

// `home` with the card `id` picked; `picked` and `move` change the picked card and the move. The
// check's and the stage's kinds come beside their words unless `picked` or `move` names them.
function withPick(home, id, picked = {}, move = {}) {
  const s = home();
  s.storage.picked = { provider: id, label: LONG[id], to: SHORT[id], endpoint: '', bucket: '', key_prefix: '',
    force_path_style: false, folder: id === 'local' ? s.storage.dir : '', keys_set: false, check: '', free: '',
    needed: '', said: '', ...picked };
  if (!('kind' in picked)) s.storage.picked.kind = VERDICT_KIND[s.storage.picked.check] || '';
  Object.assign(s.storage.move, staged(move));
  return s;
}

// A folder home moving to a B2 bucket that checked writable; `move` says how far the move is.
const toB2 = (move = {}, picked = {}) =>
  withPick(folderHome, 'b2', { endpoint: 'https://s3.eu-central-003.backblazeb2.com', bucket: 'far-clips',
    keys_set: true, check: 'writable', good: true, ...picked }, { plan_clips: 3, plan_size: '1.20 GB', ...move });

// The stages during which the host says a move is busy carry `busy`; the others leave it false.
const COPYING = { stage: 'copying', busy: true, clips_done: 1, clips_total: 3, bytes_done: 504000000, bytes_total: 1200000000,
  done_size: '0.50 GB', total_size: '1.20 GB', pct: 42 };
const COPIED = { ...COPYING, stage: 'copied', busy: false, clips_done: 3, bytes_done: 1200000000, done_size: '1.20 GB', pct: 100 };

const t = new Runner();
const check = (name, body) => t.check(name, body);

let openPage;

// ---- Helpers over the page.

const cell = cellWords;
const value = fieldValue;
const cardSelector = (id) => `#cards .choice[data-card="${id}"]`;

// What the lower half shows, as a person sees it: hidden parts read as null or are left out. A
// row reads "fact | state", a state cell with its colour in brackets.
function readLower() {
  const $ = (id) => document.getElementById(id);
  const shown = (el) => !!el && !el.hidden && el.getClientRects().length > 0;
  const raw = (el) => {
    const kind = el.className.replace(/^rs\s*/, '').trim();
    return kind && el.classList.contains('rs') ? `${el.textContent} [${kind}]` : el.textContent;
  };
  const words = (el) => (shown(el) ? raw(el) : null);
  const callout = (prefix) => (shown($(`${prefix}-callout`))
    ? [$(`${prefix}-lead`).textContent, $(`${prefix}-rest`).textContent] : null);
  const button = (el) => (shown(el) ? `${el.textContent}${el.classList.contains('primary') ? ' [ink]' : ''}` : null);
  const action = (prefix) => (shown($(`${prefix}-act-row`)) ? {
    button: button($(`${prefix}-go`)), hint: $(`${prefix}-act-hint`).textContent,
    state: raw($(`${prefix}-act-state`)),
  } : undefined);
  const row = (id, fact, state) => (shown($(id)) ? `${fact} | ${raw($(state))}` : undefined);
  const railEl = $('move-rail');
  const cardRows = ['card-folder-row', 'card-endpoint-row', 'card-bucket-row', 'card-access-row', 'card-secret-row',
    'card-path-style-row', 'card-check-row'];
  return {
    card: shown($('card-panel')) ? {
      head: $('card-head').textContent,
      rows: cardRows.filter((r) => shown($(r))),
      steps: words($('card-steps')),
      free: words($('card-free')),
      keys: [raw($('card-access-state')), raw($('card-secret-state'))],
      held: [$('card-access').placeholder, $('card-secret').placeholder],
      state: raw($('card-state')),
      checkInk: $('card-check').classList.contains('primary'),
      callout: callout('card'),
    } : null,
    fields: {
      folder: $('card-folder').value, endpoint: $('card-endpoint').value, bucket: $('card-bucket').value,
      pathStyle: $('card-path-style').checked, typed: [$('card-access').value, $('card-secret').value],
    },
    move: shown($('move')) ? {
      later: $('move').classList.contains('later'),
      n3: shown($('n3')),
      name: $('move-name').textContent,
      hint: $('move-hint').textContent,
      clips: row('move-clips-row', $('move-clips-fact').textContent, 'move-clips-state'),
      progress: row('move-progress-row', $('move-progress-fact').textContent, 'move-progress-state'),
      rail: shown(railEl) ? `${railEl.className.replace('rail', '').trim()} ${railEl.style.width}` : undefined,
      where: shown($('move-where-row')) ? $('move-where-row').querySelector('.rc').textContent : undefined,
      old: row('move-old-row', $('move-old-fact').textContent, 'move-old-state'),
      act: action('move'),
      callout: callout('move'),
    } : null,
    switch: shown($('switch')) ? {
      later: $('switch').classList.contains('later'),
      progress: row('switch-progress-row', $('switch-progress-fact').textContent, 'switch-progress-state'),
      links: row('switch-links-row', $('switch-links-fact').textContent, 'switch-links-state'),
      act: action('switch'),
    } : null,
    ink: [...document.querySelectorAll('#screen-storage button.primary')].filter(shown).map((b) => b.id),
  };
}

// JSON drops the parts left out (undefined), so a read compares as the person sees it.
const read = (page) => page.evaluate(readLower).then((r) => JSON.parse(JSON.stringify(r)));

// The parts of `got` named in `wanted`, compared as a whole.
function part(got, wanted, what) {
  const pick = (g, w) => (w && typeof w === 'object' && !Array.isArray(w) && g && typeof g === 'object'
    ? Object.fromEntries(Object.keys(w).map((k) => [k, pick(g[k], w[k])]))
    : g);
  same(pick(got, wanted), wanted, what);
}

const COPY_ACT = (n, state = '') => ({ button: `Copy ${n} [ink]`, hint: 'This PC keeps every file.', state });
const SWITCH_ACT = { button: 'Switch to Backblaze B2 [ink]', hint: 'Your link goes dark for about ten seconds.',
  state: '' };
const PLAYING = 'playing from This PC | ok [ok]';
const WHERE = 'This PC  →  Backblaze B2';
const COPIED_LINE = '3 of 3 clips  ·  1.20 GB | copied';

// ---- The checks.

// Opens the page on each case's state and compares the parts it names.
async function partOfEach(cases) {
  for (const [name, make, wanted] of cases) {
    const page = await openPage(make());
    part(await read(page), wanted, name);
    await page.done();
  }
}

async function run() {
  await check('the picked card and its check word paint as their rules say', async () => {
    const cases = [
      ['no pick: no card panel, no Copy, no Switch', folderHome, { card: null, move: null, switch: null }],
      ['a bucket card just picked: its rows, the steps button, Check in ink, Copy a step ahead', () =>
        withPick(folderHome, 'b2'), {
        card: { head: 'Backblaze B2', rows: ['card-endpoint-row', 'card-bucket-row', 'card-access-row',
          'card-secret-row', 'card-check-row'], steps: 'B2 steps', keys: ['', ''], held: ['', ''], state: '',
        checkInk: true, callout: null },
        move: { later: true, n3: true, name: 'Copy', hint: '' },
        switch: { later: true }, ink: ['card-check'],
      }],
      ['another bucket shows Path style', () => withPick(bucketHome, 'other'), {
        card: { head: 'Another bucket', rows: ['card-endpoint-row', 'card-bucket-row', 'card-access-row',
          'card-secret-row', 'card-path-style-row', 'card-check-row'], steps: 'Bucket steps' },
      }],
      ['the folder card: only the Folder row, its free space', () =>
        withPick(bucketHome, 'local', { folder: '/mnt/nas/clips', free: '800 GB', check: 'writable',
          good: true }), {
        card: { head: 'This PC or a NAS', rows: ['card-folder-row', 'card-check-row'], steps: null,
          free: '800 GB free', state: 'writable [ok]', checkInk: false, callout: null },
        fields: { folder: '/home/owner/Videos/tessari' },
      }],
      ['a writable bucket: Check turns plain and Copy takes the ink; the held keys', () => toB2(), {
        card: { keys: ['set [ok]', 'set [ok]'], held: [DOTS, DOTS], state: 'writable [ok]', checkInk: false,
          callout: null },
        fields: { endpoint: 'https://s3.eu-central-003.backblazeb2.com', bucket: 'far-clips' },
        move: { later: false }, ink: ['move-go'],
      }],
      ['"denied": red, the callout, Copy dashed with no rows', () =>
        withPick(folderHome, 'b2', { check: 'denied' }, { plan_clips: 3 }), {
        card: { state: 'denied [bad]', checkInk: true,
          callout: ['Backblaze B2 refused the key.', 'Check the key id and the secret.'] },
        move: { later: true, n3: true, name: 'Copy', hint: '', callout: null },
        switch: { later: true },
      }],
      ['a folder that would not fit: the free space red, the needed size and the folder', () =>
        withPick(bucketHome, 'local', { folder: '/mnt/small', free: '120 GB', needed: '340 GB',
          check: 'would not fit' }), {
        card: { free: '120 GB free [bad]', state: 'would not fit [bad]',
          callout: ['340 GB will not fit in /mnt/small.',
            '120 GB is free there. Choose another folder or free some room.'] },
        move: { later: true },
      }],
      ['a folder Tessari cannot write in', () =>
        withPick(bucketHome, 'local', { folder: '/root/x', check: 'not writable' }), {
        card: { free: '', callout: ['Tessari cannot write in /root/x.', 'Choose a folder you own.'] },
      }],
      ['a folder the server refused: its sentence alone', () =>
        withPick(bucketHome, 'local', { folder: '/srv/old', check: 'refused',
          said: 'opening the destination (fs): is the store this instance already uses' }), {
        card: { callout: ['opening the destination (fs): is the store this instance already uses', ''] },
      }],
      ['a folder the server refused with no words: no empty box', () =>
        withPick(bucketHome, 'local', { folder: '/srv/old', check: 'refused', said: '' }), {
        card: { state: 'refused [bad]', callout: null } }],
      ['a folder that could not be checked', () => withPick(bucketHome, 'local', { check: 'unavailable' }), {
        card: { callout: ['This PC or a NAS could not be checked.', 'The log has the whole run.'] },
      }],
      ['a missing bucket named from the picked card', () =>
        withPick(folderHome, 's3', { bucket: 'gone', check: 'bucket missing' }), {
        card: { callout: ['No bucket named gone at Amazon S3.', 'Check the bucket name.'] },
      }],
      ['a bucket that did not answer', () => withPick(folderHome, 'r2', { check: 'unreachable' }), {
        card: { callout: ['Cloudflare R2 did not answer.', 'Check the endpoint.'] },
      }],
      ['a bucket that timed out', () => withPick(folderHome, 'other', { check: 'timeout' }), {
        card: { callout: ['Another bucket did not answer.', 'Check the endpoint.'] },
      }],
      ['a key that cannot write', () => withPick(folderHome, 'b2', { bucket: 'far-clips', check: 'not writable' }), {
        card: { callout: ['The key cannot write to far-clips.', 'Give it read and write.'] },
      }],
      ['a bucket whose dry run the server refused: its sentence, and no step', () =>
        withPick(folderHome, 'b2', { check: 'refused', said: 'the plan came back empty; the log has the whole run' }), {
        card: { state: 'refused [bad]', callout: ['the plan came back empty; the log has the whole run', ''] },
        move: { later: true, clips: undefined, act: undefined }, switch: { later: true, act: undefined },
      }],
      ['a word with no sentences: no callout', () => withPick(folderHome, 'b2', { check: 'reachable' }), {
        card: { state: 'reachable [bad]', callout: null }, move: { later: true },
      }],
    ];
    await partOfEach(cases);
  });

  await check('a missing bucket is named from the Bucket field when the card holds none', async () => {
    const page = await openPage(withPick(folderHome, 's3'));
    await page.type('#card-bucket', 'typed-clips');
    await setHost(page, 's.storage.picked.check = "bucket missing"; s.storage.picked.kind = "bucket_missing";');
    await repaint(page);
    part(await read(page), { card: { callout: ['No bucket named typed-clips at Amazon S3.', 'Check the bucket name.'] } },
      'the typed bucket');
    await page.done();
  });

  await check('Copy, Switch and Move paint every stage as their rules say', async () => {
    const cases = [
      ['"ready" with nothing to copy: Switch opens at once', () => toB2({ stage: 'ready', plan_clips: 0 }), {
        move: { later: false, n3: true, name: 'Copy', hint: '', clips: 'nothing to copy | copied', callout: null },
        switch: { later: false, links: PLAYING, act: SWITCH_ACT }, ink: ['switch-go'],
      }],
      ['"none": no plan, so no step is offered (a Switch there would do nothing)',
        () => toB2({ stage: 'none', plan_clips: 0 }), {
          move: { later: true, clips: undefined, act: undefined }, switch: { later: true, act: undefined },
        }],
      ['"ready" with clips to copy', () => toB2({ stage: 'ready' }), {
        move: { later: false, n3: true, name: 'Copy', clips: '3 clips  ·  1.20 GB | ', where: WHERE,
          act: COPY_ACT('3 clips', 'ready'), callout: null },
        switch: { later: true },
      }],
      ['one clip to copy is singular', () => toB2({ stage: 'ready', plan_clips: 1, plan_size: '0.40 GB' }), {
        move: { clips: '1 clip  ·  0.40 GB | ', act: COPY_ACT('1 clip', 'ready') },
      }],
      ['"copying" at 42 percent: the rail, the counts, Stop', () => toB2(COPYING), {
        move: { progress: '1 of 3 clips  ·  0.50 GB of 1.20 GB | 42 % [warn]', rail: 'working 42%', where: WHERE,
          act: { button: 'Stop', hint: 'Stops after the current file. Nothing is removed.', state: '' } },
        switch: { later: true }, ink: [],
      }],
      ['"copied": the full rail, what was already there, the Switch step', () => toB2({ ...COPIED,
        already_clips: 2 }), {
        move: { progress: '3 of 3 clips  ·  1.20 GB  ·  2 already there | copied', rail: 'done 100%' },
        switch: { later: false, links: PLAYING, act: SWITCH_ACT },
      }],
      ['"copied" while a set-up is about to replace the card: no step until it ends', () => {
        const s = toB2(COPIED);
        Object.assign(s.storage.setup, { provider: 'b2', state: 'making a key', working: true });
        return s;
      }, { move: { later: true, act: undefined }, switch: { later: true, act: undefined } }],
      ['the host\'s working fact decides, not the set-up\'s word', () => {
        const s = toB2(COPIED);
        Object.assign(s.storage.setup, { provider: 'b2', state: 'making a key', working: false });
        return s;
      }, { switch: { later: false, act: SWITCH_ACT } }],
      ['"waiting" with what the server is busy with', () => toB2({ ...COPIED, stage: 'waiting', busy: true,
        said: '2 uploads running' }), {
        move: { progress: COPIED_LINE, rail: 'done 100%' },
        switch: { later: false, progress: 'waiting for a quiet box  ·  2 uploads running | waiting [warn]',
          links: PLAYING },
      }],
      ['"waiting" with nothing said', () => toB2({ ...COPIED, stage: 'waiting', busy: true }), {
        switch: { progress: 'waiting for a quiet box | waiting [warn]' },
      }],
      ['"final" with one new clip', () => toB2({ ...COPIED, stage: 'final', busy: true, new_clips: 1 }), {
        switch: { later: false, progress: 'final copy  ·  1 new clip | copying [warn]', links: PLAYING },
      }],
      ['"final" with two new clips', () => toB2({ ...COPIED, stage: 'final', busy: true, new_clips: 2 }), {
        switch: { progress: 'final copy  ·  2 new clips | copying [warn]' },
      }],
      ['"dark": restarting on the new store', () => toB2({ ...COPIED, stage: 'dark', busy: true }), {
        move: { progress: COPIED_LINE },
        switch: { later: false, links: 'restarting on Backblaze B2 | dark [warn]' }, ink: [],
      }],
      ['"incomplete": the failed clips and the first reason', () => toB2({ ...COPYING, stage: 'incomplete', busy: false,
        failed_clips: 2, failed_why: 'the bucket refused the upload (403)' }), {
        move: { progress: '1 of 3 clips  ·  0.50 GB of 1.20 GB | incomplete [bad]', where: WHERE,
          act: COPY_ACT('3 clips'),
          callout: ['2 clips did not arrive: the bucket refused the upload (403).',
            'Nothing was switched; links still play from This PC. Press Copy again: it copies only what is missing.'] },
        switch: { later: true },
      }],
      ['"incomplete" with one clip and no reason', () => toB2({ ...COPYING, stage: 'incomplete', busy: false, failed_clips: 1 }), {
        move: { callout: ['1 clip did not arrive.',
          'Nothing was switched; links still play from This PC. Press Copy again: it copies only what is missing.'] },
      }],
      ['"stopped"', () => toB2({ ...COPYING, stage: 'stopped', busy: false }), {
        move: { progress: '1 of 3 clips  ·  0.50 GB of 1.20 GB | stopped', where: WHERE, act: COPY_ACT('3 clips'),
          callout: null },
      }],
      ['"not-now": an update is installing', () => toB2({ stage: 'not-now' }), {
        move: { clips: '3 clips  ·  1.20 GB | ', where: WHERE, act: COPY_ACT('3 clips', 'not now [bad]'),
          callout: ['An update is installing.', 'Press Copy again when the box is back.'] },
        switch: { later: true },
      }],
      ['"unavailable": no button, the reason in red', () => toB2({ stage: 'unavailable' }), {
        move: { act: { button: null, hint: '', state: 'not available in this server build [bad]' }, callout: null },
      }],
      ['after a switch: one Move panel with the old copy', () => {
        const s = bucketHome();
        Object.assign(s.storage.live, { provider: 'b2', label: 'Backblaze B2' });
        s.storage.provider = 'b2';
        Object.assign(s.storage.move, { stage: 'switched', kind: 'switched', last_move: '2026-12-13 01:10',
          old_store: 'This PC', old_clips: 27 });
        return s;
      }, {
        card: null,
        move: { later: false, n3: false, name: 'Move', hint: 'last move 2026-12-13 01:10',
          old: '27 clips still at This PC · yours to delete there | switched [ok]', callout: null },
        switch: null,
      }],
      ['a later start still tells of the last move', () => {
        const s = folderHome();
        Object.assign(s.storage.move, { stage: 'none', kind: 'none', last_move: '2026-12-12 22:05', old_store: 'Backblaze B2',
          old_clips: 1 });
        return s;
      }, {
        move: { n3: false, name: 'Move', hint: 'last move 2026-12-12 22:05',
          old: '1 clip still at Backblaze B2 · yours to delete there | switched [ok]' },
        switch: null,
      }],
      ['a switch with no last move saved: no hint', () => {
        const s = folderHome();
        Object.assign(s.storage.move, { stage: 'switched', kind: 'switched' });
        return s;
      }, { move: { name: 'Move', hint: '', old: '0 clips still at  · yours to delete there | switched [ok]' } }],
      ['no home: no Move panel even after a move', () => {
        const s = fixture('fresh');
        Object.assign(s.storage.move, { stage: 'switched', kind: 'switched', last_move: '2026-12-13 01:10' });
        return s;
      }, { move: null, switch: null }],
    ];
    await partOfEach(cases);
  });

  await check('the host\'s kinds decide the sentences and the steps, whatever its words say', async () => {
    const cases = [
      ['a folder too small in other words', () =>
        withPick(bucketHome, 'local', { folder: '/mnt/small', free: '120 GB', needed: '340 GB', check: 'too small',
          kind: 'would_not_fit' }), {
        card: { free: '120 GB free [bad]', state: 'too small [bad]', callout: ['340 GB will not fit in /mnt/small.',
          '120 GB is free there. Choose another folder or free some room.'] },
      }],
      ['a missing bucket in other words', () =>
        withPick(folderHome, 's3', { bucket: 'gone', check: 'no such bucket', kind: 'bucket_missing' }), {
        card: { state: 'no such bucket [bad]', callout: ['No bucket named gone at Amazon S3.', 'Check the bucket name.'] },
      }],
      ['a word of a refusal with no kind: no sentences', () =>
        withPick(folderHome, 'b2', { check: 'denied', kind: '' }), { card: { state: 'denied [bad]', callout: null } }],
      ['a copy under way whatever the stage word', () => toB2({ ...COPYING, stage: 'ready', kind: 'copying' }), {
        move: { progress: '1 of 3 clips  ·  0.50 GB of 1.20 GB | 42 % [warn]', rail: 'working 42%',
          act: { button: 'Stop', hint: 'Stops after the current file. Nothing is removed.', state: '' } },
      }],
      ['an update installing in other words', () => toB2({ stage: 'not now', kind: 'not_now' }), {
        move: { act: COPY_ACT('3 clips', 'not now [bad]'),
          callout: ['An update is installing.', 'Press Copy again when the box is back.'] },
      }],
      ['no plan in other words: no step', () => toB2({ stage: 'idle', kind: 'none', plan_clips: 0 }), {
        move: { later: true, clips: undefined, act: undefined }, switch: { later: true, act: undefined },
      }],
      ['after a switch in other words', () => {
        const s = folderHome();
        Object.assign(s.storage.move, { stage: 'moved', kind: 'switched', old_store: 'Backblaze B2', old_clips: 2 });
        return s;
      }, { move: { name: 'Move', old: '2 clips still at Backblaze B2 · yours to delete there | switched [ok]' } }],
      ['the word "switched" without its kind', () => {
        const s = folderHome();
        Object.assign(s.storage.move, { stage: 'switched', kind: 'none' });
        return s;
      }, { move: null, switch: null }],
    ];
    await partOfEach(cases);
  });

  await check('the copy bar: an amber fill easing its width over 240 ms, a sheen every 1.6 s, none asked still',
    async () => {
      for (const [scheme, motion, amber] of [['light', 'no-preference', 'rgb(217, 142, 18)'],
        ['dark', 'no-preference', 'rgb(240, 178, 74)'], ['light', 'reduce', 'rgb(217, 142, 18)']]) {
        const page = await openPage(toB2(COPYING), { scheme });
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme },
          { name: 'prefers-reduced-motion', value: motion }]);
        const bar = await page.evaluate(() => {
          const el = document.getElementById('move-rail');
          const fill = getComputedStyle(el);
          const sheen = getComputedStyle(el, '::after');
          return {
            fill: fill.backgroundColor, width: el.style.width, ease: [fill.transitionProperty, fill.transitionDuration],
            sheen: sheen.display === 'none' ? null : [sheen.animationDuration, sheen.animationIterationCount],
          };
        });
        same(bar, {
          fill: amber, width: '42%', ease: ['width', '0.24s'],
          sheen: motion === 'reduce' ? null : ['1.6s', 'infinite'],
        }, `${scheme}, motion ${motion}`);
        await page.done();
      }
      const page = await openPage(toB2(COPIED));
      same(await page.$eval('#move-rail', (el) => [getComputedStyle(el).backgroundColor,
        getComputedStyle(el, '::after').content]), ['rgb(167, 171, 179)', 'none'], 'copied: full and grey, no sheen');
      await page.done();
    });

  await check('the stage follows the host from one answer to the next', async () => {
    const page = await openPage(toB2({ stage: 'ready' }));
    const steps = [
      [COPYING, { move: { rail: 'working 42%' }, switch: { later: true } }],
      [COPIED, { move: { rail: 'done 100%', act: undefined }, switch: { later: false, act: SWITCH_ACT } }],
      [{ stage: 'incomplete', busy: false, failed_clips: 1 }, { move: { rail: undefined, act: COPY_ACT('3 clips') },
        switch: { later: true, links: undefined, act: undefined } }],
    ];
    for (const [move, wanted] of steps) {
      await setHost(page, 'Object.assign(s.storage.move, a);', staged(move));
      await repaint(page);
      part(await read(page), wanted, `after ${move.stage}`);
    }
    await page.done();
  });

  await check('Check on a picked bucket: the form, "checking" until the answer, the keys emptied after it',
    async () => {
      const page = await openPage(withPick(folderHome, 'other'));
      await page.type('#card-endpoint', 'https://nas.local:9000');
      await page.type('#card-bucket', 'clips');
      await page.click('#card-path-style');
      await page.type('#card-access', 'canary-access-0001');
      await page.type('#card-secret', 'canary-secret-0002');
      await answer(page, 'check_picked', { hold: true });
      await page.click('#card-check');
      same(await cell(page, 'card-state'), 'checking [warn]', 'the working word');
      same(await calls(page, 'check_picked'), [{ form: {
        provider: 'other', endpoint: 'https://nas.local:9000', bucket: 'clips', key_prefix: '', force_path_style: true,
        access_key: 'canary-access-0001', secret_key: 'canary-secret-0002',
      } }], 'check_picked arguments');
      await repaint(page);
      same(await cell(page, 'card-state'), 'checking [warn]', 'a refresh leaves the working word');
      same((await read(page)).fields.typed, ['canary-access-0001', 'canary-secret-0002'], 'keys kept while checking');
      await setHost(page, `Object.assign(s.storage.picked, { endpoint: 'https://nas.local:9000', bucket: 'clips',
        force_path_style: true, keys_set: true, check: 'writable', kind: 'writable', good: true });
        Object.assign(s.storage.move, { stage: 'ready', kind: 'ready', plan_clips: 2, plan_size: '0.80 GB' });`);
      await release(page, 'check_picked');
      await settled(page);
      part(await read(page), {
        card: { state: 'writable [ok]', keys: ['set [ok]', 'set [ok]'], held: [DOTS, DOTS], checkInk: false },
        fields: { endpoint: 'https://nas.local:9000', bucket: 'clips', pathStyle: true, typed: ['', ''] },
        move: { later: false, clips: '2 clips  ·  0.80 GB | ', act: { button: 'Copy 2 clips [ink]',
          hint: 'This PC keeps every file.', state: 'ready' } },
      }, 'after the answer');

      await answer(page, 'check_picked', { reject: 'a move is under way' });
      await page.type('#card-access', 'canary-access-0003');
      await page.click('#card-check');
      await settled(page, 'check_picked', 2);
      same(await cell(page, 'card-state'), 'a move is under way [bad]', 'the refusal');
      same((await read(page)).fields.typed, ['canary-access-0003', ''], 'a refused check keeps the keys');
      const text = await page.evaluate(() => document.body.innerText + [...document.querySelectorAll('input')]
        .filter((i) => i.type !== 'password').map((i) => i.value + i.placeholder).join(' '));
      same(/canary/.test(text), false, 'no key readable on the page');
      await page.done();
    });

  await check('the picked folder: Choose… fills the field, Check sends the folder form, steps open', async () => {
    const page = await openPage(withPick(bucketHome, 'local'));
    await answer(page, 'choose_folder', { value: '/media/nas/clips' });
    await page.click('#card-choose');
    await settled(page, 'choose_folder', 1);
    same(await value(page, 'card-folder'), '/media/nas/clips', 'the chosen folder');
    await repaint(page);
    same(await value(page, 'card-folder'), '/media/nas/clips', 'kept over a refresh');
    await answer(page, 'choose_folder', { reject: 'the window is gone' });
    await page.click('#card-choose');
    await settled(page, 'choose_folder', 2);
    same(await cell(page, 'card-free'), 'the window is gone [bad]', 'a refusal beside the field');
    await page.click('#card-check');
    await settled(page, 'check_picked', 1);
    same(await calls(page, 'check_picked'), [{ form: { provider: 'local', folder: '/media/nas/clips' } }],
      'the folder form');
    await setState(page, withPick(folderHome, 'b2'));
    await repaint(page);
    await page.click('#card-steps');
    await settled(page, 'open', 1);
    same(await calls(page, 'open'), [{ place: 'steps:b2' }], 'the picked card\'s steps');
    await answer(page, 'open', { reject: 'the system opener could not open the steps' });
    await page.click('#card-steps');
    await settled(page, 'open', 2);
    same(await cell(page, 'card-state'), 'the system opener could not open the steps [bad]', 'a refusal beside the button');
    await page.done();
  });

  await check('a pick changed and back: what was typed for each card returns, the keys never do', async () => {
    const page = await openPage(withPick(folderHome, 'r2'));
    await page.type('#card-endpoint', 'https://acc.r2.cloudflarestorage.com');
    await page.type('#card-bucket', 'r2-clips');
    await page.type('#card-access', 'canary-access-0005');
    await setHost(page, 's.storage.picked = a;', withPick(folderHome, 'other').storage.picked);
    await repaint(page);
    part(await read(page), { card: { head: 'Another bucket' },
      fields: { endpoint: '', bucket: '', pathStyle: false, typed: ['', ''] } }, 'another card starts empty');
    await page.type('#card-endpoint', 'https://nas.local:9000');
    await page.click('#card-path-style');
    await setHost(page, 's.storage.picked = a;', withPick(folderHome, 'r2').storage.picked);
    await repaint(page);
    part(await read(page), { card: { head: 'Cloudflare R2' }, fields: {
      endpoint: 'https://acc.r2.cloudflarestorage.com', bucket: 'r2-clips', pathStyle: false, typed: ['', ''] } },
    'R2\'s typed values come back');
    await setHost(page, 's.storage.picked = a;', withPick(folderHome, 'other').storage.picked);
    await repaint(page);
    part(await read(page), { fields: { endpoint: 'https://nas.local:9000', bucket: '', pathStyle: true } },
      'and the other card\'s');
    await setHost(page, 's.storage.picked = null;');
    await repaint(page);
    await setHost(page, 's.storage.picked = a;', withPick(folderHome, 'b2', { endpoint: 'https://b2.example',
      bucket: 'held' }).storage.picked);
    await repaint(page);
    part(await read(page), { fields: { endpoint: 'https://b2.example', bucket: 'held' } },
      'a card new to the panel shows what the host holds');
    await page.done();
  });

  await check('Copy, Stop and Switch send their commands; a refusal shows in the action\'s cell', async () => {
    const page = await openPage(toB2({ stage: 'ready' }));
    await answer(page, 'start_move', { hold: true });
    await page.click('#move-go');
    await setHost(page, 'Object.assign(s.storage.move, a);', staged(COPYING));
    await release(page, 'start_move');
    await settled(page, 'start_move', 1);
    part(await read(page), { move: { act: { button: 'Stop', state: '' } } }, 'copying after Copy');
    await page.click('#move-go');
    await settled(page, 'stop_move', 1);
    same((await calls(page, 'start_move')).length, 1, 'Stop did not start another copy');
    await setHost(page, 'Object.assign(s.storage.move, a);', staged(COPIED));
    await repaint(page);
    await page.click('#switch-go');
    await settled(page, 'switch_store', 1);
    same([await calls(page, 'start_move'), await calls(page, 'stop_move'), await calls(page, 'switch_store')],
      [[{}], [{}], [{}]], 'one call each, with no arguments');

    await setHost(page, 'Object.assign(s.storage.move, { stage: "stopped", kind: "stopped", busy: false });');
    await repaint(page);
    await answer(page, 'start_move', { reject: 'a move is under way' });
    await page.click('#move-go');
    await settled(page, 'start_move', 2);
    same(await cell(page, 'move-act-state'), 'a move is under way [bad]', 'the refusal');
    await answer(page, 'switch_store', { reject: 'the host bridge is not ready' });
    await setHost(page, 'Object.assign(s.storage.move, a);', staged(COPIED));
    await repaint(page);
    await page.click('#switch-go');
    await settled(page, 'switch_store', 2);
    same(await cell(page, 'switch-act-state'), 'the host bridge is not ready [bad]', 'the switch\'s refusal');
    await page.done();
  });

  await check('a refused pick shows beside the picked card\'s Check, or in the card when none is picked',
    async () => {
      const page = await openPage(folderHome());
      await answer(page, 'pick_store', { reject: 'not now' });
      await page.click(cardSelector('b2'));
      await settled(page, 'pick_store', 1);
      same(await page.$eval(`${cardSelector('b2')} .rs`, (c) => `${c.textContent} ${c.className}`), 'not now rs bad',
        'in the card');
      await setState(page, withPick(folderHome, 'b2'));
      await repaint(page);
      await answer(page, 'pick_store', { reject: 'a move is under way' });
      await page.click(cardSelector('s3'));
      await settled(page, 'pick_store', 2);
      same(await cell(page, 'card-state'), 'a move is under way [bad]', 'beside Check');
      await page.done();
    });
}

// ---- Screenshots for a person to look at.

async function screenshots() {
  const out = outDir('move-page');
  const switched = bucketHome();
  Object.assign(switched.storage.live, { provider: 'b2', label: 'Backblaze B2', bucket: 'far-clips' });
  Object.assign(switched.storage, { provider: 'b2', bucket: 'far-clips' });
  Object.assign(switched.storage.move, { stage: 'switched', kind: 'switched', last_move: '2026-12-13 01:10',
    old_store: 'This PC', old_clips: 27 });
  const shots = [
    ['denied', withPick(folderHome, 'b2', { check: 'denied', endpoint: 'https://s3.eu-central-003.backblazeb2.com',
      bucket: 'far-clips' })],
    ['would-not-fit', withPick(bucketHome, 'local', { folder: '/mnt/small', free: '120 GB', needed: '340 GB',
      check: 'would not fit' })],
    ['ready', toB2({ stage: 'ready' })],
    ['copying', toB2(COPYING)],
    ['waiting', toB2({ ...COPIED, stage: 'waiting', busy: true, already_clips: 1, said: '2 uploads running' })],
    ['failed-copy', toB2({ ...COPYING, stage: 'incomplete', busy: false, failed_clips: 2,
      failed_why: 'the bucket refused the upload (403)' })],
    ['switched', switched],
  ];
  for (const [name, state] of shots) {
    for (const scheme of ['light', 'dark']) {
      const page = await openPage(state, { scheme, height: 900 });
      await screenshot(page, path.join(out, `${name}-${scheme}.png`), { fullPage: true });
      await page.done();
    }
  }
  const narrow = await openPage(toB2(COPYING), { width: 560 });
  await screenshot(narrow, path.join(out, 'copying-narrow.png'), { fullPage: true });
  await narrow.done();
}

await withPreview(puppeteer, async (open) => {
  openPage = open;
  await run();
  await check('screenshots in out/move-page/', screenshots);
});
t.finish();
