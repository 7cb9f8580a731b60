#!/usr/bin/env node
// A group number the program has seen end is never signalled, in the real program: in a private
// pid namespace (where the test can hand out numbers through ns_last_pid) the server is stopped
// from the page, and once the program has reaped it an unrelated `setsid sleep` is given the
// server's pid, and so its process group. The server is started again, and a program joins the
// new server's group (a group the program still holds). Then the program is quit with `--quit`,
// or killed (its keeper then kills the groups it was told of): the program in the held group is
// killed, the unrelated one lives on. The program runs with the stand-ins in a box of its own on
// a private display.
//
// Usage: node tests/e2e/app-group-numbers-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core, Xvfb, root (for the namespace),
// unshare or perl is missing (1 under CI=true).

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  E2E_DIR, alive, deadline, ended, freePort, launch, loadPuppeteer, logText, makeFolderBox, missing, onPath,
  onPrivateDisplay, Runner, until,
} from './lib/harness.mjs';
import { connect, serveCount, servingNow } from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));
const LAST_PID = '/proc/sys/kernel/ns_last_pid';
// The orderly stop's limits: 15 s for the connector, 40 s for the server.
const STOP_TIMES_MS = 15000 + 40000;

const puppeteer = await loadPuppeteer();
onPrivateDisplay();

// Runs this very script again as the first process of a private pid namespace with its own /proc,
// unless it is there already, and ends with that run's exit code. Everything in the namespace
// ends with it.
function inPrivatePidNamespace() {
  if (process.env.TESSARI_PID_NAMESPACE_READY) return;
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) {
    missing('not root: a private pid namespace needs root');
  }
  if (!onPath('unshare')) missing('no unshare on PATH (Debian package util-linux)');
  if (!onPath('perl')) missing('no perl on PATH (Debian package perl-base)');
  const run = spawnSync('unshare', ['--pid', '--fork', '--kill-child', '--mount-proc', process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit', env: { ...process.env, TESSARI_PID_NAMESPACE_READY: '1' } });
  if (run.error) console.log(`could not run unshare: ${run.error.message}`);
  process.exit(run.status ?? 1);
}
inPrivatePidNamespace();
if (!existsSync(LAST_PID)) missing(`no ${LAST_PID}: the kernel hands out no chosen pids`);

const t = new Runner();

// A process's parent and group from /proc; null once it is gone.
function statOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const [, parent, group] = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { parent: Number(parent), group: Number(group) };
  } catch {
    return null;
  }
}

// The keeper: the program's child shell that kills the groups it was told of when its input ends.
function keeperOf(pid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || statOf(entry)?.parent !== pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('kill -s KILL')) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

const exitOf = (child) => new Promise((resolve) => {
  if (ended(child)) resolve();
  else child.on('exit', () => resolve());
});

// Starts `setsid sleep 1000` as process (and so group) `number`; a few tries, as another process
// or thread of the namespace (the program's among them) may take the number first, each once
// the number is free again. Null when it never got it, or something kept it.
async function takeNumber(number) {
  for (let attempt = 0; attempt < 10; attempt += 1) {
    // A thread's number is not listed in /proc, but its folder is there.
    if (!await until(() => !existsSync(`/proc/${number}`), 5000, 10)) return null;
    writeFileSync(LAST_PID, String(number - 1));
    const taker = spawn('setsid', ['/bin/sleep', '1000'], { stdio: 'ignore' });
    if (taker.pid === number) {
      if (await until(() => statOf(number)?.group === number, 10000, 10)) return taker;
    }
    taker.kill('SIGKILL');
    await exitOf(taker);
  }
  return null;
}

const ends = {
  '--quit': async (box, app) => {
    const second = launch(box, ['--quit']);
    const end = await Promise.race([app.exited, deadline(STOP_TIMES_MS)]);
    return t.ok('--quit: the program ends with code 0 within the stop times', end && end.code === 0,
      `${JSON.stringify(end)}; ${second.output}; its log ends:\n${logText(box).trimEnd().split('\n').slice(-15).join('\n')}`);
  },
  'a kill': async (box, app) => {
    app.kill('SIGKILL');
    await app.exited;
    return true;
  },
};

async function round(how) {
  const box = await makeFolderBox(BUILD);
  const debugPort = await freePort();
  const app = launch(box, [], debugPort);
  const ok = (what, cond, detail) => t.ok(`${how}: ${what}`, cond, detail);
  let browser = null;
  let taker = null;
  let member = null;
  try {
    const connected = await connect(puppeteer, debugPort, app);
    browser = connected.browser;
    const { page } = connected;
    if (!ok('the settings page is reachable', page, app.output)) return;
    // The program stops the server and reaps it: the group has ended, and its number is free. A
    // thread of the program may take the number before the sleep does and keep it: then the
    // server is started and stopped again, for a new number.
    let number = 0;
    const numbers = [];
    for (let serverRun = 1; serverRun <= 3 && !taker; serverRun += 1) {
      if (serverRun > 1) await page.evaluate(() => window.tessari.invoke('start', {}));
      const server = await until(() => serveCount(box) >= serverRun && servingNow(box), 30000, 50);
      if (!ok(`the server serves (run ${serverRun})`, server, logText(box))) return;
      number = server.pid;
      if (!ok('the server leads its own group', statOf(number)?.group === number, JSON.stringify(statOf(number)))) return;
      await page.evaluate(() => window.tessari.invoke('stop', {}));
      const exits = serverRun;
      const reaped = await until(() => logText(box).split('instance: exited with').length - 1 >= exits &&
        !existsSync(`/proc/${number}`), 30000, 20);
      if (!ok('the stopped server is reaped', reaped, logText(box))) return;
      numbers.push(number);
      taker = await takeNumber(number);
    }
    if (!ok(`an unrelated setsid sleep takes the ended group's number ${number}`, taker,
      `no sleep got any of ${numbers.join(', ')}`)) return;

    // A new server, and a program in its group that outlives the orderly stop's interrupt: that
    // group is still the program's.
    await page.evaluate(() => window.tessari.invoke('start', {}));
    const runs = serveCount(box);
    const again = await until(() => serveCount(box) > runs && servingNow(box), 30000, 50);
    if (!ok('the server serves again', again, logText(box))) return;
    member = spawn('perl', ['-e', '$SIG{INT} = "IGNORE"; setpgrp(0, $ARGV[0]) or die "setpgrp: $!\\n"; ' +
      'exec "/bin/sleep", "1000" or die "exec: $!\\n";', String(again.pid)], { stdio: 'ignore' });
    const joined = await until(() => statOf(member.pid)?.group === again.pid && readFileSync(
      `/proc/${member.pid}/cmdline`, 'utf8').startsWith('/bin/sleep'), 10000, 10).catch(() => false);
    if (!ok('a program joins the new server\'s group', joined, JSON.stringify(statOf(member.pid)))) return;

    const keeper = keeperOf(app.pid);
    if (!ok('the keeper runs', keeper, 'no child of the program runs the keeper')) return;
    if (!await ends[how](box, app)) return;
    // Whatever the program and its keeper kill is killed once both have ended.
    ok('the keeper ends', await until(() => !alive(keeper), 10000, 20), `keeper ${keeper}`);
    ok('the program in a group it still held is killed', await until(() => !alive(member.pid), 10000, 20),
      `${member.pid}: ${JSON.stringify(statOf(member.pid))}`);
    ok(`the unrelated program with the ended group's number ${number} lives on`,
      alive(taker.pid) && statOf(taker.pid)?.group === number, JSON.stringify(statOf(taker.pid)));
  } catch (e) {
    ok('the round could be driven', false, e.stack);
  } finally {
    if (browser) browser.disconnect();
    for (const child of [taker, member, app]) {
      if (child && !ended(child)) {
        child.kill('SIGKILL');
        await exitOf(child);
      }
    }
    rmSync(box.root, { recursive: true, force: true });
  }
}

for (const how of Object.keys(ends)) await round(how);
t.finish();
