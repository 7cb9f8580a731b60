// What the end-to-end tests of the real program share: the page's cells and fields, screenshots
// taken a window at a time, the private keyring, the stand-in server's records and an orderly stop.

import { spawnSync } from 'node:child_process';
import path from 'node:path';

import {
  alive, deadline, ended, environmentOf, launch, records, screenshot, settingsPage, until,
} from './harness.mjs';

// ---- The page.

// The settings page of the program on `debugPort`, once it painted past "starting"; console errors
// and page errors are kept in `page.trouble`. {} when the page cannot be had.
export async function connect(puppeteer, debugPort, app = null) {
  const { browser, page } = await settingsPage(puppeteer, debugPort, app);
  if (!page) return {};
  page.trouble = [];
  page.on('console', (m) => { if (m.type() === 'error') page.trouble.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => page.trouble.push(`page error: ${e.message}`));
  await until(() => page.evaluate(() => document.getElementById('chip').textContent !== 'starting').catch(() => false),
    15000, 25);
  return { browser, page };
}

// An element by id, or by selector when the name starts with "#", "." or holds a space.
const selector = (name) => (/^[#.]|\s/.test(name) ? name : `#${name}`);

// Whether the element is there, not hidden and laid out.
export const shown = (page, name) => page.evaluate((sel) => {
  const el = document.querySelector(sel);
  return !!el && !el.hidden && el.getClientRects().length > 0;
}, selector(name));

// A state cell's words, with its colour class in brackets when it has one (layout classes left out).
export const cellOf = (page, name) => page.$eval(selector(name), (el) => {
  const kind = el.className.split(' ').filter((c) => c && !['rs', 'mono', 'nowrap'].includes(c)).join(' ');
  return kind ? `${el.textContent} [${kind}]` : el.textContent;
});

// Waits until the cell reads `wanted` (a string, or a regular expression it must match).
export const waitCell = (page, name, wanted, ms = 30000) =>
  until(() => cellOf(page, name).then((c) => (typeof wanted === 'string' ? c === wanted : wanted.test(c)))
    .catch(() => false), ms, 50);

// Every reading a cell takes from now on, kept in the page: a word written outside a paint (a
// refusal) stands only until the next paint, which may come at once.
export const recordCell = (page, name) => page.$eval(selector(name), (el, key) => {
  const seen = (window.__cellReadings ||= {});
  seen[key] = [];
  const read = () => {
    const kind = el.className.split(' ').filter((c) => c && !['rs', 'mono', 'nowrap'].includes(c)).join(' ');
    seen[key].push(kind ? `${el.textContent} [${kind}]` : el.textContent);
  };
  new MutationObserver(read).observe(el, { childList: true, characterData: true, subtree: true, attributes: true });
}, name);

// The readings recorded since `recordCell`.
export const cellReadings = (page, name) => page.evaluate((key) => (window.__cellReadings || {})[key] || [], name);

// Waits until the recorded cell has read `wanted`, however briefly.
export const sawCell = (page, name, wanted, ms = 30000) =>
  until(() => cellReadings(page, name).then((all) => all.includes(wanted)), ms, 50);

export const valueOf = (page, id) => page.$eval(selector(id), (el) => el.value);
export const textOf = (page, id) => page.$eval(selector(id), (el) => el.textContent);
// A press whose effect ends the program: the page can close before the press's own answer comes
// back, and that close is the effect asked for, not a fault. Whether the program then ends well is
// for the caller to check.
export async function pressEnding(page, sel) {
  try {
    await page.click(sel);
  } catch (e) {
    if (e.name !== 'TargetCloseError') throw e;
  }
}
export const tab = (page, screen) => page.click(`.tab[data-screen="${screen}"]`);
export const blur = (page) => page.evaluate(() => document.activeElement && document.activeElement.blur());
export const uiState = (page) => page.evaluate(() => window.tessari.invoke('ui_state', {}));

// Replaces what a field holds with `words` as typed keys.
export async function typeInto(page, id, words) {
  await page.click(selector(id), { clickCount: 3 });
  await page.keyboard.press('Backspace');
  if (words) await page.keyboard.type(words);
}

// Everything a person could read on the page: its text, and every field's value and placeholder;
// what a password field holds (shown as dots) only with `passwords`.
export const readable = (page, passwords = false) => page.evaluate((withPasswords) => document.body.innerText + '\n' +
  [...document.querySelectorAll('input, select')]
    .map((i) => `${i.type === 'password' && !withPasswords ? '' : i.value} ${i.placeholder || ''}`).join('\n'),
passwords);

// Screenshots of what the page shows now, light and dark, into `outDir` as `{name}-{scheme}-{n}.png`.
// The web engine shoots only what the window shows: the page is taken a window at a time.
export async function shootSchemes(page, outDir, name) {
  await blur(page);
  for (const scheme of ['light', 'dark']) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    const { height, step } = await page.evaluate(() => ({
      height: document.documentElement.scrollHeight, step: window.innerHeight - 48,
    }));
    for (let y = 0, n = 1; ; y += step, n += 1) {
      await page.evaluate((top) => window.scrollTo(0, top), y);
      await screenshot(page, path.join(outDir, `${name}-${scheme}-${n}.png`));
      if (y + step + 48 >= height) break;
    }
    await page.evaluate(() => window.scrollTo(0, 0));
  }
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
}

// ---- The private keyring, through secret-tool (attributes service and username, as the program
// keeps its entries). Values are compared by the tests and never printed.

export function keyring(entry) {
  const run = spawnSync('secret-tool', ['lookup', 'service', 'Tessari', 'username', entry], { encoding: 'utf8' });
  return run.status === 0 ? run.stdout.replace(/\n$/, '') : '';
}

export function keep(entry, value) {
  const args = ['store', '--label', `Tessari/${entry}`, 'service', 'Tessari', 'username', entry];
  return spawnSync('secret-tool', args, { input: value }).status === 0;
}

export function forget(entries) {
  for (const entry of entries) spawnSync('secret-tool', ['clear', 'service', 'Tessari', 'username', entry]);
}

// ---- The stand-in server's records.

export const serverRuns = (box) => records(box.install, 'tessari-server');
export const adminRuns = (box, ...words) =>
  serverRuns(box).filter((r) => r.args[0] === 'admin' && words.every((w, i) => r.args[i + 1] === w));
export const serveCount = (box) => serverRuns(box).filter((r) => r.args[0] === 'serve').length;

// The server run that serves now: the newest recorded `serve` whose process is alive.
export const servingNow = (box) => serverRuns(box).filter((r) => r.args[0] === 'serve' && alive(r.pid)).at(-1) || null;

// Waits for a server run begun after `after` (a count of serve runs) that is alive and whose
// environment holds `wanted` (a value of null: the variable is absent); answers that run or null.
export async function servingWith(box, after, wanted, ms = 40000) {
  return until(() => {
    const run = servingNow(box);
    if (!run || serveCount(box) <= after) return null;
    const env = environmentOf(run.pid, Object.keys(wanted));
    return env && Object.entries(wanted).every(([k, v]) => (v === null ? !(k in env) : env[k] === v)) ? run : null;
  }, ms, 100);
}

// Ends the program in order (--quit), or kills it when it does not end in time.
export async function stop(box, app, browser) {
  if (browser) browser.disconnect();
  if (ended(app)) return;
  launch(box, ['--quit']);
  const end = await Promise.race([app.exited, deadline(30000)]);
  if (!end) {
    app.kill('SIGKILL');
    await app.exited;
  }
}
