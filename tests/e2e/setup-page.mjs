#!/usr/bin/env node
// The set-up route of the Storage screen in headless Chromium, without the program: the stand-in
// bridge answers state answers built from the fixtures. The route opens from the R2 and B2 cards'
// Set up, paints the host's set-up words, sends the pasted secrets once and forgets them, stays in
// the live panel once the first bucket became the home, and opens in the picked card's panel when
// a home is set. Screenshots (open, working, ready, refused; R2 and B2, in the live panel and in
// the picked card's panel) in out/setup-page/.
//
// Usage: node setup-page.mjs   (CHROMIUM=/path/to/chromium to use another browser)
// Exit code 0 only when every check passed; 77 when puppeteer-core or Chromium is missing (1
// under CI=true).

import path from 'node:path';

import {
  answer, calls, E2E_DIR, fixture, folderHome, loadPuppeteer, outDir, release, repaint, Runner, same, screenshot,
  setHost, setState, settled, setupFacts, VERDICT_KIND, waitFor, withPreview,
} from './lib/harness.mjs';

const puppeteer = await loadPuppeteer();

// Pasted values no page may keep once Set up was pressed.
const CANARY = {
  token: 'CANARYTOKENr2a81f0c3d5e7b9',
  keyId: 'CANARYKEYID004b2c9e1f7a',
  key: 'CANARYKEYK005d3e8f1a6b2c4',
};
const R2_STEPS = [
  '1 Create a Cloudflare account',
  '2 Add R2 | Cloudflare asks for a card. The first 10 GB are free.',
  '3 Create an API token: Workers R2 Storage · Edit, and Create additional tokens, expiring in 1 hour',
  '4 Paste the token | Token',
];
const B2_STEPS = [
  '1 Create a Backblaze account | No card needed.',
  '2 Create an application key named tessari: all buckets, read and write, no prefix, duration 3600 — it ' +
    'expires on its own in an hour',
  '3 Paste the key ID and the key | Key ID | Key',
];

// ---- State answers.

const firstRun = () => fixture('fresh');

// The host's set-up record with the word `word` and its facts, unless `more` names them.
const setupOf = (state, provider, word, more = {}) => {
  state.storage.setup = { provider, state: word, working: false, ...setupFacts(word), said: '', deleted: false,
    unanswered: false, left: '', ...more };
  return state;
};
// The host at work on a set-up: making the bucket, a key, or checking.
const WORKING = { working: true };
// The host's sentence for a bucket made but used nowhere.
const LEFT = 'the bucket tessari-ab12cd and its key 4e8b2a7c were made at Cloudflare R2 and left unused ' +
  '(a move is under way); delete them there, or use them';

// A first bucket just made by the set-up of `provider`: the home is set.
function madeHome(provider) {
  const s = fixture('running');
  const endpoint = provider === 'r2' ? 'https://0123abcd.r2.cloudflarestorage.com'
    : 'https://s3.us-west-004.backblazeb2.com';
  const label = provider === 'r2' ? 'Cloudflare R2' : 'Backblaze B2';
  Object.assign(s.storage, { provider, endpoint, bucket: 'tessari-k3x9q2', keys_set: true,
    check: { verdict: 'ok', good: true, message: 's3: tessari-k3x9q2 answered' } });
  Object.assign(s.storage.live, { provider, label, bucket: 'tessari-k3x9q2', keys_set: true,
    checked_ago: 'checked 2 s ago', verdict: 'writable', good: true, change: '' });
  return setupOf(s, provider, 'ready', { deleted: true });
}

const pickedCard = (provider, check = '', good = false) => ({
  provider, label: provider === 'r2' ? 'Cloudflare R2' : 'Backblaze B2',
  to: provider === 'r2' ? 'Cloudflare R2' : 'Backblaze B2', endpoint: '', bucket: '', key_prefix: '',
  force_path_style: false, folder: '', keys_set: false, check, kind: VERDICT_KIND[check] || '', good, free: '', needed: '',
  said: '',
});

const t = new Runner();
const check = (name, body) => t.check(name, body);

let open;
// Pages that ask for reduced motion: the route is revealed without a smooth scroll, so a click
// that follows lands where it aims.
async function openPage(state, opts = {}) {
  const page = await open(state, opts);
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: opts.scheme || 'light' },
    { name: 'prefers-reduced-motion', value: 'reduce' }]);
  return page;
}

// ---- Helpers over the page.

const setupButton = (id) => `#cards .choice[data-card="${id}"] .setup-open`;
async function pressSetup(page, id) {
  await page.click(setupButton(id));
  await settled(page);
}

// What the route shows, as a person sees it: null when it is closed.
function readRoute() {
  const $ = (id) => document.getElementById(id);
  const shown = (el) => !!el && !el.hidden && el.getClientRects().length > 0;
  const box = $('setup');
  const cellWords = (el) => {
    const kind = el.className.replace(/^rs\s*/, '');
    return kind ? `${el.textContent} [${kind}]` : el.textContent;
  };
  const ink = [...document.querySelectorAll('#screen-storage button.primary')].filter(shown).map((b) => b.id);
  const setupButtons = [...document.querySelectorAll('#cards .setup-open')].filter(shown)
    .map((b) => b.closest('.choice').dataset.card);
  if (!shown(box)) return { route: null, ink, setupButtons };
  const steps = [...box.querySelectorAll('.steps')].filter(shown).flatMap((list) =>
    [...list.children].map((li) => {
      const parts = [...li.querySelectorAll('button.link, .step-text, .hint, label')].map((e) => e.textContent);
      return `${li.querySelector('.badge').textContent} ${parts.join(' | ')}`;
    }));
  const panel = box.closest('.panel');
  return {
    route: {
      panel: panel.id,
      underHead: box.previousElementSibling === panel.querySelector('.panel-head'),
      steps,
      state: cellWords($('setup-state')),
      go: $('setup-go').disabled ? 'disabled' : 'enabled',
      after: shown($('setup-after')) ? $('setup-after').textContent : null,
    },
    ink,
    setupButtons,
  };
}
const read = (page) => page.evaluate(readRoute);

// The parts of `got` named in `wanted`, compared as a whole.
function part(got, wanted, what) {
  const pick = (g, w) => (w && typeof w === 'object' && !Array.isArray(w) && g && typeof g === 'object'
    ? Object.fromEntries(Object.keys(w).map((k) => [k, pick(g[k], w[k])]))
    : g);
  same(pick(got, wanted), wanted, what);
}

// Everything on the page a person could read or a script could take: its text and the value of
// every field.
const pageHolds = (page) => page.evaluate(() => document.body.innerText + '\n' +
  [...document.querySelectorAll('input')].map((i) => i.value).join('\n'));

// ---- The checks.

async function run() {
  await check('first run: Set up on R2 opens its steps in the live panel, with Set up in ink', async () => {
    const page = await openPage(firstRun());
    same(await read(page), { route: null, ink: ['check'], setupButtons: ['r2', 'b2'] }, 'closed at first');
    await pressSetup(page, 'r2');
    same(await read(page), {
      route: { panel: 'live-panel', underHead: true, steps: R2_STEPS, state: '', go: 'enabled', after: null },
      ink: ['setup-go'], setupButtons: ['r2', 'b2'],
    }, 'the R2 route');
    same(await page.evaluate(() => document.activeElement.textContent), 'Create a Cloudflare account',
      'the first step has the focus');
    same(await calls(page, 'pick_store'), [], 'no pick before a home exists');

    await pressSetup(page, 'b2');
    part(await read(page), { route: { panel: 'live-panel', steps: B2_STEPS, state: '' }, ink: ['setup-go'] },
      'B2 takes the live panel over');
    same(await page.$eval('#live-head', (h) => h.textContent), 'Backblaze B2', 'the live panel is B2\'s');
    same(await page.evaluate(() => document.activeElement.textContent), 'Create a Backblaze account',
      'B2\'s first step has the focus');

    await page.click('#cards .choice[data-card="s3"]');
    same(await read(page), { route: null, ink: ['check'], setupButtons: ['r2', 'b2'] },
      'a card without a set-up closes the route');
    await page.click('#cards .choice[data-card="r2"]');
    same((await read(page)).route, null, 'choosing R2 by its radio does not open the route again');
    await page.done();
  });

  await check('the step texts open their places', async () => {
    const page = await openPage(firstRun());
    await pressSetup(page, 'r2');
    for (const text of ['Create a Cloudflare account', 'Add R2', 'Create an API token']) {
      const [button] = await page.$$(`xpath/.//button[starts-with(normalize-space(.), "${text}")]`);
      await button.click();
    }
    await pressSetup(page, 'b2');
    for (const text of ['Create a Backblaze account', 'Create an application key']) {
      const [button] = await page.$$(`xpath/.//button[starts-with(normalize-space(.), "${text}")]`);
      await button.click();
    }
    await settled(page, 'open', 5);
    same((await calls(page, 'open')).map((a) => a.place),
      ['setup:r2-account', 'setup:r2-plan', 'setup:r2-token', 'setup:b2-account', 'setup:b2-keys'], 'places');
    // A page that does not open: the refusal under its step's text, the problems line as it was.
    const problems = () => page.$eval('#problems', (el) => [el.hidden, el.textContent]);
    const before = await problems();
    const [step] = await page.$$('xpath/.//button[starts-with(normalize-space(.), "Create a Backblaze account")]');
    const beside = () => step.evaluate((b) => {
      const el = b.closest('.step').querySelector(':scope > .rs');
      return [el.textContent, el.className, el.getClientRects().length > 0];
    });
    await answer(page, 'open', { reject: 'the system opener could not open https://www.backblaze.example/sign-up' });
    await step.click();
    await settled(page);
    same(await beside(), ['the system opener could not open https://www.backblaze.example/sign-up', 'rs bad', true],
      'the refusal under the step');
    same(await problems(), before, 'the problems line as it was');
    await answer(page, 'open', null);
    await step.click();
    await settled(page);
    same(await beside(), ['', 'rs', false], 'gone once the page opens');
    await page.done();
  });

  await check('the route paints the host\'s set-up words as its rules say', async () => {
    const cases = [
      // [what, card pressed, setup record, wanted]
      ['working: amber, Set up disabled, no card offers Set up', 'r2', ['r2', 'making a key', WORKING],
        { route: { state: 'making a key [warn]', go: 'disabled', after: null }, ink: ['setup-go'], setupButtons: [] }],
      ['checking is working too', 'b2', ['b2', 'checking', WORKING],
        { route: { state: 'checking [warn]', go: 'disabled' }, setupButtons: [] }],
      ['ready with the token deleted', 'r2', ['r2', 'ready', { deleted: true }],
        { route: { state: 'ready [ok]', go: 'enabled', after: 'The token you pasted was deleted.' }, ink: ['check'],
          setupButtons: ['r2', 'b2'] }],
      ['ready with the deletion unanswered', 'r2', ['r2', 'ready', { unanswered: true }],
        { route: { state: 'ready [ok]', after: 'The token you pasted was not deleted.' } }],
      ['ready with the key deleted', 'b2', ['b2', 'ready', { deleted: true }],
        { route: { after: 'The key you pasted was deleted.' } }],
      ['ready with a key that may not delete keys', 'b2', ['b2', 'ready', { unanswered: true }],
        { route: { after: 'The key you pasted was not deleted.' } }],
      ['ready with the deletion refused', 'r2',
        ['r2', 'ready', { said: 'Cloudflare: Authentication error (10000)' }],
        { route: { state: 'ready [ok]', after: 'refused: Cloudflare: Authentication error (10000)' } }],
      ['ready with nothing to say about the deletion', 'b2', ['b2', 'ready'],
        { route: { state: 'ready [ok]', after: null }, ink: ['check'] }],
      ['refused: the provider\'s words in red, no after-line', 'r2',
        ['r2', 'refused', { said: 'Cloudflare: the token has no permission to make buckets' }],
        { route: { state: 'refused: Cloudflare: the token has no permission to make buckets [bad]', go: 'enabled',
          after: null }, ink: ['setup-go'] }],
      ['unreachable', 'b2', ['b2', 'unreachable'], { route: { state: 'unreachable [bad]', after: null } }],
      ['a bucket word of the check', 'r2', ['r2', 'denied'], { route: { state: 'denied [bad]' } }],
      ['a bucket made and left: the host\'s sentence names it', 'r2', ['r2', 'unavailable', { left: LEFT }],
        { route: { state: 'unavailable [bad]', go: 'enabled', after: LEFT } }],
      ['the words of another provider\'s set-up are not this route\'s', 'r2', ['b2', 'refused', { said: 'no' }],
        { route: { state: '', go: 'enabled', after: null }, ink: ['setup-go'] }],
      // The host's facts decide, whatever its words say.
      ['ready in other words', 'r2', ['r2', 'bucket made', { ready: true, deleted: true }],
        { route: { state: 'bucket made [ok]', go: 'enabled', after: 'The token you pasted was deleted.' }, ink: ['check'] }],
      ['the word "ready" without the fact', 'r2', ['r2', 'ready', { ready: false, deleted: true }],
        { route: { state: 'ready [bad]', after: null }, ink: ['setup-go'] }],
      ['a refusal in other words', 'r2', ['r2', 'declined', { failure: 'refused', said: 'Cloudflare: no' }],
        { route: { state: 'refused: Cloudflare: no [bad]', after: null }, ink: ['setup-go'] }],
    ];
    for (const [what, card, [provider, word, more], wanted] of cases) {
      const page = await openPage(firstRun());
      await pressSetup(page, card);
      await setState(page, setupOf(firstRun(), provider, word, more));
      await repaint(page);
      part(await read(page), wanted, what);
      await page.done();
    }
  });

  await check('a set-up under way opens its route by itself; another provider\'s does not', async () => {
    const page = await openPage(setupOf(firstRun(), 'r2', 'making the bucket', WORKING));
    part(await read(page), { route: { panel: 'live-panel', steps: R2_STEPS, state: 'making the bucket [warn]',
      go: 'disabled' }, setupButtons: [] }, 'the R2 route of a running set-up');
    await setState(page, setupOf(firstRun(), 'b2', 'making a key', WORKING));
    await repaint(page);
    part(await read(page), { route: null, setupButtons: [] }, 'a B2 set-up is not the R2 card\'s');
    await page.done();
  });

  await check('Set up sends the pasted token once, empties the field first, then follows the host', async () => {
    const page = await openPage(firstRun());
    await pressSetup(page, 'r2');
    await page.type('#setup-token', CANARY.token);
    await waitFor(page, () => document.getElementById('setup-token-field').classList.contains('shaped'),
      'the tick of a well-shaped token');
    same((await calls(page, 'shaped')).at(-1), { field: 'key', value: CANARY.token }, 'asked as a key');
    await answer(page, 'setup_store', { hold: true });
    await page.click('#setup-go');
    same(await calls(page, 'setup_store'), [{ provider: 'r2', token: CANARY.token, keyId: '', key: '' }],
      'the arguments');
    same(await page.evaluate(() => [document.getElementById('setup-token').value,
      document.getElementById('setup-token-field').classList.contains('shaped')]), ['', false],
    'the field and its tick emptied before the answer');
    part(await read(page), { route: { state: 'making the bucket [warn]' } }, 'the working word at once');
    for (const word of ['making a key', 'checking']) {
      await setHost(page,
        's.storage.setup = { provider: "r2", state: a, working: true, ready: false, failure: "", said: "", ' +
        'deleted: false, unanswered: false };',
        word);
      await repaint(page);
      part(await read(page), { route: { state: `${word} [warn]`, go: 'disabled' }, setupButtons: [] },
        `"${word}" arrives with a repaint while the command runs`);
    }
    await setState(page, madeHome('r2'));
    await release(page, 'setup_store');
    await settled(page, 'setup_store', 1);
    part(await read(page), {
      route: { panel: 'live-panel', underHead: true, state: 'ready [ok]', go: 'enabled',
        after: 'The token you pasted was deleted.' },
      ink: ['check'], setupButtons: ['b2'],
    }, 'ready: the first-run route stays in the live panel');
    const home = await page.evaluate(() => ({
      liveRow: !document.getElementById('live-row').hidden,
      onNow: document.querySelector('#cards .choice[data-card="r2"] .rs').textContent,
      head: document.getElementById('live-head').textContent,
    }));
    same(home, { liveRow: true, onNow: 'on now', head: 'Cloudflare R2' }, 'the bucket is the home');
    same((await pageHolds(page)).includes(CANARY.token), false, 'the token is nowhere on the page');
    await answer(page, 'setup_store', { reject: 'on now' });
    await page.click('#setup-go');
    await settled(page, 'setup_store', 2);
    same((await calls(page, 'setup_store'))[1].provider, 'r2', 'the held route names its own card');
    part(await read(page), { route: { state: 'on now [bad]' } }, 'the host\'s refusal of the live provider');

    await page.click('.tab[data-screen="settings"]');
    await page.click('.tab[data-screen="storage"]');
    same(await page.$eval('#live-panel', (p) => p.hidden), true, 'another screen lets the held route go');
    same((await read(page)).route, null, 'and the route with it');
    await page.done();
  });

  await check('B2\'s Set up sends the key id and the key, both fields emptied', async () => {
    const page = await openPage(firstRun());
    await pressSetup(page, 'b2');
    await page.type('#setup-key-id', CANARY.keyId);
    await page.type('#setup-key', CANARY.key);
    await page.click('#setup-go');
    await settled(page, 'setup_store', 1);
    same(await calls(page, 'setup_store'), [{ provider: 'b2', token: '', keyId: CANARY.keyId, key: CANARY.key }],
      'the arguments');
    same(await page.evaluate(() => ['setup-token', 'setup-key-id', 'setup-key']
      .map((id) => document.getElementById(id).value)), ['', '', ''], 'every set-up field emptied');
    same((await pageHolds(page)).includes(CANARY.keyId) || (await pageHolds(page)).includes(CANARY.key), false,
      'the key is nowhere on the page');
    await page.done();
  });

  await check('a refused Set up shows the host\'s sentence in red; the pasted text is gone all the same', async () => {
    const page = await openPage(firstRun());
    await pressSetup(page, 'r2');
    await page.type('#setup-token', '   ');
    await answer(page, 'setup_store', { reject: 'not set' });
    await page.click('#setup-go');
    await settled(page, 'setup_store', 1);
    part(await read(page), { route: { state: 'not set [bad]', go: 'enabled' } }, 'the refusal');
    same(await page.$eval('#setup-token', (f) => f.value), '', 'the field was emptied before the call');
    await page.done();
  });

  await check('with a home, Set up picks the card and opens its route in the picked card\'s panel', async () => {
    const page = await openPage(folderHome());
    await setHost(page, 's.storage.picked = a;', pickedCard('b2'));
    await pressSetup(page, 'b2');
    same(await calls(page, 'pick_store'), [{ provider: 'b2' }], 'the card is picked');
    same(await read(page), {
      route: { panel: 'card-panel', underHead: true, steps: B2_STEPS, state: '', go: 'enabled', after: null },
      ink: ['setup-go'], setupButtons: ['r2', 'b2'],
    }, 'the B2 route under the picked card\'s head, the card\'s Check without ink');
    same(await page.evaluate(() => document.activeElement.textContent), 'Create a Backblaze account',
      'the first step has the focus');
    same(await page.$eval('#live-panel', (p) => p.hidden), true, 'the live panel stays closed');

    await page.type('#setup-key-id', CANARY.keyId);
    await page.type('#setup-key', CANARY.key);
    await answer(page, 'setup_store', { hold: true });
    await page.click('#setup-go');
    same(await calls(page, 'setup_store'), [{ provider: 'b2', token: '', keyId: CANARY.keyId, key: CANARY.key }],
      'the picked card\'s set-up');
    await setHost(page, 's.storage.setup = a;',
      { provider: 'b2', state: 'checking', working: true, ready: false, failure: '', said: '', deleted: false,
        unanswered: false });
    await repaint(page);
    part(await read(page), { route: { panel: 'card-panel', state: 'checking [warn]', go: 'disabled' },
      ink: ['setup-go'], setupButtons: [] }, 'checking');
    await setHost(page, `s.storage.setup = a; s.storage.picked = Object.assign(s.storage.picked, {
      endpoint: 'https://s3.us-west-004.backblazeb2.com', bucket: 'tessari-k3x9q2', keys_set: true,
      check: 'writable', kind: 'writable', good: true }); s.storage.move.plan_clips = 27; s.storage.move.plan_size = '3.4 GB';`,
    { provider: 'b2', state: 'ready', working: false, ready: true, failure: '', said: '', deleted: false,
      unanswered: true });
    await release(page, 'setup_store');
    await settled(page, 'setup_store', 1);
    part(await read(page), { route: { panel: 'card-panel', state: 'ready [ok]', go: 'enabled',
      after: 'The key you pasted was not deleted.' }, ink: ['move-go'] }, 'ready: Copy takes the ink');
    same(await page.evaluate(() => ['card-endpoint', 'card-bucket'].map((id) => document.getElementById(id).value)),
      ['https://s3.us-west-004.backblazeb2.com', 'tessari-k3x9q2'], 'the made bucket fills the card');
    same((await pageHolds(page)).includes(CANARY.key), false, 'the key is nowhere on the page');

    await page.click('.tab[data-screen="settings"]');
    await page.click('.tab[data-screen="storage"]');
    part(await read(page), { route: { panel: 'card-panel', state: 'ready [ok]' } },
      'another screen does not close a picked card\'s route');
    await page.done();
  });

  await check('a repaint while the pick is on its way keeps the route; a refused pick does not open it', async () => {
    const page = await openPage(folderHome());
    await answer(page, 'pick_store', { hold: true });
    await page.click(setupButton('r2'));
    await repaint(page);
    same((await read(page)).route, null, 'nothing to show before the pick is there');
    await setHost(page, 's.storage.picked = a;', pickedCard('r2'));
    await release(page, 'pick_store');
    await settled(page, 'pick_store', 1);
    part(await read(page), { route: { panel: 'card-panel', steps: R2_STEPS }, ink: ['setup-go'] },
      'the route opens with the pick');

    await answer(page, 'pick_store', { reject: 'a move is under way' });
    await page.click(setupButton('b2'));
    await settled(page, 'pick_store', 2);
    same(await page.$eval('#card-state', (c) => `${c.textContent} ${c.className}`), 'a move is under way rs bad',
      'the refusal beside the picked card\'s Check');
    same((await read(page)).route, null, 'no route opens for the refused card');
    await answer(page, 'pick_store', null);
    await setHost(page, 's.storage.picked = a;', pickedCard('b2'));
    await page.click('#cards .choice[data-card="b2"]');
    await settled(page, 'pick_store', 3);
    same((await read(page)).route, null, 'picking B2 by its radio later does not open its route');
    await page.done();
  });

  await check('the picked card\'s Check waits while a set-up works, as the host does', async () => {
    const withCard = (provider, word, more) => {
      const s = folderHome();
      s.storage.picked = pickedCard('r2');
      return setupOf(s, provider, word, more);
    };
    const page = await openPage(withCard('', ''));
    const cases = [
      // [what, setup record, Check offered]
      ['no set-up', ['', ''], true],
      ['making the bucket', ['r2', 'making the bucket', WORKING], false],
      ['ready', ['r2', 'ready', { deleted: true }], true],
      ['checking', ['r2', 'checking', WORKING], false],
      ['refused', ['r2', 'refused', { said: 'Cloudflare: no' }], true],
      ['another provider\'s set-up at work', ['b2', 'making a key', WORKING], false],
      ['a working word without the fact', ['r2', 'making a key'], true],
    ];
    let sent = 0;
    for (const [what, [provider, word, more], offered] of cases) {
      await setState(page, withCard(provider, word, more));
      await repaint(page);
      same(await page.$eval('#card-check', (b) => b.disabled), !offered, `${what}: Check ${offered ? 'offered' : 'disabled'}`);
      await page.click('#card-check');
      if (offered) sent += 1;
      await settled(page, 'check_picked', sent);
      same((await calls(page, 'check_picked')).length, sent, `${what}: ${offered ? 'a' : 'no'} check_picked`);
    }
    await page.done();
  });

  await check('cards offer Set up except on the live card and while a copy runs', async () => {
    const live = madeHome('b2');
    live.storage.setup = { provider: '', state: '', working: false, ready: false, failure: '', said: '',
      deleted: false, unanswered: false };
    const page = await openPage(live);
    part(await read(page), { route: null, setupButtons: ['r2'] }, 'not on the live B2 card');
    await setHost(page, `s.storage.picked = a; Object.assign(s.storage.move, { stage: 'copying', kind: 'copying', busy: true });`,
      pickedCard('r2', 'writable', true));
    await repaint(page);
    part(await read(page), { setupButtons: [] }, 'none while a copy runs');
    await page.done();
  });
}

// ---- Screenshots for a person to look at: both routes open, working, ready and refused.

async function screenshots() {
  const out = outDir('setup-page');
  const refused = {
    r2: 'Cloudflare: the token may not list accounts (9109)',
    b2: 'Backblaze: the key may not write buckets (unauthorized)',
  };
  for (const card of ['r2', 'b2']) {
    const shots = [
      ['open', null],
      ['working', setupOf(firstRun(), card, 'making a key', WORKING)],
      ['ready', madeHome(card)],
      ['refused', setupOf(firstRun(), card, 'refused', { said: refused[card] })],
      ['step-refused', null],
    ];
    for (const [name, state] of shots) {
      for (const scheme of ['light', 'dark']) {
        const page = await openPage(firstRun(), { scheme, height: 900 });
        await pressSetup(page, card);
        if (card === 'r2') await page.type('#setup-token', 'x'.repeat(40));
        if (state) {
          await setState(page, state);
          await repaint(page);
        }
        if (name === 'step-refused') {
          await answer(page, 'open', { reject: 'the system opener could not open the page' });
          await page.click(`#setup-${card} button[data-place]`);
          await settled(page);
        }
        await page.evaluate(() => document.activeElement && document.activeElement.blur());
        await page.evaluate(() => window.scrollTo(0, 0));
        await screenshot(page, path.join(out, `${card}-${name}-${scheme}.png`), { fullPage: true });
        await page.done();
      }
    }
  }
}

// A narrow window: the route in one column.
async function narrowScreenshots() {
  const out = path.join(E2E_DIR, 'out', 'setup-page');
  for (const card of ['r2', 'b2']) {
    const said = card === 'r2' ? 'Cloudflare: the token has expired' : 'Backblaze: the key has expired';
    const page = await openPage(setupOf(firstRun(), card, 'refused', { said }),
      { width: 520, height: 900 });
    await pressSetup(page, card);
    await page.evaluate(() => window.scrollTo(0, 0));
    await screenshot(page, path.join(out, `${card}-narrow-light.png`), { fullPage: true });
    await page.done();
  }
}

// The same four moments of a set-up in the picked card's panel, beside a folder home.
async function pickedScreenshots() {
  const out = path.join(E2E_DIR, 'out', 'setup-page');
  const refused = { r2: 'this token reaches several accounts: Studio, Home', b2: 'this key cannot make keys' };
  for (const card of ['r2', 'b2']) {
    const made = (s) => {
      Object.assign(s.storage.picked, { endpoint: card === 'r2' ? 'https://0123abcd.r2.cloudflarestorage.com'
        : 'https://s3.us-west-004.backblazeb2.com', bucket: 'tessari-k3x9q2', keys_set: true, check: 'writable',
        kind: 'writable', good: true });
      Object.assign(s.storage.move, { plan_clips: 27, plan_size: '3.4 GB' });
      return s;
    };
    const shots = [
      ['open', null],
      ['working', (s) => setupOf(s, card, 'making the bucket', WORKING)],
      ['ready', (s) => setupOf(made(s), card, 'ready', { deleted: true })],
      ['refused', (s) => setupOf(s, card, 'refused', { said: refused[card] })],
    ];
    for (const [name, change] of shots) {
      for (const scheme of ['light', 'dark']) {
        const home = folderHome();
        const page = await openPage(home, { scheme, height: 900 });
        await setHost(page, 's.storage.picked = a;', pickedCard(card));
        await pressSetup(page, card);
        if (change) {
          const s = folderHome();
          s.storage.picked = pickedCard(card);
          await setState(page, change(s));
          await repaint(page);
        }
        await page.evaluate(() => document.activeElement && document.activeElement.blur());
        await screenshot(page, path.join(out, `picked-${card}-${name}-${scheme}.png`), { fullPage: true });
        await page.done();
      }
    }
  }
}

await withPreview(puppeteer, async (opener) => {
  open = opener;
  await run();
  await check('screenshots in out/setup-page/', screenshots);
  await check('screenshots of the picked card\'s route in out/setup-page/', pickedScreenshots);
  await check('screenshots of a narrow window in out/setup-page/', narrowScreenshots);
});
t.finish();
