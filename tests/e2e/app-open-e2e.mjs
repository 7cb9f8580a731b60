#!/usr/bin/env node
// Opening the local address from the page, several times, in the real program: the desktop's
// opener (a stand-in xdg-open first on the PATH) starts a helper in the background and returns,
// as a browser launcher does, and its first run also starts a long "browser", while the settings
// window shows. What the opener and its helpers leave when they end comes to the program (it is
// the subreaper of what it starts), and must not stay there as defunct processes; the supervised
// server's exit is still seen when it crashes, and it starts again; the browser is not the
// program's to end, and outlives its quit, holding none of the program's descriptors, so that no
// process of the web engine waits on it after the quit. What the program opens is given the
// environment the program was started with, less the desktop's start-up notice the program took:
// nothing the program or its web engine set for themselves, while the engine still has its
// switches. The program runs with the stand-ins in a box of its own on a private display.
//
// Usage: node tests/e2e/app-open-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core or Xvfb is missing (1 under CI=true).

import {
  chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';

import {
  E2E_DIR, alive, deadline, ended, freePort, launch, loadPuppeteer, logText, makeFolderBox, onPrivateDisplay,
  Runner, until, windowsNamed,
} from './lib/harness.mjs';
import { connect, serveCount, servingNow, stop } from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));
const OPENS = 4;
// What "a few seconds" allows for the program to reap what ended (stretched on a slow machine).
const REAP_MS = 5000;

const puppeteer = await loadPuppeteer();
onPrivateDisplay();

const t = new Runner();

// The processes whose parent is `pid` and that have ended, as "pid name".
function defunctUnder(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const close = stat.lastIndexOf(')');
    const [state, parent] = stat.slice(close + 2).split(' ');
    if (Number(parent) === pid && (state === 'Z' || state === 'X')) {
      out.push(`${entry} ${stat.slice(stat.indexOf('(') + 1, close)}`);
    }
  }
  return out;
}

// The pids of the web engine's processes below `pid` (its children and theirs). What another
// program's engine runs on the machine is left out.
function engineProcessesUnder(pid) {
  const parentOf = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parentOf.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const out = [];
  for (const [entry] of parentOf) {
    let above = parentOf.get(entry);
    for (let depth = 0; above && above !== pid && depth < 64; depth += 1) above = parentOf.get(above);
    if (above === pid && engineExe(entry)) out.push(entry);
  }
  return out;
}

// The program `pid` runs when it is the web engine's and still runs; else null.
function engineExe(pid) {
  try {
    const exe = readlinkSync(`/proc/${pid}/exe`);
    return path.basename(exe) === 'QtWebEngineProcess' && alive(pid) ? exe : null;
  } catch {
    return null;
  }
}

// The program's web engine's processes, each with its command line (which the engine rewrites as
// one string parted by spaces).
function engineCommandLines(pid) {
  return engineProcessesUnder(pid).map((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, 'utf8').split(/[\0 ]/).filter(Boolean);
    } catch {
      return [];
    }
  });
}

// A process's environment as sorted "NAME=value" entries; null once it is gone.
function environmentEntries(file) {
  try {
    return readFileSync(file, 'latin1').split('\0').filter(Boolean).sort();
  } catch {
    return null;
  }
}

// What process_report wrote of itself once it ran: its pid, its descriptors ("fd -> target") and
// its environment as sorted entries; null until the report is there (it is put in place whole).
function readReport(file) {
  let text;
  try {
    text = readFileSync(file, 'latin1');
  } catch {
    return null;
  }
  const split = text.indexOf('environment\n');
  const lines = text.slice(0, split).split('\n');
  const field = (key) => lines.filter((l) => l.startsWith(`${key} `)).map((l) => l.slice(key.length + 1));
  return {
    pid: Number(field('pid')[0]),
    descriptors: field('fd').map((l) => l.replace(' ', ' -> ')),
    environment: text.slice(split + 12).split('\0').filter(Boolean).sort(),
  };
}

// The entries of `some` that `other` lacks.
const onlyIn = (some, other) => some.filter((e) => !other.includes(e));

const box = await makeFolderBox(BUILD);

// The opener: records each address and the environment it was given, starts a helper that
// records its pid and ends once the opener has ended (it is the program's then), and on its first
// run (the runs overlap: the first to make the lock folder) a browser; then returns at once. The
// browser is the tests' process_report: once it runs it writes what it holds (its descriptors and
// environment) and runs until it is killed, opening nothing else.
const bin = path.join(box.root, 'bin');
const opened = path.join(box.root, 'opened');
const helpers = path.join(box.root, 'helpers');
const browserReport = path.join(box.root, 'browser.report');
const REPORT = path.join(BUILD, 'tests', 'process_report');
const environments = path.join(box.root, 'environments');
mkdirSync(bin);
mkdirSync(environments);
writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh
cat /proc/$$/environ > '${environments}/'$$.tmp && mv '${environments}/'$$.tmp '${environments}/'$$
if mkdir '${browserReport}.lock' 2>/dev/null; then
  '${REPORT}' '${browserReport}' </dev/null >/dev/null 2>&1 &
fi
/bin/sh -c 'echo $$ >> "$1"
while read -r _ _ _ parent _ </proc/$$/stat && [ "$parent" = "$2" ]; do /bin/sleep 0.01; done' \
  helper '${helpers}' $$ </dev/null >/dev/null 2>&1 &
echo "$1" >> '${opened}'
exit 0
`);
chmodSync(path.join(bin, 'xdg-open'), 0o755);

const lines = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);

const debugPort = await freePort();
// The desktop's start-up notice is the program's own: taken as it starts, passed on to nothing.
// PWD is the real folder, which the opener's shell would set otherwise.
const CONSUMED = ['DESKTOP_STARTUP_ID', 'XDG_ACTIVATION_TOKEN'];
const app = launch(box, [], debugPort, {
  PATH: `${bin}:${process.env.PATH}`,
  PWD: process.cwd(),
  DESKTOP_STARTUP_ID: 'tessari-e2e_TIME0',
  XDG_ACTIVATION_TOKEN: 'tessari-e2e-token',
});
const startedWith = Object.entries(app.environment)
  .filter(([name, value]) => value !== undefined && !CONSUMED.includes(name))
  .map(([name, value]) => `${name}=${value}`)
  .sort();
let browser = null;
let browserProcess = null;
try {
  const connected = await connect(puppeteer, debugPort, app);
  browser = connected.browser;
  const { page } = connected;
  if (!t.ok('the settings page is reachable', page, app.output)) throw new Error('no page');
  t.ok('the server started', await until(() => logText(box).includes('instance: started\n'), 30000),
    logText(box));

  // The window shows while the browser starts: then the web engine's descriptors are open.
  t.ok('the settings window shows', await until(() => windowsNamed('Tessari').some((w) => w.shown), 20000),
    JSON.stringify(windowsNamed('Tessari')));

  const answers = [];
  for (let i = 0; i < OPENS; i += 1) {
    answers.push(await page.evaluate(() => window.tessari.invoke('open', { place: 'local' })
      .then(() => 'opened', (e) => `refused: ${e}`)));
  }
  t.ok(`the local address is opened ${OPENS} times`, answers.every((a) => a === 'opened') &&
    await until(() => lines(opened).length === OPENS, 20000),
  `${JSON.stringify(answers)}; the opener was given ${JSON.stringify(lines(opened))}`);
  t.ok('each went to the local address', lines(opened).every((l) => l === `http://127.0.0.1:${box.port}`),
    JSON.stringify(lines(opened)));

  // Every helper has ended; a few seconds later nothing of theirs or the opener's is left.
  const ran = await until(() => lines(helpers).length === OPENS &&
    lines(helpers).every((pid) => !alive(Number(pid))), 20000);
  t.ok('every helper the opener started has ended', ran, JSON.stringify(lines(helpers)));
  const clean = await until(() => defunctUnder(app.pid).length === 0, REAP_MS, 50);
  t.ok('no defunct process is left under the program', clean, JSON.stringify(defunctUnder(app.pid)));

  const report = await until(() => readReport(browserReport), 20000);
  browserProcess = report ? report.pid : 0;
  t.ok('the browser the opener started runs', browserProcess > 0 && alive(browserProcess), String(browserProcess));
  if (report) {
    const held = report.descriptors.filter((d) => !/^[012] -> /.test(d));
    t.ok('the browser holds only its standard streams', held.length === 0, held.join('; '));
  }

  // What each open was given, as the opener's own start saw it, and what the browser runs with.
  const given = readdirSync(environments).filter((f) => /^\d+$/.test(f))
    .map((f) => environmentEntries(path.join(environments, f)));
  const differences = (entries) => (entries
    ? `given, not started with: ${JSON.stringify(onlyIn(entries, startedWith))}; ` +
      `started with, not given: ${JSON.stringify(onlyIn(startedWith, entries))}` : 'not read');
  t.ok(`each of the ${OPENS} opens was given the environment the program was started with, less its start-up notice`,
    given.length === OPENS && given.every((e) => JSON.stringify(e) === JSON.stringify(startedWith)),
    given.map(differences).join('\n     '));
  const browserEnvironment = report && report.environment;
  t.ok('the browser runs in that environment too', JSON.stringify(browserEnvironment) === JSON.stringify(startedWith),
    differences(browserEnvironment));
  // The program's own web engine still has its switches: the scheme and the feature turned off.
  const switches = engineCommandLines(app.pid).flat();
  t.ok('the web engine has the page scheme and the feature turned off',
    switches.some((a) => /^--blink-settings=(.*,)?preferredColorScheme=[01](,|$)/.test(a)) &&
    switches.some((a) => /^--disable-features=(.*,)?CompressParkableStrings(,|$)/.test(a)),
  JSON.stringify(engineCommandLines(app.pid)));

  // The supervised server still has its exit seen, and starts again.
  const serving = servingNow(box);
  const before = serveCount(box);
  if (t.ok('the server is serving', serving, logText(box))) {
    process.kill(serving.pid, 'SIGKILL');
    t.ok('the crash is seen with its exit code', await until(() => logText(box).includes('instance: exited with 137\n'),
      20000), logText(box).trimEnd().split('\n').slice(-10).join('\n'));
    t.ok('the server starts again', await until(() => serveCount(box) > before && servingNow(box), 40000),
      logText(box).trimEnd().split('\n').slice(-10).join('\n'));
  }

  // The web engine's processes, each looked for again after the quit (then no longer below it).
  const engine = engineProcessesUnder(app.pid);
  t.ok('the web engine runs processes of its own', engine.length > 0, JSON.stringify(engine));

  await stop(box, app, browser);
  browser = null;
  t.ok('the program ended', ended(app), app.output);
  t.ok('the browser outlives the program\'s quit', browserProcess > 0 && alive(browserProcess),
    String(browserProcess));
  // With the browser still running, nothing of the web engine waits on a descriptor it holds.
  t.ok('no process of the web engine is left after the quit',
    await until(() => engine.every((pid) => !engineExe(pid)), 10000, 50),
    engine.filter(engineExe).map((pid) => `${pid} ${engineExe(pid)}`).join('; '));
} catch (e) {
  t.ok('the test could be driven', false, e.stack);
} finally {
  if (browser) browser.disconnect();
  if (!ended(app)) {
    app.kill('SIGKILL');
    await Promise.race([app.exited, deadline(10000)]);
  }
  if (browserProcess > 0 && alive(browserProcess)) process.kill(browserProcess, 'SIGKILL');
  rmSync(box.root, { recursive: true, force: true });
}
t.finish();
