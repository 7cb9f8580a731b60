// What the page tests share: the tools they need (a missing one skips the test, or fails it under
// CI=true), ui/ served under the program's own content security policy, a browser, the stand-in
// bridge and a fake clock for the page, the real program in a box of its own with its page over
// the DevTools protocol, waiting on conditions, screenshots, and a small runner.

import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
  statSync, writeFileSync,
} from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const E2E_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const ROOT = path.resolve(E2E_DIR, '../..');
export const UI_DIR = path.join(ROOT, 'ui');
const POLICY_SOURCE = path.join(ROOT, 'src/window/page_scheme.hpp');
const WITH_DISPLAY = path.join(ROOT, 'tests/host/with_display.sh');

// ---- Tools

export const underCi = /^(true|1)$/i.test(process.env.CI || '');

// A tool the test needs is missing: skip (exit 77) with the reason, or fail under CI=true.
export function missing(what) {
  if (underCi) {
    console.log(`FAIL: ${what}; under CI=true a missing test tool fails the run`);
    process.exit(1);
  }
  console.log(`skipped: ${what}`);
  process.exit(77);
}

export async function loadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch {
    return missing('puppeteer-core is not installed (run npm ci in tests/e2e)');
  }
}

export function chromiumPath() {
  const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
  if (!existsSync(chromium)) missing(`no Chromium at ${chromium} (set CHROMIUM to use another)`);
  return chromium;
}

export function onPath(name) {
  return (process.env.PATH || '').split(path.delimiter).some((dir) => dir && existsSync(path.join(dir, name)));
}

// Runs this very script again on a private Xvfb display (tests/host/with_display.sh) unless it is
// on one already, and ends with that run's exit code.
export function onPrivateDisplay() {
  if (process.env.TESSARI_DISPLAY_READY) return;
  if (!onPath('Xvfb')) missing('no Xvfb on PATH');
  const run = spawnSync(WITH_DISPLAY, [process.execPath, ...process.argv.slice(1)], { stdio: 'inherit' });
  if (run.error) console.log(`could not run ${WITH_DISPLAY}: ${run.error.message}`);
  process.exit(run.status ?? 1);
}

// ---- The display's top-level windows and a system tray on it (trayer), for the tests of a
// desktop with and without one.

// The windows named `name` on the display, each with whether it is shown (mapped and viewable) and
// its size.
export function windowsNamed(name) {
  if (!onPath('xwininfo')) missing('no xwininfo on PATH (Debian package x11-utils)');
  const tree = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8', timeout: patient(5000) });
  const ids = [...(tree.stdout || '').matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)"/gm)]
    .filter((m) => m[2] === name).map((m) => m[1]);
  return ids.map((id) => {
    const info = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8', timeout: patient(5000) }).stdout || '';
    const number = (key) => Number((new RegExp(`${key}:\\s+(\\d+)`).exec(info) || [])[1] || 0);
    return { id, shown: /Map State: IsViewable/.test(info), width: number('Width'), height: number('Height') };
  });
}

// Starts a system tray (trayer) on the display and waits until it shows; stop() ends it. A
// trayer that ends before its tray shows is started again (twice at most); the error names what
// each one said.
export async function startTray() {
  if (!onPath('trayer')) missing('no trayer on PATH (Debian package trayer)');
  const said = [];
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    // No accessibility bus: the tray needs none, and its start would wait on it.
    const tray = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'],
      { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, NO_AT_BRIDGE: '1' } });
    let errors = '';
    tray.stderr.on('data', (d) => { errors += d; });
    const up = await until(() => ended(tray) || windowsNamed('panel').some((w) => w.shown), 20000, 50);
    const stop = async () => {
      if (ended(tray)) return;
      const gone = new Promise((resolve) => tray.on('exit', resolve));
      tray.kill('SIGTERM');
      await gone;
    };
    if (up && !ended(tray)) return { stop };
    await stop();
    said.push(`trayer ${attempt}: ${ended(tray) ? `ended (${tray.exitCode ?? tray.signalCode})` : 'no tray shown'}` +
      `${errors.trim() ? `, said: ${errors.trim()}` : ''}`);
    if (!up) break;
  }
  throw new Error(`trayer did not show its tray; ${said.join('; ')}; panels: ${JSON.stringify(windowsNamed('panel'))}`);
}

// ---- The content security policy, read from the one place the program defines it.

export function readPolicy(source = readFileSync(POLICY_SOURCE, 'utf8')) {
  const m = /\bpage_policy\s*=\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+);/.exec(source);
  if (!m) throw new Error(`no page_policy string in ${POLICY_SOURCE}`);
  const parts = [...m[1].matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((p) => p[1]);
  return parts.join('').replace(/\\(.)/g, '$1');
}

// A text constant of the window host's settings (src/host/window_config.hpp), e.g. the update
// window's background colours.
export function readWindowSetting(name) {
  const file = path.join(ROOT, 'src/host/window_config.hpp');
  const m = new RegExp(`\\b${name}\\[\\]\\s*=\\s*"([^"\\\\]*)"`).exec(readFileSync(file, 'utf8'));
  if (!m) throw new Error(`no ${name} in ${file}`);
  return m[1];
}

// ---- ui/ served on 127.0.0.1 as the program serves it: its files with their types, under the
// policy, and nothing outside ui/.

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

export async function serveUi() {
  const policy = readPolicy();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const rel = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname).slice(1);
    const file = path.resolve(UI_DIR, rel);
    const type = TYPES[path.extname(file)];
    if (req.method !== 'GET' || !file.startsWith(UI_DIR + path.sep) || !type ||
        !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404, { 'Content-Security-Policy': policy });
      res.end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': type,
      'Content-Security-Policy': policy,
      'X-Content-Type-Options': 'nosniff',
      'Cache-Control': 'no-store',
    });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.url = (file) => `http://127.0.0.1:${server.address().port}/${file}`;
  return server;
}

export function launchChromium(puppeteer) {
  return puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    timeout: patient(30000),
    protocolTimeout: patient(30000),
    args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none', '--lang=en-US'],
  });
}

// ---- Output: each test writes into its own folder below tests/e2e/out/, emptied first.

export function outDir(test) {
  const dir = path.join(E2E_DIR, 'out', test);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

// A screenshot once the page has laid itself out, its fonts are in and a frame has been drawn.
export async function screenshot(page, file, opts = {}) {
  await page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    await frame();
    await document.fonts.ready;
    await frame();
    await frame();
  });
  await page.screenshot({ path: file, ...opts });
}

// ---- Waiting

// Each deadline is what the behaviour needs on an idle machine with room to spare; `patient`
// stretches it by TESSARI_TEST_TIME_SCALE (default 4, as tests/support/test_time.hpp) so that it
// also holds on a slow or busy machine.
export const timeScale = (() => {
  const text = process.env.TESSARI_TEST_TIME_SCALE || '';
  if (text === '') return 4;
  const value = /^\d+(\.\d*)?$/.test(text) ? Number(text) : NaN;
  if (!(value > 0 && value <= 1000)) {
    throw new Error(`TESSARI_TEST_TIME_SCALE is not a number from 0 to 1000: "${text}"`);
  }
  return value;
})();
export const patient = (ms) => Math.ceil(ms * timeScale);

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The first truthy value of `predicate`, tried every `step` ms; null after `ms` (stretched).
export async function until(predicate, ms = 20000, step = 25) {
  const end = Date.now() + patient(ms);
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) return null;
    await pause(step);
  }
}

// Whether a child process started here has ended (by itself or by a signal).
export const ended = (child) => child.exitCode !== null || child.signalCode !== null;

// Resolves with null after `ms` (stretched): the far end of a race with a process's end.
export const deadline = (ms) => new Promise((resolve) => setTimeout(() => resolve(null), patient(ms)));

// Waits until `fn(arg)` is true in the page; polled from here, so that a page with a fake clock
// is waited on too. Fails the check with `what` after `ms`.
export async function waitFor(page, fn, what, arg, ms = 10000) {
  const ok = await until(() => page.evaluate(fn, arg ?? null), ms, 10);
  if (!ok) throw new Failure(`timed out waiting for ${what}`);
}

// ---- In the page, before its own scripts: a clock that only moves when told.
// window.__clock.advance(ms) runs every timer due within ms, in order, each in a task of its own.

export function installFakeClock() {
  const timers = new Map();
  let now = 0;
  let last = 0;
  const add = (fn, ms, args, repeat) => {
    const id = ++last;
    const every = Math.max(0, Number(ms) || 0);
    timers.set(id, { id, fn, args, at: now + every, every: repeat ? Math.max(1, every) : 0 });
    return id;
  };
  window.setTimeout = (fn, ms, ...args) => add(fn, ms, args, false);
  window.setInterval = (fn, ms, ...args) => add(fn, ms, args, true);
  window.clearTimeout = (id) => timers.delete(id);
  window.clearInterval = (id) => timers.delete(id);
  const task = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
  window.__clock = {
    now: () => now,
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const t of timers.values()) {
          if (t.at <= end && (!next || t.at < next.at || (t.at === next.at && t.id < next.id))) next = t;
        }
        if (!next) break;
        now = next.at;
        if (next.every) next.at += next.every;
        else timers.delete(next.id);
        try {
          if (typeof next.fn === 'function') next.fn(...next.args);
        } catch (e) {
          reportError(e);
        }
        await task();
      }
      now = end;
    },
  };
}

// ---- In the page, before its own scripts: the stand-in bridge. It records every call;
// `answers[name]` makes a command reject ({reject}), answer a value ({value}) or wait for
// `release` ({hold}). The bridge appears `opts.delay` ms after the document starts (on the page's
// clock), with the ready event unless `opts.silent`. `open` counts the answers not yet settled.

export function installFakeBridge(state, opts) {
  window.__csp = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__csp.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  if (opts.platform) {
    Object.defineProperty(Navigator.prototype, 'platform', { get: () => opts.platform });
  }
  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const fake = { state, calls: [], listeners: {}, answers: {}, pending: {}, open: 0 };
  const answer = () => clone(fake.state);
  const builtin = {
    ui_state: answer,
    // Capture: the account the tools upload as, its upload tokens as the host last listed them
    // (a test puts them in the state), and the two files, written where a person would pick.
    set_capture_account: (a) => {
      Object.assign(fake.state.capture, { account: a.account.trim(), tokens: [] });
      return answer();
    },
    list_tokens: answer,
    revoke_token: (a) => {
      fake.state.capture.tokens = fake.state.capture.tokens.filter((t) => t.id !== a.id.trim());
      return answer();
    },
    capture_sharex: () => {
      Object.assign(fake.state.capture, { sharex_file: '/home/owner/Downloads/Tessari.sxcu', tokens: [] });
      return answer();
    },
    capture_obs: () => {
      fake.state.capture.obs_folder = '/home/owner/Downloads/Tessari';
      return answer();
    },
    save_settings: (a) => {
      Object.assign(fake.state.settings, {
        updates_enabled: a.updatesEnabled,
        apply_automatically: a.applyAutomatically,
        keep_awake: a.keepAwake,
        open_hidden: a.openHidden,
      });
      return answer();
    },
    set_drop_watch: (a) => {
      fake.state.settings.drop_watch = a.on;
      return answer();
    },
    start: () => {
      fake.state.running = true;
      return answer();
    },
    stop: () => {
      fake.state.running = false;
      return answer();
    },
    restore_from_store: answer,
    check_update: answer,
    apply_update: answer,
    quit: () => null,
    open: () => null,
    save_storage: answer,
    check_storage: answer,
    pick_store: answer,
    remove_kept: answer,
    save_cap: answer,
    setup_store: answer,
    check_picked: answer,
    start_move: answer,
    stop_move: answer,
    switch_store: answer,
    choose_folder: () => null,
    shaped: (a) => typeof a.value === 'string' && a.value.length >= 8,
    // The accounts, who may register, the Pass token and Discord: the host's saved values; a
    // listing marks the accounts read.
    list_accounts: () => {
      fake.state.discord.accounts_read = 'read';
      return answer();
    },
    add_account: answer,
    save_token: answer,
    link_discord_user: answer,
    unlink_discord_user: answer,
    save_registration: (a) => {
      Object.assign(fake.state.storage, { registration: a.mode, registration_role: a.role });
      return answer();
    },
    bind_discord: (a) => {
      Object.assign(fake.state.discord, {
        guild_id: a.guild.trim(), account: a.account.trim(), just_me: a.justMe, bound: 'bound',
        state: a.justMe ? 'linked · just me' : 'linked', state_kind: a.justMe ? 'linked_just_me' : 'linked',
      });
      return answer();
    },
    save_discord_switches: (a) => {
      Object.assign(fake.state.discord, { upload_form: a.uploadForm, enrich_upload: a.enrichUpload });
      return answer();
    },
  };
  const run = (name, args) => {
    if (!(name in builtin)) throw `Command ${name} not found`;
    return builtin[name](args);
  };
  const answered = (name, args) => {
    const how = fake.answers[name];
    if (how && 'reject' in how) return Promise.reject(how.reject);
    if (how && 'value' in how) return Promise.resolve(clone(how.value));
    if (how && how.hold) {
      return new Promise((resolve, reject) => {
        (fake.pending[name] = fake.pending[name] || []).push({ resolve, reject, args });
      });
    }
    try {
      return Promise.resolve(run(name, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  };
  fake.invoke = (name, args) => {
    fake.calls.push({ name, args: clone(args) });
    fake.open += 1;
    const p = answered(name, args);
    const settle = () => {
      fake.open -= 1;
    };
    p.then(settle, settle);
    return p;
  };
  fake.held = () => Object.values(fake.pending).reduce((n, list) => n + list.length, 0);
  // Settles the oldest held call of `name`: with the command's own answer, or a rejection.
  fake.release = (name, rejection) => {
    const p = fake.pending[name].shift();
    if (rejection !== undefined) p.reject(rejection);
    else p.resolve(run(name, p.args || {}));
  };
  fake.emit = (event, payload) => (fake.listeners[event] || []).forEach((h) => h(payload));
  window.__fake = fake;
  setTimeout(() => {
    window.tessari = {
      invoke: fake.invoke,
      listen: (event, handler) => (fake.listeners[event] = fake.listeners[event] || []).push(handler),
    };
    if (!opts.silent) window.dispatchEvent(new Event('tessari-bridge-ready'));
  }, opts.delay);
}

// ---- The page with the stand-in bridge in a browser of our own.

// Moves the page's clock on by `ms`.
export const advance = (page, ms) => page.evaluate((n) => window.__clock.advance(n), ms);

// Waits until the page holds no answer still on its way: every call to the stand-in bridge that
// is not held has been answered, and (being a later task) everything the page chained on it has
// run. With `name` and `count`, first until that many calls of `name` were made.
export async function settled(page, name = '', count = 0) {
  await waitFor(page, ([n, c]) => {
    const f = window.__fake;
    return f.calls.filter((x) => x.name === n).length >= c && f.open === f.held();
  }, count ? `${count} answered calls of ${name}` : 'the answers', [name, count]);
}

// A fresh page painted from `state`. Each page collects its console errors and warnings, page
// errors, failed requests and dialogs; `done` fails the check when any of them happened, or the
// policy refused something, or the page called a command it must never call.
// opts: width, height, scheme, platform, delay (ms until the bridge appears), silent (no ready
// event), start: false (leave the clock at 0, before the bridge, and do not wait for a paint).
export async function openPage(browser, url, state, opts = {}) {
  const page = await browser.newPage();
  page.setDefaultTimeout(patient(30000));
  await page.setViewport({ width: opts.width || 760, height: opts.height || 640 });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: opts.scheme || 'light' }]);
  const trouble = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warn' || m.type() === 'warning') {
      trouble.push(`console ${m.type()}: ${m.text()}`);
    }
  });
  page.on('pageerror', (e) => trouble.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => trouble.push(`request failed: ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400) trouble.push(`HTTP ${r.status()}: ${r.url()}`);
  });
  page.on('dialog', async (d) => {
    trouble.push(`dialog: ${d.message()}`);
    await d.dismiss();
  });
  const delay = opts.delay ?? 100;
  await page.evaluateOnNewDocument(installFakeClock);
  await page.evaluateOnNewDocument(installFakeBridge, state, {
    delay,
    silent: !!opts.silent,
    platform: opts.platform || '',
  });
  await page.goto(url, { waitUntil: 'load' });
  page.trouble = trouble;
  if (opts.start !== false) {
    await advance(page, delay);
    await waitFor(page, () => document.getElementById('chip').textContent !== 'starting', 'the first paint');
    await settled(page);
  }
  page.done = async () => {
    const csp = await page.evaluate(() => window.__csp);
    const named = await page.evaluate(() => window.__fake.calls.map((c) => c.name));
    await page.close();
    expect(csp.length === 0, `policy violations: ${csp.join('; ')}`);
    expect(trouble.length === 0, trouble.join('; '));
    const never = named.filter((n) => ['providers', 'version', 'hide_window'].includes(n));
    expect(never.length === 0, `the page called ${never.join(', ')}`);
  };
  return page;
}

// A state answer kept in fixtures/ as ui-state-{name}.json.
export const fixture = (name) =>
  JSON.parse(readFileSync(path.join(E2E_DIR, 'fixtures', `ui-state-${name}.json`), 'utf8'));

// The kinds the host sends beside its words, which the page acts on: a move's stage and a store
// verdict.
export const STAGE_KIND = {
  none: 'none', ready: 'ready', copying: 'copying', copied: 'copied', waiting: 'waiting', final: 'final',
  dark: 'dark', switched: 'switched', incomplete: 'incomplete', stopped: 'stopped', 'not-now': 'not_now',
  unavailable: 'unavailable',
};
export const VERDICT_KIND = {
  writable: 'writable', reachable: 'reachable', 'not writable': 'not_writable', 'would not fit': 'would_not_fit',
  denied: 'denied', timeout: 'timeout', unreachable: 'unreachable', 'bucket missing': 'bucket_missing',
  unavailable: 'unavailable', refused: 'refused',
};
// The facts of a set-up record whose word is `word`: ended ready, or what a failed one came to.
export const setupFacts = (word) => ({ ready: word === 'ready', failure: VERDICT_KIND[word] || '' });
// A part of a move record with the kind of its stage beside the word, unless it names one.
export const staged = (move) =>
  ('stage' in move && !('kind' in move) ? { ...move, kind: STAGE_KIND[move.stage] } : move);

// The running state with a folder home at /srv/clips, checked a minute ago.
export function folderHome() {
  const s = fixture('running');
  Object.assign(s.storage, { provider: 'local', dir: '/srv/clips', keys_set: false,
    check: { verdict: 'ok', good: true, message: 'STORAGE_DIR=/srv/clips writable' } });
  Object.assign(s.storage.live, { provider: 'local', label: 'This PC', bucket: '/srv/clips', keys_set: false,
    free: '412 GB free', clips: 27, size: '3.4 GB', checked_ago: 'checked 1 min ago', verdict: 'writable', good: true,
    change: 'move to another folder: not in this server build' });
  return s;
}

// The arguments of each call of `name` the page made to the stand-in bridge.
export const calls = (page, name) =>
  page.evaluate((n) => window.__fake.calls.filter((c) => c.name === n).map((c) => c.args), name);

// Changes the stand-in host's state with a line of code over `s` (the state) and `a`.
export const setHost = (page, src, arg) =>
  page.evaluate(`((s, a) => { ${src} })(window.__fake.state, ${JSON.stringify(arg ?? null)})`);

// The host says "changed"; done once the page asked for the state and painted the answer.
export async function repaint(page) {
  const before = (await calls(page, 'ui_state')).length;
  await page.evaluate(() => window.__fake.emit('tessari://changed', null));
  await settled(page, 'ui_state', before + 1);
}

// A state cell as "text [colour]" ("text" alone when it has no colour; the cell's own layout
// classes left out); a field's value.
export const cellWords = (page, id) =>
  page.$eval(`#${id}`, (el) => {
    const kind = el.className.split(' ').filter((c) => c && !['rs', 'mono', 'nowrap'].includes(c)).join(' ');
    return kind ? `${el.textContent} [${kind}]` : el.textContent;
  });
export const fieldValue = (page, id) => page.$eval(`#${id}`, (el) => el.value);

// What a password field shows; the store cards' short and long names.
export const DOTS = '\u2022'.repeat(12);
export const STORE_SHORT = {
  r2: 'Cloudflare R2', b2: 'Backblaze B2', s3: 'Amazon S3', other: 'Another bucket', local: 'This PC',
};
export const STORE_LONG = { ...STORE_SHORT, local: 'This PC or a NAS' };

// Puts a whole new state in the stand-in host.
export const setState = (page, state) => page.evaluate((st) => { window.__fake.state = st; }, state);

// How the stand-in bridge answers `name` from now on (null: as it does by itself).
export const answer = (page, name, how) =>
  page.evaluate((n, h) => {
    if (h === null) delete window.__fake.answers[n];
    else window.__fake.answers[n] = h;
  }, name, how);

// Lets a held answer of `name` go, or refuses it with `rejection`.
export const release = (page, name, rejection) =>
  page.evaluate((n, r) => window.__fake.release(n, r ?? undefined), name, rejection ?? null);

// Serves ui/ and starts a browser, runs `body(open)` where open(state, opts) is openPage on them,
// and closes both after, however the body ended.
export async function withPreview(puppeteer, body) {
  const server = await serveUi();
  const browser = await launchChromium(puppeteer);
  const url = server.url('index.html');
  try {
    await body((state, opts) => openPage(browser, url, state, opts));
  } finally {
    await browser.close();
    server.close();
  }
}

// ---- The real program: build/tessari-desktop (or, for a test that needs the tests' hooks, the
// tests' build of it, build/tessari-desktop-hooked) copied with its window module and the
// stand-ins into a box of its own (an install folder and its own LOCALAPPDATA, USERPROFILE and
// XDG_RUNTIME_DIR), its page reached over the web engine's debugging port.

// A port that nothing listens on now, below the system's range for outgoing connections' own
// ports, so that no connection made meanwhile can take it before the program listens there.
const EPHEMERAL_FIRST = (() => {
  try {
    return Number(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]) || 32768;
  } catch {
    return 32768;
  }
})();
const PORT_FLOOR = 20000;

const bindable = (port) => new Promise((resolve) => {
  const server = net.createServer();
  server.once('error', () => resolve(false));
  server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
});

export async function freePort() {
  const span = EPHEMERAL_FIRST - PORT_FLOOR;
  for (let tries = 0; span > 1000 && tries < 200; tries += 1) {
    const port = PORT_FLOOR + Math.floor(Math.random() * span);
    if (await bindable(port)) return port;
  }
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The process runs and is not a zombie.
export function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/\) [ZX] /.test(stat);
  } catch {
    return false;
  }
}

// The runs a stand-in recorded (program, pid, args, the NAMES of its environment, ...).
export function records(install, name) {
  const file = path.join(install, `${name}.record.jsonl`);
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

export function recordedPids(install, name) {
  return records(install, name).map((r) => r.pid);
}

// The values of `names` in a running process's environment (what that process sees), read from
// /proc; no other value is read out.
export function environmentOf(pid, names) {
  let raw;
  try {
    raw = readFileSync(`/proc/${pid}/environ`, 'latin1');
  } catch {
    return null;
  }
  const out = {};
  for (const entry of raw.split('\0')) {
    const eq = entry.indexOf('=');
    if (eq > 0 && names.includes(entry.slice(0, eq))) out[entry.slice(0, eq)] = entry.slice(eq + 1);
  }
  return out;
}

// A fresh box. `edit(config, box)` changes the default settings before they are written; the
// port is a free one and the window opens at start. The stand-ins (or the window module,
// "tessari-window.so") named in `omit` are left out; with `fresh` no settings are written at all.
// With `hooks` the program is the tests' build of it, which takes the TESSARI_TEST_ variables;
// the owner's program (the default) has no such hook.
export async function makeBox(build, edit = () => {}, { omit = [], fresh = false, hooks = false } = {}) {
  const root = mkdtempSync(path.join(os.tmpdir(), 'tessari-e2e-'));
  const install = path.join(root, 'install');
  mkdirSync(install);
  copyFileSync(path.join(build, hooks ? 'tessari-desktop-hooked' : 'tessari-desktop'),
    path.join(install, 'tessari-desktop'));
  chmodSync(path.join(install, 'tessari-desktop'), 0o755);
  if (!omit.includes('tessari-window.so')) {
    copyFileSync(path.join(build, 'tessari-window.so'), path.join(install, 'tessari-window.so'));
  }
  for (const f of readdirSync(path.join(build, 'standins'))) {
    if (f.endsWith('.exe') && !omit.includes(f)) {
      copyFileSync(path.join(build, 'standins', f), path.join(install, f));
      chmodSync(path.join(install, f), 0o755);
    }
  }
  const local = path.join(root, 'local');
  const profile = path.join(root, 'profile');
  const runtime = path.join(root, 'run');
  mkdirSync(path.join(local, 'Tessari'), { recursive: true });
  mkdirSync(profile);
  mkdirSync(runtime, { mode: 0o700 });
  const port = await freePort();
  const box = {
    root, install, local, profile, runtime, port, hooks,
    config: path.join(local, 'Tessari', 'config.json'),
    log: path.join(local, 'Tessari', 'logs', 'tessari-app.log'),
  };
  const config = JSON.parse(readFileSync(path.join(E2E_DIR, '../data/config/default.json'), 'utf8'));
  config.port = port;
  config.open_hidden = false;  // show the window, so the page runs
  edit(config, box);
  if (!fresh) writeFileSync(box.config, JSON.stringify(config, null, 2));
  return box;
}

// A box whose live store is the folder `clips` in it, made.
export async function makeFolderBox(build, options = {}) {
  const box = await makeBox(build, (config, b) => {
    config.storage.provider = 'local';
    config.storage.dir = path.join(b.root, 'clips');
  }, options);
  mkdirSync(path.join(box.root, 'clips'));
  return box;
}

export const configOf = (box) => JSON.parse(readFileSync(box.config, 'utf8'));
export const logText = (box) => (existsSync(box.log) ? readFileSync(box.log, 'utf8') : '');

// Starts the program of `box`; with `debugPort` its web engine answers the DevTools protocol
// there. `env` adds variables (a test's hooks).
export function launch(box, args = [], debugPort = 0, env = {}) {
  const hooked = Object.keys(env).filter((name) => name.startsWith('TESSARI_TEST_'));
  if (hooked.length > 0 && !box.hooks) {
    throw new Error(`${hooked.join(', ')} would be ignored: the box holds the owner's program (makeBox's hooks)`);
  }
  const all = {
    ...process.env,
    LOCALAPPDATA: box.local,
    USERPROFILE: box.profile,
    XDG_RUNTIME_DIR: box.runtime,
    ...env,
  };
  if (debugPort) all.QTWEBENGINE_REMOTE_DEBUGGING = String(debugPort);
  const child = spawn(path.join(box.install, 'tessari-desktop'), args, {
    env: all, stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.box = box;
  child.environment = all;
  child.output = '';
  child.stdout.on('data', (d) => { child.output += d; });
  child.stderr.on('data', (d) => { child.output += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

// What a program that never showed its page was doing: whether it ended, what it wrote, its
// log's last lines and, while it runs, where each of its threads is.
function unreached(app, debugPort) {
  const listening = spawnSync('ss', ['-Hltnp', `sport = :${debugPort}`], { encoding: 'utf8' }).stdout || '';
  const lines = [`no web engine answered on port ${debugPort}; listening there: ${listening.trim() || 'nothing'}`];
  if (app) {
    lines.push(ended(app)
      ? `the program ended (code ${app.exitCode}, signal ${app.signalCode})` : `the program (pid ${app.pid}) still runs`);
    if (app.output) lines.push('its output:', ...app.output.trimEnd().split('\n'));
    const log = app.box && existsSync(app.box.log) ? readFileSync(app.box.log, 'utf8').trimEnd().split('\n') : [];
    if (log.length > 0) lines.push('its log ends:', ...log.slice(-30));
    if (!ended(app) && onPath('gdb')) {
      const stacks = spawnSync('gdb', ['-p', String(app.pid), '-batch', '-nx', '-ex', 'thread apply all bt 25'],
        { encoding: 'utf8', timeout: patient(60000) });
      lines.push('its threads:', ...(stacks.stdout || '').split('\n').filter((l) => /^(Thread|#)/.test(l)));
    }
  }
  console.log(lines.map((l) => `# ${l}`).join('\n'));
}

// The settings page of a running program, once its bridge is there; {} when it cannot be had.
// With `app` (what launch answered) the wait ends when the program does, and a page never had
// says what the program was doing.
export async function settingsPage(puppeteer, debugPort, app = null) {
  const browser = await until(async () => {
    if (app && ended(app)) return 'ended';
    try {
      return await puppeteer.connect({
        browserURL: `http://127.0.0.1:${debugPort}`, defaultViewport: null, protocolTimeout: patient(30000),
      });
    } catch {
      return null;
    }
  }, 60000, 200);
  if (!browser || browser === 'ended') {
    unreached(app, debugPort);
    return {};
  }
  // Upper bounds only: on a machine busy with parallel tests the engine can take long to start.
  const page = await until(async () => (await browser.pages()).find((p) => p.url().startsWith('tessari:')), 30000, 100);
  if (page) {
    page.setDefaultTimeout(patient(30000));
    await until(() => page.evaluate(() => Boolean(window.tessari)).catch(() => false), 30000, 100);
  }
  return { browser, page };
}

// ---- A tiny runner: check(name, async body) fails when the body throws; ok(name, cond, detail)
// records a plain condition. finish() prints the tally and exits 0 only when nothing failed.

export class Failure extends Error {}

export function expect(cond, what) {
  if (!cond) throw new Failure(what);
}

export function same(actual, wanted, what) {
  const a = JSON.stringify(actual);
  const w = JSON.stringify(wanted);
  if (a !== w) throw new Failure(`${what}: got ${a}, wanted ${w}`);
}

export class Runner {
  passed = 0;
  failed = 0;

  ok(name, cond, detail = '') {
    if (cond) {
      this.passed += 1;
      console.log(`ok - ${name}`);
    } else {
      this.failed += 1;
      console.log(`not ok - ${name}${detail ? `\n     ${detail}` : ''}`);
    }
    return !!cond;
  }

  async check(name, body) {
    try {
      await body();
      return this.ok(name, true);
    } catch (e) {
      return this.ok(name, false, e instanceof Failure ? e.message : e.stack);
    }
  }

  finish() {
    console.log(`${this.passed} passed, ${this.failed} failed`);
    process.exit(this.failed === 0 ? 0 : 1);
  }
}
