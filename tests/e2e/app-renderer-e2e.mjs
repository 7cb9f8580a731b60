#!/usr/bin/env node
// The settings page comes back by itself after its renderer process ends, in the real program.
// The page's renderer (of the program's web-engine renderers, the one that works while the page
// spins) is killed as the out-of-memory killer kills it: the log tells how it ended and that the
// page loads again, and the page paints and answers a command within seconds. Killed again right
// after, the page waits the time the log gives before it loads. Killed while its window is hidden
// (its page frozen), it loads once the window shows again: a second start shows it, as there is
// no system tray on this display. The program runs with the stand-ins in a box of its own on a
// private display. Screenshots of the page once it is back go to tests/e2e/out/app-renderer/.
//
// Usage: node tests/e2e/app-renderer-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core or Xvfb is missing (1 under CI=true).

import { readdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';

import {
  E2E_DIR, alive, deadline, ended, freePort, launch, loadPuppeteer, logText, makeFolderBox, onPrivateDisplay, outDir,
  Runner, screenshot, until, windowsNamed,
} from './lib/harness.mjs';
import { connect, stop, uiState } from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));
// What "within seconds" allows for the end to be logged and for the page to be back (stretched).
const LOGGED_MS = 10000;
const BACK_MS = 20000;

const puppeteer = await loadPuppeteer();
onPrivateDisplay();
const OUT_DIR = outDir('app-renderer');

const t = new Runner();

// ---- The program's processes.

// Each process's parent, from /proc.
function parents() {
  const map = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      map.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  return map;
}

// The live processes below `root` that run with `--type=renderer`: the web engine's renderers.
function renderersUnder(root) {
  const all = parents();
  const below = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of all) {
      if (below.has(parent) && !below.has(pid)) {
        below.add(pid);
        grew = true;
      }
    }
  }
  below.delete(root);
  return [...below].filter((pid) => {
    try {
      // The engine rewrites its processes' titles: the arguments may be one text with spaces.
      return alive(pid) && /(^|[\s\0])--type=renderer([\s\0]|$)/.test(readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
    } catch {
      return false;
    }
  });
}

// A process's processor time so far, in clock ticks (user and system); null once it is gone.
function ticks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return null;
  }
}

// The renderer of `page`: of the program's renderers, the one whose processor time grows while
// the page spins for a while (another page's renderer, or a spare one, stays idle). Tried a few
// times; null when none stands out.
async function rendererOf(app, page) {
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const before = renderersUnder(app.pid).map((pid) => ({ pid, at: ticks(pid) }));
    await page.evaluate(() => {
      const end = performance.now() + 800;
      while (performance.now() < end);
    });
    const grown = before.map(({ pid, at }) => ({ pid, by: (ticks(pid) ?? at) - at })).sort((a, b) => b.by - a.by);
    // 800 ms of work is 80 ticks at 100 Hz; a busy machine still gives the spin a fair share.
    if (grown.length > 0 && grown[0].by >= 15 && (grown.length === 1 || grown[1].by * 3 < grown[0].by)) {
      return grown[0].pid;
    }
  }
  return null;
}

// ---- The page.

// A promise's value, or null when it fails or takes longer than `ms` (stretched): a page whose
// renderer is gone may never answer.
const within = (promise, ms) => Promise.race([promise.catch(() => null), deadline(ms)]);

// The settings page once it is back: a new document (without the old one's mark), loaded, its
// state painted past "starting" (so its bridge answered). The handle is taken afresh from the
// browser at each try: the old one may have died with its renderer.
const pageBack = (browser) => until(async () => {
  for (const page of (await within(browser.pages(), 2000)) || []) {
    if (!page.url().startsWith('tessari:')) continue;
    const back = await within(page.evaluate(() => window.renderMark === undefined &&
      document.readyState === 'complete' && Boolean(window.tessari) &&
      document.getElementById('chip').textContent !== 'starting'), 2000);
    if (back) return page;
  }
  return null;
}, BACK_MS, 100);

// The log's lines from `from` (a length of its text) on that tell of a renderer's end.
const endLines = (box, from) => logText(box).slice(from).split('\n').filter((l) => /renderer/.test(l));
const logTail = (box) => logText(box).trimEnd().split('\n').slice(-15).join('\n');

// Kills the page's renderer as the out-of-memory killer does; answers the log's length before and
// the time of the kill.
function kill(box, pid) {
  const from = logText(box).length;
  const at = Date.now();
  process.kill(pid, 'SIGKILL');
  return { from, at };
}

// Waits for the log line of the end from `from` on that matches `wanted`; answers its match.
const logged = (box, from, wanted) =>
  until(() => endLines(box, from).map((l) => wanted.exec(l)).find(Boolean), LOGGED_MS, 50);

// The page answers the state command with a state.
async function answers(page) {
  const state = await within(uiState(page), 10000);
  return state && typeof state === 'object' && typeof state.settings === 'object';
}

const ENDED_AT_ONCE = /^tessari: the settings page's renderer was killed \(exit code 9\); loading it again$/;
const ENDED_WAITING = /^tessari: the settings page's renderer was killed \(exit code 9\); loading it again in (\d+) s$/;
const ENDED_HIDDEN =
  /^tessari: the settings page's renderer was killed \(exit code 9\); loading it again once its window shows$/;

const box = await makeFolderBox(BUILD);

const debugPort = await freePort();
const app = launch(box, [], debugPort);
let browser = null;
try {
  const connected = await connect(puppeteer, debugPort, app);
  browser = connected.browser;
  let page = connected.page;
  if (!t.ok('the settings page is reachable', page, app.output)) throw new Error('no page');

  // ---- Killed while shown: the page loads again at once.
  let renderer = await rendererOf(app, page);
  if (!t.ok('the page\'s renderer is found', renderer, JSON.stringify(renderersUnder(app.pid)))) {
    throw new Error('no renderer');
  }
  await page.evaluate(() => { window.renderMark = true; });
  const first = kill(box, renderer);
  t.ok('the log tells the renderer was killed and the page loads again', await logged(box, first.from, ENDED_AT_ONCE),
    logTail(box));
  page = await pageBack(browser);
  if (!t.ok('the page is back: a new document that painted the state', page, logTail(box))) throw new Error('not back');
  t.ok('the page answers a command', await answers(page));
  t.ok('a new renderer runs the page', !alive(renderer) && (renderer = await rendererOf(app, page)),
    JSON.stringify(renderersUnder(app.pid)));
  await screenshot(page, path.join(OUT_DIR, 'back.png'));

  // ---- Killed again right after: the page waits the time the log gives, then loads.
  await page.evaluate(() => { window.renderMark = true; });
  const second = kill(box, renderer);
  const waiting = await logged(box, second.from, ENDED_WAITING);
  if (!t.ok('killed again soon after, the log says the page waits', waiting && Number(waiting[1]) >= 1,
    logTail(box))) throw new Error('no wait logged');
  page = await pageBack(browser);
  if (!t.ok('the page is back after the wait', page, logTail(box))) throw new Error('not back');
  const started = await page.evaluate(() => performance.timeOrigin);
  const waitMs = Number(waiting[1]) * 1000;
  // A coarse timer may fire up to 5 % early.
  t.ok('the page loaded no earlier than the wait', started - second.at >= waitMs * 0.9,
    `loaded ${Math.round(started - second.at)} ms after the kill, the wait is ${waitMs} ms`);
  t.ok('the page answers a command after the wait', await answers(page));
  t.ok('the end was logged once', endLines(box, second.from).length === 1, endLines(box, second.from).join('\n'));

  // ---- Killed while its window is hidden: it loads once the window shows again.
  renderer = await rendererOf(app, page);
  if (!t.ok('the page\'s new renderer is found', renderer, JSON.stringify(renderersUnder(app.pid)))) {
    throw new Error('no renderer');
  }
  t.ok('the window is shown', windowsNamed('Tessari').some((w) => w.shown), JSON.stringify(windowsNamed('Tessari')));
  await page.evaluate(() => { window.renderMark = true; });
  await within(page.evaluate(() => window.tessari.invoke('hide_window', {})), 10000);
  t.ok('the window hides', await until(() => windowsNamed('Tessari').every((w) => !w.shown), 10000, 50),
    JSON.stringify(windowsNamed('Tessari')));
  const hidden = kill(box, renderer);
  t.ok('killed while hidden, the log says the page loads once its window shows',
    await logged(box, hidden.from, ENDED_HIDDEN), logTail(box));
  const secondStart = launch(box, []);
  const secondEnd = await Promise.race([secondStart.exited, deadline(30000)]);
  t.ok('a second start ends, asking the running program to show its window', secondEnd && secondEnd.code === 0,
    secondStart.output);
  t.ok('the window shows', await until(() => windowsNamed('Tessari').some((w) => w.shown), 10000, 50),
    JSON.stringify(windowsNamed('Tessari')));
  page = await pageBack(browser);
  if (!t.ok('the page is back once shown', page, logTail(box))) throw new Error('not back');
  t.ok('the page answers a command once shown', await answers(page));
  await screenshot(page, path.join(OUT_DIR, 'back-after-show.png'));

  // ---- The quit ends the renderers in order: no end is logged for it.
  const beforeQuit = logText(box).length;
  await stop(box, app, browser);
  browser = null;
  t.ok('the program ended', ended(app), app.output);
  t.ok('no renderer end is logged at the quit', endLines(box, beforeQuit).length === 0,
    endLines(box, beforeQuit).join('\n'));
} catch (e) {
  t.ok('the test could be driven', false, e.stack);
} finally {
  if (browser) browser.disconnect();
  if (!ended(app)) {
    app.kill('SIGKILL');
    await Promise.race([app.exited, deadline(10000)]);
  }
  rmSync(box.root, { recursive: true, force: true });
}
t.finish();
