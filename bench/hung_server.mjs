#!/usr/bin/env node
// Whole-process figures of the program whose server never answers an admin run: the tests' build
// of the program (it takes the stand-in providers' hosts) with the stand-ins (the stand-in
// server's control file says "hang") and the stand-in provider server, its page driven over the
// DevTools protocol as the end-to-end tests do. Per run
// it fires fourteen slow commands at once over the page bridge (token and account listings, live
// store checks, Auto URLs, an account, a bucket set-up), measures how long ui_state takes while
// they all wait (and before, for comparison), then quits, from the page, from the tray menu (over
// com.canonical.dbusmenu, with the tray host of bench/lib/tray_watcher.c) or with --quit, and
// measures the time to the program's end and whether any program it started outlives it.
// Goals: ui_state p99 under 50 ms; each quit within the stop times (15 s for the connector and
// 40 s for the server); nothing left behind. Exit code 1 when a goal is missed.
// Usage: node bench/hung_server.mjs [build folder] [ui_state calls per run, default 400]
// It runs itself on a private display and D-Bus session (tests/host/with_display.sh).

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { connect } from '../tests/e2e/lib/app.mjs';
import { alive, freePort, launch, loadPuppeteer, logText, makeBox, onPrivateDisplay, records, until } from
  '../tests/e2e/lib/harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '..');
const BUILD = path.resolve(process.argv[2] || path.join(ROOT, 'build'));
const SAMPLES = Number(process.argv[3] || 400);
const STOP_LIMIT_MS = 15000 + 40000;
const P99_GOAL_MS = 50;

const puppeteer = await loadPuppeteer();
onPrivateDisplay();

const work = mkdtempSync(path.join(os.tmpdir(), 'tessari-hung-bench-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// ---- The tray host, built here from its source.
const watcherBin = path.join(work, 'tray_watcher');
const cc = spawnSync('sh', ['-c', `cc -O1 -o '${watcherBin}' '${path.join(HERE, 'lib/tray_watcher.c')}' ` +
  '$(pkg-config --cflags --libs gio-2.0)'], { encoding: 'utf8' });
if (cc.status !== 0) throw new Error(`could not build the tray host: ${cc.stderr}`);
const watcher = spawn(watcherBin, [], { stdio: ['ignore', 'pipe', 'inherit'] });
const trayItems = [];
let watcherOut = '';
watcher.stdout.on('data', (d) => {
  watcherOut += d;
  const lines = watcherOut.split('\n');
  watcherOut = lines.pop();
  trayItems.push(...lines.filter(Boolean));
});
process.on('exit', () => watcher.kill('SIGTERM'));
if (!await until(() => trayItems.includes('ready'), 10000)) throw new Error('the tray host did not start');

// ---- The stand-in provider server (a fresh CA, a certificate for 127.0.0.1).
async function startProviders(root) {
  const certs = path.join(root, 'certs');
  const ca = spawnSync('bash', [path.join(ROOT, 'tools/standins/provider/make_test_ca.sh'), certs], { encoding: 'utf8' });
  if (ca.status !== 0) throw new Error(`make_test_ca.sh failed: ${ca.stderr}`);
  const portFile = path.join(root, 'provider-port');
  const child = spawn(path.join(BUILD, 'standins', 'provider-standin'),
    ['--cert', path.join(certs, 'server.pem'), '--key', path.join(certs, 'server.key'), '--port-file', portFile],
    { stdio: 'ignore' });
  const port = await until(() => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), 10000, 25);
  if (!port) throw new Error('the stand-in provider server did not start');
  const host = `127.0.0.1:${port}`;
  return {
    env: { TESSARI_TEST_PROVIDER_CA: path.join(certs, 'ca.pem'), TESSARI_TEST_CLOUDFLARE_HOST: host,
      TESSARI_TEST_BACKBLAZE_HOST: host },
    stop: () => child.kill('SIGTERM'),
  };
}

// The fourteen slow commands; the set-up's token is the one the stand-in provider expects.
const SLOW = [
  ...Array(3).fill(['list_tokens', {}]),
  ...Array(3).fill(['list_accounts', {}]),
  ...Array(3).fill(['check_storage', {}]),
  ...Array(2).fill(['make_auto_url', {}]),
  ['add_account', { name: 'friend', password: 'long enough' }],
  ['setup_store', { provider: 'r2', token: 'cf-pasted-token-0001', keyId: '', key: '' }],
  ['list_tokens', {}],
];

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
const summary = (times) => {
  const s = [...times].sort((a, b) => a - b);
  return { p50: quantile(s, 0.5), p99: quantile(s, 0.99), max: s.at(-1) };
};
const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : 'never answered');

// ui_state `n` times from the page, one after another, a few milliseconds apart; a call not
// answered within 10 s counts as never answered and ends the series.
const uiStateTimes = (page, n) => page.evaluate(async (count) => {
  const times = [];
  for (let i = 0; i < count; i += 1) {
    const start = performance.now();
    const late = new Promise((r) => setTimeout(() => r('late'), 10000));
    if (await Promise.race([window.tessari.invoke('ui_state', {}), late]) === 'late') {
      times.push(Infinity);
      break;
    }
    times.push(performance.now() - start);
    await new Promise((r) => setTimeout(r, 5));
  }
  return times;
}, n).then((times) => times.map((t) => (t === null ? Infinity : t)));

// The pids of every run the stand-ins recorded: the server's serve and admin runs, the
// connector and its tunnel program.
const startedPids = (box) => ['tessari-server', 'tessari-pass-edge', 'cloudflared']
  .flatMap((name) => records(box.install, name).map((r) => ({ name, args: (r.args || []).join(' '), pid: r.pid })));

async function quitBy(how, box, page) {
  if (how === 'page') {
    await page.click('.tab[data-screen="settings"]');
    await page.click('#quit');
    const start = Date.now();
    await page.click('#quit');  // the second click confirms
    return start;
  }
  if (how === 'tray') {
    const item = trayItems.at(-1);
    const layout = spawnSync('gdbus', ['call', '--session', '--dest', item, '--object-path', '/MenuBar',
      '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]'], { encoding: 'utf8' });
    const quit = /<\((\d+), \{[^}]*'label': <'Quit/.exec(layout.stdout || '');
    if (!quit) throw new Error(`no Quit item in the tray menu: ${layout.stdout}${layout.stderr}`);
    const start = Date.now();
    const click = spawnSync('gdbus', ['call', '--session', '--dest', item, '--object-path', '/MenuBar',
      '--method', 'com.canonical.dbusmenu.Event', '--', quit[1], 'clicked', '<int32 0>', '0'], { encoding: 'utf8' });
    if (click.status !== 0) throw new Error(`the tray click failed: ${click.stderr}`);
    return start;
  }
  const start = Date.now();
  launch(box, ['--quit']);
  return start;
}

async function oneRun(how) {
  const box = await makeBox(BUILD, (config, b) => {
    config.storage.provider = 'local';
    config.storage.dir = path.join(b.root, 'clips');
    config.open_hidden = false;
  }, { hooks: true });
  mkdirSync(path.join(box.root, 'clips'), { recursive: true });
  const control = path.join(box.install, 'tessari-server.control.json');
  writeFileSync(`${control}.tmp`, JSON.stringify({ admin: { hang: true } }));
  renameSync(`${control}.tmp`, control);
  const providers = await startProviders(box.root);
  const debugPort = await freePort();
  const items = trayItems.length;
  const app = launch(box, [], debugPort, providers.env);
  const figures = { how };
  try {
    const { browser, page } = await connect(puppeteer, debugPort);
    if (!page) throw new Error(`the settings page was not reached: ${app.output}`);
    if (!await until(() => logText(box).includes('instance: started\n'), 30000)) throw new Error('no server start');
    if (how === 'tray' && !await until(() => trayItems.length > items, 10000)) throw new Error('no tray item');
    await page.evaluate(() => window.tessari.invoke('set_capture_account', { account: 'owner' }));
    figures.idle = summary(await uiStateTimes(page, 100));

    const adminBefore = records(box.install, 'tessari-server').filter((r) => r.args[0] === 'admin').length;
    await page.evaluate((calls) => {
      window.__slowAnswered = 0;
      for (const [name, args] of calls) {
        window.tessari.invoke(name, args).finally(() => { window.__slowAnswered += 1; });
      }
    }, SLOW);
    const reached = () => records(box.install, 'tessari-server').filter((r) => r.args[0] === 'admin').length -
      adminBefore;
    await until(() => reached() >= SLOW.length, 30000, 50);
    figures.slow = SLOW.length;
    figures.reached = reached();
    figures.waiting = await uiStateTimes(page, SAMPLES);
    figures.stillWaiting = SLOW.length - await page.evaluate(() => window.__slowAnswered);
    figures.busy = summary(figures.waiting);

    const start = await quitBy(how, box, page);
    const end = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r(null), 120000))]);
    figures.quitMs = end ? Date.now() - start : null;
    figures.exit = end;
    browser.disconnect();
    const pids = startedPids(box);
    const gone = await until(() => pids.every((p) => !alive(p.pid)), 10000, 20);
    figures.leftMs = gone ? Date.now() - start - figures.quitMs : null;
    figures.left = pids.filter((p) => alive(p.pid));
    figures.started = pids.length;
  } finally {
    if (app.exitCode === null) app.kill('SIGKILL');
    providers.stop();
    rmSync(box.root, { recursive: true, force: true });
  }
  return figures;
}

let missed = 0;
const goal = (ok, words) => {
  console.log(`${ok ? 'goal met' : 'GOAL MISSED'}: ${words}`);
  if (!ok) missed += 1;
};
for (const how of ['page', 'tray', '--quit']) {
  const f = await oneRun(how);
  console.log(`quit from ${how}:`);
  console.log(`  ui_state, page idle (100 calls): p50 ${ms(f.idle.p50)}, p99 ${ms(f.idle.p99)}, max ${ms(f.idle.max)}`);
  console.log(`  ui_state with ${f.slow} slow commands waiting (${f.reached} of them on hung admin runs) ` +
    `(${f.waiting.length} calls): p50 ${ms(f.busy.p50)}, p99 ${ms(f.busy.p99)}, max ${ms(f.busy.max)}; ` +
    `${f.stillWaiting} still waiting after`);
  console.log(`  quit to the end of the program: ${f.quitMs === null ? 'did not end' : `${f.quitMs} ms`} ` +
    `(exit ${JSON.stringify(f.exit)}); programs it started: ${f.started}, ` +
    `all gone ${f.leftMs === null ? 'never' : `${f.leftMs} ms after the end`}`);
  goal(f.busy.p99 < P99_GOAL_MS, `ui_state p99 under ${P99_GOAL_MS} ms while the slow commands wait (${how})`);
  goal(f.reached === f.slow && f.stillWaiting === f.slow,
    `every slow command reached the server and still waited while ui_state was measured (${how})`);
  goal(f.quitMs !== null && f.quitMs <= STOP_LIMIT_MS && f.exit && f.exit.code === 0,
    `quit from ${how} ends the program within ${STOP_LIMIT_MS} ms`);
  goal(f.left.length === 0, `no child or admin run outlives the program (${how})${
    f.left.length ? `: ${JSON.stringify(f.left)}` : ''}`);
}
process.exit(missed === 0 ? 0 : 1);
