#!/usr/bin/env node
// The update page in headless Chromium: ui/ served on 127.0.0.1 under the program's content
// security policy, painted from address fragments; screenshots in out/update-page/.
// Exit code 0 when every check passed; 77 when puppeteer-core or Chromium is missing (1 under
// CI=true).

import path from 'node:path';

import {
  launchChromium, loadPuppeteer, outDir, patient, readWindowSetting, Runner, screenshot, serveUi,
} from './lib/harness.mjs';

const puppeteer = await loadPuppeteer();
const t = new Runner();
const check = (name, ok, detail) => t.ok(name, ok, detail);

const server = await serveUi();
const base = server.url('update.html');
const OUT_DIR = outDir('update-page');
// The page's background is the one the host gives the window before the page is drawn.
const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
let page;
// A screenshot with the travelling bar held half way across, where a person would see it.
async function shot(name) {
  await page.evaluate(() => document.getAnimations().forEach((a) => {
    a.pause();
    a.currentTime = 700;
  }));
  await screenshot(page, path.join(OUT_DIR, name));
  await page.evaluate(() => document.getAnimations().forEach((a) => a.play()));
}

const browser = await launchChromium(puppeteer);
try {
  page = await browser.newPage();
  page.setDefaultTimeout(patient(30000));
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
  await page.setViewport({ width: 360, height: 176 });
  const state = () => page.evaluate(() => {
    const span = document.querySelector('.bar span');
    const style = getComputedStyle(span);
    return {
      phase: document.getElementById('card').dataset.phase,
      line: document.getElementById('line').textContent,
      lineColor: getComputedStyle(document.getElementById('line')).color,
      bar: style.visibility === 'visible' ? style.width : '',
      markup: document.querySelectorAll('#line *').length,
      scrolls: document.documentElement.scrollHeight > window.innerHeight,
      reloads: window.__loads = (window.__loads || 0),
    };
  });

  await page.goto(base);
  let s = await state();
  check('no fragment: wordmark alone, empty line, no bar', s.phase === '' && s.line === '' && s.bar === '', JSON.stringify(s));
  const light = await background();
  check('the light page has the light window\'s background', light === rgb(readWindowSetting('update_light_background')),
    light);

  await page.evaluate(() => { window.__loaded = true; });
  const cases = [
    ['installing', 's=installing&l=Updating%20to%201.2.3%20%C2%B7%20restarting', 'Updating to 1.2.3 · restarting', '115.188px'],
    ['starting', 's=starting&l=Starting+1.2.3', 'Starting 1.2.3', '115.188px'],
    ['done', 's=done&l=Updated%20to%201.2.3', 'Updated to 1.2.3', '358px'],
    ['failed', 's=failed&l=1.2.3%20not%20installed%20%C2%B7%20still%201.2.2', '1.2.3 not installed · still 1.2.2', ''],
    ['', 's=exploded&l=nothing', '', ''],
    ['done', 's=done', '', '358px'],
  ];
  for (const [phase, fragment, line, bar] of cases) {
    await page.evaluate((f) => { window.location.hash = f; }, fragment);
    await page.waitForFunction((p, l) => document.getElementById('card').dataset.phase === p &&
      document.getElementById('line').textContent === l, {}, phase, line);
    s = await state();
    check(`fragment ${fragment} paints phase "${phase}"`, s.phase === phase && s.line === line &&
          (bar === '' ? s.bar === '' : s.bar !== ''), JSON.stringify(s));
    if (phase === 'done' && line) await shot('update-done.png');
    if (phase === 'installing') await shot('update-installing.png');
    if (phase === 'failed') {
      const red = s.lineColor === 'rgb(179, 38, 30)';
      check('a failed install shows its line in red and no bar', red && s.bar === '', JSON.stringify(s));
      await shot('update-failed.png');
    }
  }
  const stillSame = await page.evaluate(() => window.__loaded === true);
  check('changing only the fragment repaints without a reload', stillSame);

  await page.evaluate(() => { window.location.hash = 's=installing&l=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E'; });
  await page.waitForFunction(() => document.getElementById('line').textContent.startsWith('<img'));
  s = await state();
  check('markup in the line shows as text', s.markup === 0 && s.line === '<img src=x onerror=alert(1)>', JSON.stringify(s));
  check('the page never scrolls', !s.scrolls);

  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  await page.evaluate(() => { window.location.hash = 's=starting&l=Starting%201.2.3'; });
  await page.waitForFunction(() => document.getElementById('line').textContent === 'Starting 1.2.3');
  const dark = await background();
  check('the dark page has the dark window\'s background', dark === rgb(readWindowSetting('update_dark_background')),
    dark);
  await shot('update-starting-dark.png');
  check('no console error or policy violation', problems.length === 0, problems.join(' | '));
} finally {
  await browser.close();
  server.close();
}
t.finish();
