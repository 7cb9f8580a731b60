#!/usr/bin/env node
// The Capture screen in headless Chromium, without the program: the stand-in bridge answers state
// answers built from the fixtures; each case of the screen's painting is a row of a table (state
// answer → what shows), then the controls, the commands they send, their working and success
// words, and every refusal in its own cell. Screenshots in out/capture-page/.
//
// Usage: node capture-page.mjs   (CHROMIUM=/path/to/chromium to use another browser)
// Exit code 0 only when every check passed; 77 when puppeteer-core or Chromium is missing (1
// under CI=true).

import path from 'node:path';

import {
  advance, answer, calls, cellWords, fixture, loadPuppeteer, outDir, release, repaint, Runner, same, screenshot, setHost,
  settled, waitFor, withPreview,
} from './lib/harness.mjs';

const puppeteer = await loadPuppeteer();

const REFRESH_MS = 5000;
const NONE_READ = 'none read yet';
const X264 = "x264 — this PC's processor records";
const NVENC = 'NVENC — your card records';
const NO_CARD = "no NVIDIA card — this PC's processor does the encoding";
const NVENC_GPU = 'NVIDIA NVENC — your card does the encoding';
const ACCOUNT_NAME = 'that is not an account name: 3 to 32 letters, digits or underscore';

const token = (id, name, scopes, created, lastUsed) => ({ id, name, scopes, created, last_used: lastUsed });
const TWO_TOKENS = [
  token('t1', 'ShareX', 'upload', '2026-10-01', '2026-10-30'),
  token('t2', 'Tessari Auto', 'autofetch', '2026-10-02', 'never'),
];

// ---- State answers.

// The running box: the owner is the capture account and the only account listed.
const running = () => fixture('running');

function withCapture(edit) {
  const s = running();
  edit(s, s.capture);
  return s;
}

const t = new Runner();
const check = (name, body) => t.check(name, body);

let openPage;

// ---- Helpers over the page.

const cell = cellWords;
const showCapture = (page) => page.click('.tab[data-screen="capture"]');
const choose = (page, id, value) => page.select(`#${id}`, value);

// What the Capture screen shows, as a person sees it.
function readScreen() {
  const $ = (id) => document.getElementById(id);
  const c = (id) => {
    const el = $(id);
    const kind = el.className.replace(/^rs\s*/, '').trim();
    return kind ? `${el.textContent} [${kind}]` : el.textContent;
  };
  const list = (id) => [...$(id).options].map((o) => (o.value === o.textContent ? o.value : `${o.value}=${o.textContent}`));
  const chosen = (id) => ($(id).selectedIndex < 0 ? null : $(id).value);
  return {
    accounts: list('capture-account'),
    account: chosen('capture-account'),
    accountCell: c('capture-account-state'),
    noAccount: !$('capture-no-account').hidden,
    sharex: $('sharex-file').textContent,
    sharexOff: $('sharex').disabled || $('sharex-row').classList.contains('off'),
    sharexCell: c('sharex-state'),
    obs: $('obs-folder').textContent,
    obsCell: c('obs-state'),
    gpu: $('gpu').textContent,
    encoder: $('capture-encoder').textContent,
    fixed: [...$('screen-capture').querySelectorAll('.row')].map((r) => r.querySelector('.rs').textContent)
      .filter((w) => w === 'read-only').length,
    tokens: list('token-list'),
    token: chosen('token-list'),
    readOff: $('read-tokens').disabled,
    revokeOff: $('revoke-token').disabled,
    tokenCell: c('token-list-state'),
  };
}

const read = (page) => page.evaluate(readScreen);

// The page's 5-second refresh, once it painted.
async function refreshed(page) {
  const before = (await calls(page, 'ui_state')).length;
  await advance(page, REFRESH_MS);
  await settled(page, 'ui_state', before + 1);
}

// The parts of `got` named in `wanted`, compared as a whole.
function part(got, wanted, what) {
  same(Object.fromEntries(Object.keys(wanted).map((k) => [k, got[k]])), wanted, what);
}

// ---- The checks.

async function run() {
  await check('the running box: the owner captures, no file yet, x264, no token read', async () => {
    const page = await openPage(running());
    await showCapture(page);
    same(await read(page), {
      accounts: ['owner'], account: 'owner', accountCell: '', noAccount: false,
      sharex: '', sharexOff: false, sharexCell: '', obs: '', obsCell: '',
      gpu: NO_CARD, encoder: X264, fixed: 2,
      tokens: [], token: null, readOff: false, revokeOff: true, tokenCell: NONE_READ,
    }, 'the screen');
    same(await page.$eval('#screen-capture .note', (el) => [el.textContent, el.querySelector('b').textContent]), [
      'The ShareX file holds an upload token: anyone who opens it can upload to your Tessari. The OBS profile holds ' +
        'nothing — it records into your drop folder. In OBS: Profile → Import, then pick the folder Tessari wrote.',
      'Profile → Import',
    ], 'the note under the panel');
    await page.done();
  });

  await check('the screen paints each state answer as its rules say', async () => {
    const cases = [
      ['no listing yet but a saved account: that one account', () => withCapture((s, c) => {
        Object.assign(s.discord, { accounts: [], accounts_read: 'not_read' });
        c.account = 'alice';
      }), { accounts: ['alice'], account: 'alice', accountCell: '', noAccount: false, sharexOff: false, readOff: false }],
      ['the host found no account, none saved: an empty list, the sentence, the tools for an account off',
        () => withCapture((s, c) => {
          s.discord.accounts = [];
          c.account = '';
        }), {
          accounts: [], account: null, accountCell: 'no account yet [warn]', noAccount: true, sharexOff: true,
          readOff: true,
        }],
      ['the host found no account but one is saved: that one, the tools on', () => withCapture((s, c) => {
        s.discord.accounts = [];
        c.account = 'alice';
      }), { accounts: ['alice'], accountCell: '', noAccount: false, sharexOff: false, readOff: false }],
      ...[['not_read', 'none read yet'], ['reading', 'reading [warn]'], ['failed', 'could not read the accounts [bad]']]
        .map(([read, words]) => [`the accounts ${read}, none saved: no sentence, the tools on, the cell says so`,
          () => withCapture((s, c) => {
            Object.assign(s.discord, { accounts: [], accounts_read: read });
            c.account = '';
          }), { accounts: [], accountCell: words, noAccount: false, sharexOff: false, readOff: false }]),
      ['the listing with the capture account chosen', () => withCapture((s, c) => {
        s.discord.accounts = ['owner', 'bob', 'carol'];
        c.account = 'bob';
      }), { accounts: ['owner', 'bob', 'carol'], account: 'bob' }],
      ['a capture account the listing does not hold: the listing, the first shown', () => withCapture((s, c) => {
        s.discord.accounts = ['owner', 'bob'];
        c.account = 'zed';
      }), { accounts: ['owner', 'bob'], account: 'owner' }],
      ['no capture account, the listing: the first shown', () => withCapture((s, c) => {
        s.discord.accounts = ['owner', 'bob'];
        c.account = '';
      }), { accounts: ['owner', 'bob'], account: 'owner' }],
      ['both files written', () => withCapture((s, c) => {
        c.sharex_file = '/home/owner/Downloads/Tessari.sxcu';
        c.obs_folder = '/home/owner/Documents/obs/Tessari';
      }), { sharex: '/home/owner/Downloads/Tessari.sxcu', obs: '/home/owner/Documents/obs/Tessari' }],
      ['NVENC found: the card records', () => withCapture((s, c) => {
        s.settings.gpu = NVENC_GPU;
        c.encoder = 'jim_nvenc';
      }), { gpu: NVENC_GPU, encoder: NVENC }],
      ['an ffmpeg without NVENC: the processor records', () => withCapture((s, c) => {
        s.settings.gpu = 'this build of ffmpeg has no NVENC — the processor does the encoding';
        c.encoder = 'x264';
      }), { gpu: 'this build of ffmpeg has no NVENC — the processor does the encoding', encoder: X264 }],
      ['an encoder word the page does not know reads as x264', () => withCapture((s, c) => {
        c.encoder = 'nvenc';
      }), { encoder: X264 }],
      ['two tokens: name, scopes and when last used; the first shows; Revoke on', () => withCapture((s, c) => {
        c.tokens = TWO_TOKENS;
      }), {
        tokens: ['t1=ShareX · upload · used 2026-10-30', 't2=Tessari Auto · autofetch · used never'],
        token: 't1', revokeOff: false, tokenCell: '',
      }],
      ['two rows with one id: one entry each, as listed', () => withCapture((s, c) => {
        c.tokens = [token('t1', 'ShareX', 'upload', '', '2026-10-30'), token('t1', 'ShareX', 'autofetch', '', 'never')];
      }), {
        tokens: ['t1=ShareX · upload · used 2026-10-30', 't1=ShareX · autofetch · used never'], token: 't1',
      }],
      ['a token listed without name, scopes or use', () => withCapture((s, c) => {
        c.tokens = [token('abc123', '', '', '', 'never')];
      }), { tokens: ['abc123= ·  · used never'], revokeOff: false, tokenCell: '' }],
      ['a name with markup is text', () => withCapture((s, c) => {
        c.tokens = [token('t9', '<img src=x onerror=alert(1)>', 'upload', '', 'never')];
      }), { tokens: ['t9=<img src=x onerror=alert(1)> · upload · used never'] }],
      ['a row without an id is not offered', () => withCapture((s, c) => {
        c.tokens = [token('', 'ghost', 'upload', '', 'never')];
      }), { tokens: [], revokeOff: true, tokenCell: NONE_READ }],
    ];
    for (const [name, make, wanted] of cases) {
      const page = await openPage(make());
      await showCapture(page);
      part(await read(page), wanted, name);
      same(await page.$$eval('#token-list img, #token-list b', (els) => els.length), 0, `${name}: no markup`);
      await page.done();
    }
  });

  await check('on a Mac: ShareX greyed and off, the Mac encoder words, the home shortened', async () => {
    const s = withCapture((st, c) => {
      c.obs_folder = '/Users/ann/Movies/Tessari';
      st.settings.drop_folder = '/Users/ann/Movies/tessari';
    });
    const page = await openPage(s, { platform: 'MacIntel' });
    await showCapture(page);
    part(await read(page), {
      sharexOff: true, sharexCell: 'Windows only', obs: '~/Movies/Tessari', encoder: "x264 — this Mac's processor records",
    }, 'the Mac screen');
    same(await page.$eval('#sharex-row', (r) => r.className), 'row off', 'the ShareX row is greyed');
    await page.click('#sharex');
    same(await calls(page, 'capture_sharex'), [], 'a disabled ShareX sends nothing');
    // A repaint leaves the Mac rule in place.
    await advance(page, REFRESH_MS);
    await settled(page, 'ui_state', 2);
    part(await read(page), { sharexOff: true, sharexCell: 'Windows only' }, 'after a repaint');
    await page.done();
  });

  await check('choosing the account sends it, says done, and the tokens go', async () => {
    const s = withCapture((st, c) => {
      st.discord.accounts = ['owner', 'bob'];
      c.tokens = TWO_TOKENS;
    });
    const page = await openPage(s);
    await showCapture(page);
    await answer(page, 'set_capture_account', { hold: true });
    await choose(page, 'capture-account', 'bob');
    same(await cell(page, 'capture-account-state'), ' [warn]', 'no working word');
    same(await calls(page, 'set_capture_account'), [{ account: 'bob' }], 'the chosen account');
    await release(page, 'set_capture_account');
    await settled(page);
    part(await read(page), {
      account: 'bob', accountCell: 'done [ok]', tokens: [], revokeOff: true, tokenCell: NONE_READ,
    }, 'after the answer');
    await page.done();
  });

  await check('the tools work for the account shown: one none saved is set before the tokens or the file', async () => {
    const page = await openPage(withCapture((st, c) => {
      st.discord.accounts = ['owner', 'bob'];
      c.account = '';
    }));
    await showCapture(page);
    part(await read(page), { account: 'owner' }, 'the first account shows');
    await page.click('#read-tokens');
    await settled(page, 'list_tokens', 1);
    same(await page.evaluate(() => window.__fake.calls.map((c) => c.name).filter((n) => n !== 'ui_state')),
      ['set_capture_account', 'list_tokens'], 'the account shown is set, then the tokens read');
    same(await calls(page, 'set_capture_account'), [{ account: 'owner' }], 'never an empty account');
    // Now the host holds it: nothing is set again.
    await page.click('#sharex');
    await settled(page, 'capture_sharex', 1);
    same((await calls(page, 'set_capture_account')).length, 1, 'the ShareX file: the held account is not set again');
    // A refused set: its refusal in the cell, the command not sent.
    await setHost(page, 's.capture.account = "";');
    await repaint(page);
    await answer(page, 'set_capture_account', { reject: ACCOUNT_NAME });
    await page.click('#read-tokens');
    await settled(page, 'set_capture_account', 2);
    same(await cell(page, 'token-list-state'), `${ACCOUNT_NAME} [bad]`, 'the refusal');
    same((await calls(page, 'list_tokens')).length, 1, 'no reading after a refused set');
    await page.done();
  });

  await check('before the first account: no account is sent, the screen says where one is made; then the tools work', async () => {
    const page = await openPage(withCapture((st, c) => {
      st.discord.accounts = [];
      c.account = '';
      c.tokens = TWO_TOKENS;
    }));
    await showCapture(page);
    part(await read(page), { accounts: [], noAccount: true, sharexOff: true, readOff: true, revokeOff: true },
      'no account');
    same(await page.$eval('#capture-no-account', (el) => el.textContent),
      'Make an account on the Account screen first.', 'the sentence');
    for (const id of ['sharex', 'read-tokens', 'revoke-token', 'obs']) await page.click(`#${id}`);
    await settled(page, 'capture_obs', 1);
    same(await page.evaluate(() => window.__fake.calls.map((c) => c.name).filter((n) => n !== 'ui_state')),
      ['capture_obs'], 'only the OBS profile, which needs no account, was asked for');
    // The host lists an account: the sentence goes and the tools work for it.
    await answer(page, 'list_accounts', { value: withCapture((st, c) => {
      st.discord.accounts = ['owner'];
      c.account = '';
    }) });
    await page.click('#capture-refresh');
    await settled(page, 'list_accounts', 1);
    part(await read(page), { accounts: ['owner'], noAccount: false, sharexOff: false, readOff: false },
      'an account listed');
    await page.click('#sharex');
    await settled(page, 'capture_sharex', 1);
    same(await calls(page, 'set_capture_account'), [{ account: 'owner' }], 'the ShareX file for the listed account');
    await page.done();
  });

  await check('Read the accounts: reading, then the listing in the list and done, or that there is none; a refusal in red',
    async () => {
      const page = await openPage(withCapture((st, c) => {
        Object.assign(st.discord, { accounts: [], accounts_read: 'not_read' });
        c.account = '';
      }));
      await showCapture(page);
      await answer(page, 'list_accounts', { hold: true });
      await page.click('#capture-refresh');
      await refreshed(page);
      same(await cell(page, 'capture-account-state'), 'reading [warn]', 'the working word survives a refresh');
      await setHost(page, 's.discord.accounts = [];');
      await release(page, 'list_accounts');
      await settled(page, 'list_accounts', 1);
      part(await read(page), { accounts: [], accountCell: 'no account yet [warn]', noAccount: true }, 'none listed');
      await setHost(page, 's.discord.accounts = ["owner", "bob"];');
      await answer(page, 'list_accounts', null);
      await page.click('#capture-refresh');
      await settled(page, 'list_accounts', 2);
      part(await read(page), { accounts: ['owner', 'bob'], account: 'owner', accountCell: 'done [ok]' }, 'read');
      await refreshed(page);
      same(await cell(page, 'capture-account-state'), 'done [ok]', '"done" stays over a refresh');
      await answer(page, 'list_accounts', { reject: 'the command failed (exit 3)' });
      await page.click('#capture-refresh');
      await settled(page, 'list_accounts', 3);
      same(await cell(page, 'capture-account-state'), 'the command failed (exit 3) [bad]', 'a refused read');
      await page.done();
    });

  await check('a returning owner: the host reads the accounts on its own and the account is offered', async () => {
    const page = await openPage(withCapture((st, c) => {
      Object.assign(st.discord, { accounts: [], accounts_read: 'not_read' });
      c.account = '';
    }));
    await showCapture(page);
    await page.evaluate(() => {
      const sentence = document.getElementById('capture-no-account');
      window.__sentenceShown = false;
      new MutationObserver(() => {
        if (!sentence.hidden) window.__sentenceShown = true;
      }).observe(sentence, { attributes: true });
    });
    const steps = [
      ['not read yet', 's.discord.accounts_read = "not_read";', { accounts: [], accountCell: NONE_READ }],
      ['the host reads them', 's.discord.accounts_read = "reading";', { accounts: [], accountCell: 'reading [warn]' }],
      ['the host failed', 's.discord.accounts_read = "failed";',
        { accounts: [], accountCell: 'could not read the accounts [bad]' }],
      ['the host read the owner\'s account', 's.discord.accounts_read = "read"; s.discord.accounts = ["owner"];',
        { accounts: ['owner'], account: 'owner', accountCell: '' }],
    ];
    for (const [name, src, wanted] of steps) {
      await setHost(page, src);
      await repaint(page);
      part(await read(page), { ...wanted, noAccount: false, sharexOff: false, readOff: false }, name);
    }
    same(await page.evaluate(() => window.__sentenceShown), false, 'the sentence never showed');
    await page.click('#sharex');
    await settled(page, 'capture_sharex', 1);
    same(await calls(page, 'set_capture_account'), [{ account: 'owner' }], 'the ShareX file for the listed account');
    await page.done();
  });

  await check('a tool pressed before the accounts were read reads them first and never sends an empty account',
    async () => {
      const unread = (read) => withCapture((st, c) => {
        Object.assign(st.discord, { accounts: [], accounts_read: read });
        c.account = '';
        c.tokens = TWO_TOKENS;
      });
      for (const read of ['not_read', 'reading', 'failed']) {
        const page = await openPage(unread(read));
        await showCapture(page);
        // The host reads the owner's account: the tool then works for it.
        await setHost(page, 's.discord.accounts = ["owner"]; s.discord.accounts_read = "read";');
        await page.click('#sharex');
        await settled(page, 'capture_sharex', 1);
        same(await page.evaluate(() => window.__fake.calls.map((c) => c.name).filter((n) => n !== 'ui_state')),
          ['list_accounts', 'set_capture_account', 'capture_sharex'], `${read}: read, set, then the file`);
        same(await calls(page, 'set_capture_account'), [{ account: 'owner' }], `${read}: the account read`);
        await page.done();
      }
      // The reading finds none: nothing is sent for an account, and the screen says where one is made.
      const page = await openPage(unread('not_read'));
      await showCapture(page);
      await setHost(page, 's.discord.accounts_read = "read";');
      for (const [id, cellId, n] of [['sharex', 'sharex-state', 1], ['read-tokens', 'token-list-state', 2]]) {
        await page.click(`#${id}`);
        await settled(page, 'list_accounts', n);
        same(await cell(page, cellId), 'no account yet [bad]', `${id}: nothing to make it for`);
        if (n === 1) part(await read(page), { accounts: [], noAccount: true, sharexOff: true, readOff: true }, 'none');
        await setHost(page, 's.discord.accounts_read = "not_read";');
        await repaint(page);
      }
      for (const name of ['set_capture_account', 'capture_sharex', 'list_tokens']) {
        same(await calls(page, name), [], `no ${name}`);
      }
      await page.done();
    });

  await check('Read them: reading survives a refresh, then the tokens and done', async () => {
    const page = await openPage(running());
    await showCapture(page);
    await answer(page, 'list_tokens', { hold: true });
    await page.click('#read-tokens');
    same(await cell(page, 'token-list-state'), 'reading [warn]', 'working word');
    await advance(page, REFRESH_MS);
    await settled(page, 'ui_state', 2);
    same(await cell(page, 'token-list-state'), 'reading [warn]', 'a refresh on the way leaves the word');
    await setHost(page, 's.capture.tokens = a;', TWO_TOKENS);
    await release(page, 'list_tokens');
    await settled(page);
    part(await read(page), {
      tokens: ['t1=ShareX · upload · used 2026-10-30', 't2=Tessari Auto · autofetch · used never'],
      revokeOff: false, tokenCell: 'done [ok]',
    }, 'after the answer');
    await advance(page, REFRESH_MS);
    await settled(page, 'ui_state', 3);
    same(await cell(page, 'token-list-state'), 'done [ok]', 'done stays over a later paint');

    // An empty listing: done, and the next paint says none are read.
    await setHost(page, 's.capture.tokens = [];');
    await answer(page, 'list_tokens', null);
    await page.click('#read-tokens');
    await settled(page, 'list_tokens', 2);
    part(await read(page), { tokens: [], revokeOff: true, tokenCell: 'done [ok]' }, 'an empty listing');
    await advance(page, REFRESH_MS);
    await settled(page, 'ui_state', 4);
    same(await cell(page, 'token-list-state'), NONE_READ, 'the next paint');
    await page.done();
  });

  await check('Revoke sends the chosen id; the row goes; the choice survives a refresh', async () => {
    const page = await openPage(withCapture((st, c) => {
      c.tokens = [...TWO_TOKENS, token('t3', 'OBS', 'upload', '', '2026-10-29')];
    }));
    await showCapture(page);
    await choose(page, 'token-list', 't2');
    await advance(page, REFRESH_MS);
    await settled(page, 'ui_state', 2);
    same((await read(page)).token, 't2', 'the person\'s choice stays through a repaint');
    await answer(page, 'revoke_token', { hold: true });
    await page.click('#revoke-token');
    same(await cell(page, 'token-list-state'), 'revoking [warn]', 'working word');
    same(await calls(page, 'revoke_token'), [{ id: 't2' }], 'the chosen id');
    await release(page, 'revoke_token');
    await settled(page);
    part(await read(page), {
      tokens: ['t1=ShareX · upload · used 2026-10-30', 't3=OBS · upload · used 2026-10-29'],
      token: 't1', revokeOff: false, tokenCell: 'done [ok]',
    }, 'after the revoke');

    // The last ones: the list empties and Revoke goes off.
    await answer(page, 'revoke_token', null);
    await page.click('#revoke-token');
    await settled(page, 'revoke_token', 2);
    await page.click('#revoke-token');
    await settled(page, 'revoke_token', 3);
    same((await calls(page, 'revoke_token')).map((a) => a.id), ['t2', 't1', 't3'], 'the ids sent');
    part(await read(page), { tokens: [], token: null, revokeOff: true, tokenCell: 'done [ok]' }, 'all revoked');
    await page.done();
  });

  await check('Save the ShareX file: minting, then the path, done, and no token listed', async () => {
    const page = await openPage(withCapture((st, c) => {
      c.tokens = TWO_TOKENS;
    }));
    await showCapture(page);
    await answer(page, 'capture_sharex', { hold: true });
    await page.click('#sharex');
    same(await cell(page, 'sharex-state'), 'minting [warn]', 'working word');
    same(await calls(page, 'capture_sharex'), [{}], 'no arguments');
    await release(page, 'capture_sharex');
    await settled(page);
    part(await read(page), {
      sharex: '/home/owner/Downloads/Tessari.sxcu', sharexCell: 'done [ok]', tokens: [], revokeOff: true,
      tokenCell: NONE_READ,
    }, 'after the save');
    await page.done();
  });

  await check('Write an OBS profile: writing, then the folder and done', async () => {
    const page = await openPage(running());
    await showCapture(page);
    await answer(page, 'capture_obs', { hold: true });
    await page.click('#obs');
    same(await cell(page, 'obs-state'), 'writing [warn]', 'working word');
    await release(page, 'capture_obs');
    await settled(page);
    part(await read(page), { obs: '/home/owner/Downloads/Tessari', obsCell: 'done [ok]' }, 'after the write');
    same(await calls(page, 'capture_obs'), [{}], 'no arguments');
    await page.done();
  });

  await check('every refusal shows in red in its own cell and changes nothing else', async () => {
    const cases = [
      ['#read-tokens', 'list_tokens', 'token-list-state', ACCOUNT_NAME],
      ['#read-tokens', 'list_tokens', 'token-list-state', 'the command failed (exit 2)'],
      ['#read-tokens', 'list_tokens', 'token-list-state', 'tessari-server.exe: no such account'],
      ['#revoke-token', 'revoke_token', 'token-list-state', 'that is not a token id'],
      ['#revoke-token', 'revoke_token', 'token-list-state', ACCOUNT_NAME],
      ['#revoke-token', 'revoke_token', 'token-list-state', 'nothing is stored under s3-secret'],
      ['#sharex', 'capture_sharex', 'sharex-state', ACCOUNT_NAME],
      ['#sharex', 'capture_sharex', 'sharex-state', 'that did not come back as a ShareX file; nothing was saved'],
      ['#sharex', 'capture_sharex', 'sharex-state', 'Permission denied (os error 13)'],
      // A cancelled or failed save: its token taken back, the file not saved; never "done".
      ['#sharex', 'capture_sharex', 'sharex-state', 'the ShareX file was not saved; its token was revoked'],
      ['#sharex', 'capture_sharex', 'sharex-state',
        'the ShareX file was not saved: Permission denied (os error 13); a token may have been made for owner: ' +
        'revoke it under Capture → Upload tokens'],
      ['#sharex', 'capture_sharex', 'sharex-state', 'the storage folder is not set yet'],
      ['#obs', 'capture_obs', 'obs-state', 'Permission denied (os error 13)'],
      ['#obs', 'capture_obs', 'obs-state', 'No space left on device (os error 28)'],
      ['#capture-refresh', 'list_accounts', 'capture-account-state', 'the command failed (exit 1)'],
    ];
    const s = withCapture((st, c) => {
      c.tokens = TWO_TOKENS;
      c.sharex_file = '/home/owner/Downloads/Tessari.sxcu';
      c.obs_folder = '/home/owner/Downloads/Tessari';
    });
    const page = await openPage(s);
    await showCapture(page);
    const before = await read(page);
    let n = 1;
    for (const [button, name, id, sentence] of cases) {
      // Every other refusal comes as an error object, as a host error may.
      await answer(page, name, { reject: n % 2 ? sentence : { message: sentence } });
      const sent = (await calls(page, name)).length;
      await page.click(button);
      await settled(page, name, sent + 1);
      same(await cell(page, id), `${sentence} [bad]`, `${name} refused: ${sentence}`);
      const now = await read(page);
      for (const key of ['accounts', 'account', 'sharex', 'obs', 'tokens', 'revokeOff']) {
        same(now[key], before[key], `${name} refused: ${key} unchanged`);
      }
      n += 1;
    }
    // A refusal in the token cell outlasts the next paint.
    await advance(page, REFRESH_MS);
    await settled(page, 'ui_state', 2);
    same(await cell(page, 'token-list-state'), 'nothing is stored under s3-secret [bad]', 'after a repaint');
    await page.done();
  });

  await check('a ShareX or token refusal is about the account: it stays through a repaint, goes once another is held', async () => {
    const ways = [
      ['chosen here', (page) => choose(page, 'capture-account', 'bob')],
      ['set elsewhere', async (page) => {
        await setHost(page, 's.capture.account = "bob"; s.capture.tokens = [];');
        await repaint(page);
      }],
    ];
    for (const [way, holdBob] of ways) {
      const page = await openPage(withCapture((st, c) => {
        st.discord.accounts = ['owner', 'bob'];
        c.tokens = TWO_TOKENS;
      }));
      await showCapture(page);
      await answer(page, 'capture_sharex', { reject: 'tessari-server.exe: no such account' });
      await page.click('#sharex');
      await settled(page, 'capture_sharex', 1);
      await answer(page, 'list_tokens', { reject: 'the command failed (exit 2)' });
      await page.click('#read-tokens');
      await settled(page, 'list_tokens', 1);
      await advance(page, REFRESH_MS);
      await settled(page, 'ui_state', 2);
      part(await read(page), {
        account: 'owner', sharexCell: 'tessari-server.exe: no such account [bad]',
        tokenCell: 'the command failed (exit 2) [bad]',
      }, `${way}: the same account, both refusals stay`);
      await holdBob(page);
      await waitFor(page, () => document.getElementById('sharex-state').textContent === '', 'the ShareX refusal to go');
      part(await read(page), { sharexCell: '', tokenCell: NONE_READ }, `${way}: another account`);
      await page.done();
    }
  });

  await check('a refused read with no token listed stays until the next command', async () => {
    const page = await openPage(running());
    await showCapture(page);
    await answer(page, 'list_tokens', { reject: ACCOUNT_NAME });
    await page.click('#read-tokens');
    await settled(page, 'list_tokens', 1);
    await advance(page, REFRESH_MS);
    await settled(page, 'ui_state', 2);
    same(await cell(page, 'token-list-state'), `${ACCOUNT_NAME} [bad]`, 'after a repaint');
    await page.done();
  });

  await check('the Auto URL row: each refusal in red, nothing shown; a URL shown once', async () => {
    const page = await openPage(running());
    await page.click('.tab[data-screen="discord"]');
    const row = () => page.evaluate(() => ({
      url: document.getElementById('auto-url').value,
      shown: ['auto-url', 'auto-copy', 'auto-hint'].filter((id) => !document.getElementById(id).hidden),
    }));
    const refusals = [
      'no account yet',
      ACCOUNT_NAME,
      'that did not come back as a Tessari Auto URL; nothing was kept',
      'that did not come back as a Tessari Auto URL; a token may have been made for owner: revoke it under Capture → ' +
        'Upload tokens',
      'the command failed (exit 2)',
      'nothing is stored under s3-secret',
    ];
    for (const sentence of refusals) {
      await answer(page, 'make_auto_url', { reject: sentence });
      const sent = (await calls(page, 'make_auto_url')).length;
      await page.click('#auto-make');
      await settled(page, 'make_auto_url', sent + 1);
      same([await cell(page, 'auto-state'), await row(page)], [`${sentence} [bad]`, { url: '', shown: [] }], sentence);
    }
    const url = 'https://mybox.tessari.example/in/auto/tu_0123456789abcdefghijABCDEFGHIJ01';
    await answer(page, 'make_auto_url', { value: url });
    await page.click('#auto-make');
    await settled(page, 'make_auto_url', refusals.length + 1);
    same([await cell(page, 'auto-state'), await row(page)],
      ['made [ok]', { url, shown: ['auto-url', 'auto-copy', 'auto-hint'] }], 'made');
    same(await calls(page, 'make_auto_url'), Array(refusals.length + 1).fill({}), 'no arguments');
    await showCapture(page);
    same([await cell(page, 'auto-state'), await row(page)], ['', { url: '', shown: [] }], 'forgotten on the Capture screen');
    await page.done();
  });

  await check('narrow window: one column, the lists and buttons within it', async () => {
    const page = await openPage(withCapture((st, c) => {
      c.tokens = TWO_TOKENS;
      c.sharex_file = '/home/owner/Downloads/a/rather/long/folder/name/for/the/uploader/Tessari.sxcu';
    }), { width: 420 });
    await showCapture(page);
    const overflow = await page.evaluate(() => {
      const panel = document.querySelector('#screen-capture .panel').getBoundingClientRect();
      return [...document.querySelectorAll('#screen-capture .rc *')]
        .filter((el) => el.getClientRects().length > 0)
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return r.right > panel.right + 0.5 || r.left < panel.left - 0.5;
        })
        .map((el) => el.id || el.tagName);
    });
    same(overflow, [], 'nothing sticks out of the panel');
    await page.done();
  });
}

// ---- Screenshots for a person to look at.

async function screenshots() {
  const out = outDir('capture-page');
  const full = withCapture((st, c) => {
    st.discord.accounts = ['owner', 'bob'];
    c.tokens = [...TWO_TOKENS, token('t3', 'OBS desk', 'upload', '2026-10-03', '2026-10-29')];
    c.sharex_file = '/home/owner/Downloads/Tessari.sxcu';
    c.obs_folder = '/home/owner/Documents/obs/Tessari';
  });
  const nvenc = withCapture((st, c) => {
    st.settings.gpu = NVENC_GPU;
    c.encoder = 'jim_nvenc';
  });
  const noAccount = withCapture((st, c) => {
    st.discord.accounts = [];
    c.account = '';
  });
  const unread = withCapture((st, c) => {
    Object.assign(st.discord, { accounts: [], accounts_read: 'failed' });
    c.account = '';
  });
  const shots = [
    ['fresh', running(), {}],
    ['no-account', noAccount, {}],
    ['accounts-failed', unread, {}],
    ['full', full, {}],
    ['nvenc', nvenc, {}],
    ['full-narrow', full, { width: 560 }],
  ];
  for (const [name, state, opts] of shots) {
    for (const scheme of ['light', 'dark']) {
      const page = await openPage(state, { ...opts, scheme });
      await showCapture(page);
      if (name === 'full') {
        await answer(page, 'revoke_token', { reject: 'that is not a token id' });
        await page.click('#revoke-token');
        await settled(page, 'revoke_token', 1);
        await answer(page, 'capture_obs', { hold: true });
        await page.click('#obs');
      }
      await screenshot(page, path.join(out, `${name}-${scheme}.png`), { fullPage: true });
      await page.done();
    }
  }
}

await withPreview(puppeteer, async (open) => {
  openPage = open;
  await run();
  await check('screenshots in out/capture-page/', screenshots);
});
t.finish();
