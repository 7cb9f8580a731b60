#!/usr/bin/env node
// A quit while a Restore waits on a server that never answers, in the real program: every admin run
// of the stand-in server hangs (its control file says so), Restore is asked for from the page,
// then the program is quit with `--quit` from a second invocation or with the page's Quit. The
// quit ends the restore's run, and the restore's end must not take the quit back: the program
// ends with code 0 within the stop times and leaves no program it started behind. Three rounds
// of each. The program runs with the stand-ins in a box of its own on a private display
// (tests/host/with_display.sh).
//
// Usage: node tests/e2e/app-quit-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core or Xvfb is missing (1 under CI=true).

import { renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import {
  E2E_DIR, alive, deadline, ended, freePort, launch, loadPuppeteer, logText, makeFolderBox, onPrivateDisplay, records,
  Runner, until,
} from './lib/harness.mjs';
import { adminRuns, connect, pressEnding, tab } from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));
// The orderly stop's limits: 15 s for the connector, 40 s for the server.
const STOP_TIMES_MS = 15000 + 40000;
const RESTORE = ['restore', '--from-store', '--yes'];

const puppeteer = await loadPuppeteer();
onPrivateDisplay();

const t = new Runner();
const check = (name, ok, detail) => t.ok(name, ok, detail);

// Every program the stand-ins recorded: the server's serve and admin runs, the connector and its
// tunnel program.
const startedRuns = (box) => ['tessari-server', 'tessari-pass-edge', 'cloudflared']
  .flatMap((name) => records(box.install, name).map((r) => ({ name, args: (r.args || []).join(' '), pid: r.pid })));

const quits = {
  '--quit': async (box) => {
    const second = launch(box, ['--quit']);
    return { second };
  },
  'the page\'s Quit': async (box, page) => {
    await tab(page, 'settings');
    await page.click('#quit');
    await pressEnding(page, '#quit');  // the second press confirms
    return {};
  },
};

// One round: answers whether every check of it passed.
async function round(how, n) {
  const name = `${how}, round ${n}`;
  const box = await makeFolderBox(BUILD);
  const control = path.join(box.install, 'tessari-server.control.json');
  writeFileSync(`${control}.tmp`, JSON.stringify({ admin: { hang: true } }));
  renameSync(`${control}.tmp`, control);
  const debugPort = await freePort();
  const app = launch(box, [], debugPort);
  let passed = true;
  const ok = (what, cond, detail) => {
    passed = check(`${name}: ${what}`, cond, detail) && passed;
    return cond;
  };
  let browser = null;
  try {
    const connected = await connect(puppeteer, debugPort, app);
    browser = connected.browser;
    const { page } = connected;
    if (!ok('the settings page is reachable', page, app.output)) return false;
    if (!ok('the server started', await until(() => logText(box).includes('instance: started\n'), 30000),
      logText(box))) return false;

    // The Restore's page call stays unanswered: its run hangs until the quit ends it.
    await page.evaluate(() => { window.tessari.invoke('restore_from_store', {}).catch(() => {}); });
    const hung = await until(() => adminRuns(box, ...RESTORE).find((r) => alive(r.pid)), 40000, 50);
    if (!ok('the restore\'s admin run hangs', hung, logText(box))) return false;

    const { second } = await quits[how](box, page);
    const end = await Promise.race([app.exited, deadline(STOP_TIMES_MS)]);
    ok('the program ends with code 0 within the stop times', end && end.code === 0,
      `${JSON.stringify(end)}; its log ends:\n${logText(box).trimEnd().split('\n').slice(-15).join('\n')}`);
    if (second) {
      const secondEnd = await Promise.race([second.exited, deadline(30000)]);
      ok('the second invocation ends with code 0', secondEnd && secondEnd.code === 0, second.output);
    }
    const runs = startedRuns(box);
    ok('no program it started is left', await until(() => runs.every((r) => !alive(r.pid)), 10000, 20),
      JSON.stringify(runs.filter((r) => alive(r.pid))));
    ok('the restore was asked once and the server never started again after the quit',
      adminRuns(box, ...RESTORE).length === 1 &&
      records(box.install, 'tessari-server').filter((r) => r.args[0] === 'serve').length === 1,
      JSON.stringify(runs));
    return passed;
  } catch (e) {
    return ok('the round could be driven', false, e.stack);
  } finally {
    if (browser) browser.disconnect();
    if (!ended(app)) {
      app.kill('SIGKILL');
      await app.exited;
    }
    rmSync(box.root, { recursive: true, force: true });
  }
}

// A failed round ends its series: the next ones would only wait as long again.
for (const how of Object.keys(quits)) {
  for (let n = 1; n <= 3; n += 1) {
    if (!await round(how, n)) break;
  }
}
t.finish();
