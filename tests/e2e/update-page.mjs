#!/usr/bin/env node
// The update page in headless Chromium: ui/ served on 127.0.0.1 under the app's content security
// policy (the same text page-preview.mjs uses), painted from address fragments; screenshots in
// out/. Exit code 0 when every check passed; 77 when puppeteer-core or Chromium is missing.

import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const UI_DIR = path.resolve(HERE, '../../ui');
const OUT_DIR = path.join(HERE, 'out');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const CSP =
  "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; font-src 'self'; " +
  "connect-src 'self' ipc: http://bridge.localhost; form-action 'none'; base-uri 'none'; object-src 'none'";
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.log('skipped: puppeteer-core is not installed (run npm ci in tests/e2e)');
  process.exit(77);
}
if (!existsSync(CHROMIUM)) {
  console.log(`skipped: no Chromium at ${CHROMIUM}`);
  process.exit(77);
}

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed += 1; else failed += 1;
  console.log(`${ok ? 'ok' : 'not ok'} - ${name}${!ok && detail ? `: ${detail}` : ''}`);
}

const server = http.createServer((req, res) => {
  const file = path.resolve(UI_DIR, decodeURIComponent(new URL(req.url, 'http://x').pathname).slice(1));
  const type = TYPES[path.extname(file)];
  if (!file.startsWith(UI_DIR + path.sep) || !type || !existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': type, 'Content-Security-Policy': CSP });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/update.html`;
mkdirSync(OUT_DIR, { recursive: true });

const browser = await puppeteer.launch({
  executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu', '--lang=en-US'],
});
try {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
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
    await page.waitForFunction((p) => document.getElementById('card').dataset.phase === p, {}, phase);
    s = await state();
    check(`fragment ${fragment} paints phase "${phase}"`, s.phase === phase && s.line === line &&
          (bar === '' ? s.bar === '' : s.bar !== ''), JSON.stringify(s));
    if (phase === 'done' && line) {
      await page.screenshot({ path: path.join(OUT_DIR, 'update-done.png') });
    }
    if (phase === 'installing') await page.screenshot({ path: path.join(OUT_DIR, 'update-installing.png') });
    if (phase === 'failed') {
      const red = s.lineColor === 'rgb(179, 38, 30)';
      check('a failed install shows its line in red and no bar', red && s.bar === '', JSON.stringify(s));
      await page.screenshot({ path: path.join(OUT_DIR, 'update-failed.png') });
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
  await new Promise((r) => setTimeout(r, 300));
  await page.screenshot({ path: path.join(OUT_DIR, 'update-starting-dark.png') });
  check('no console error or policy violation', problems.length === 0, problems.join(' | '));
} finally {
  await browser.close();
  server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
