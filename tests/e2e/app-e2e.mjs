#!/usr/bin/env node
// The real desktop program end to end: build/tessari-desktop copied with its window module and
// the stand-ins into a temporary install folder, temporary LOCALAPPDATA/USERPROFILE/XDG_RUNTIME_DIR, run on a private
// display and D-Bus session (tests/host/with_display.sh, which this script runs itself under),
// its page driven over the DevTools protocol with puppeteer-core. Screenshots go to
// tests/e2e/out/app/.
//
// Usage: node tests/e2e/app-e2e.mjs <build folder>
// Exit code 0 when every check passed; 77 when puppeteer-core or Xvfb is missing (1 under CI=true).

import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import {
  E2E_DIR, alive, configOf, deadline, freePort, launch, loadPuppeteer, logText, makeBox as makeAnyBox,
  onPrivateDisplay, outDir, recordedPids, Runner, screenshot, settingsPage as pageOf, startTray, until, windowsNamed,
} from './lib/harness.mjs';
import { pressEnding } from './lib/app.mjs';

const BUILD = path.resolve(process.argv[2] || path.join(E2E_DIR, '../../build'));

const puppeteer = await loadPuppeteer();
onPrivateDisplay();
const OUT_DIR = outDir('app');

const t = new Runner();
const check = (name, ok, detail) => t.ok(name, ok, detail);

// A fresh box with a folder store, the window shown at start (hidden with `hidden`), without
// the stand-ins in `omit`; with `fresh`, no settings at all; with `hooks`, the tests' build of the
// program.
const makeBox = ({ omit = [], fresh = false, hidden = false, hooks = false } = {}) => makeAnyBox(BUILD, (config, box) => {
  config.storage.provider = 'local';
  config.storage.dir = path.join(box.root, 'clips');
  config.open_hidden = hidden;
}, { omit, fresh, hooks });

// The settings page of a running app, over its debugging port.
const settingsPage = (debugPort, app) => pageOf(puppeteer, debugPort, app);

// The page has painted a state answer from the host.
const painted = (page) =>
  until(() => page.evaluate(() => document.getElementById('chip').textContent !== 'starting').catch(() => false),
    15000, 25);

// The shared libraries of the web engine, and whether a process has any of them mapped.
const WEB_ENGINE_LIBRARIES = /lib(Qt6(WebEngine\w*|WebChannel|Quick\w*|Qml\w*)\.so|tessari-window\.so)/;
const webEngineMapped = (pid) => {
  const maps = readFileSync(`/proc/${pid}/maps`, 'utf8');
  return [...new Set(maps.split('\n').map((l) => (WEB_ENGINE_LIBRARIES.exec(l) || [])[0]).filter(Boolean))];
};
const residentMiB = (pid) => {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
};

// ---- The executable does not link the web engine: it lives in the window module.
{
  const dynamic = spawnSync('readelf', ['-d', path.join(BUILD, 'tessari-desktop')], { encoding: 'utf8' });
  if (dynamic.error) {
    check('readelf reads the program', false, dynamic.error.message);
  } else {
    const needed = [...dynamic.stdout.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
    check('the program links Qt Widgets', needed.includes('libQt6Widgets.so.6'), needed.join(' '));
    check('the program links no web engine, web channel or Qt Quick library',
          !needed.some((n) => /Qt6(WebEngine|WebChannel|Quick|Qml)/.test(n)), needed.join(' '));
  }
}

const NO_TRAY = 'tray: no system tray on this desktop; the window opens at start\n';
const count = (text, line) => text.split(line).length - 1;
// The settings window is on the screen (a tray may hold small windows of the same name).
const windowShown = () => windowsNamed('Tessari').some((w) => w.shown && w.width >= 520);

// ---- A hidden start on a desktop with a system tray: the web engine is neither loaded nor mapped,
// and a second start changes nothing.
{
  const tray = await startTray();
  const box = await makeBox({ hidden: true });
  const app = launch(box);
  const up = await until(() => logText(box).includes('instance: started\n'));
  check('the server is started (hidden box)', up, logText(box) + app.output);
  // The server starts before the window host; the host's set-up is done once its icon is in the
  // tray.
  check('the tray shows the icon', await until(() => windowsNamed('Tessari').some((w) => w.shown && w.width < 520), 20000),
    JSON.stringify(windowsNamed('Tessari')));
  const mapped = webEngineMapped(app.pid);
  check('with the window never shown no web engine library is mapped', mapped.length === 0, mapped.join(' '));
  check('with a system tray nothing is said of it', !logText(box).includes('tray:'), logText(box));
  console.log(`figure: resident memory with the window never shown: ${residentMiB(app.pid).toFixed(1)} MiB`);
  const second = launch(box);
  const secondEnd = await Promise.race([second.exited, deadline(10000)]);
  check('a second start beside a tray exits with 0', secondEnd && secondEnd.code === 0, JSON.stringify(secondEnd));
  check('and the window stays hidden', !(await until(() => webEngineMapped(app.pid).length > 0, 3000)) &&
    !windowShown(), `${webEngineMapped(app.pid).join(' ')} ${JSON.stringify(windowsNamed('Tessari'))}`);
  const quitter = launch(box, ['--quit']);
  await Promise.race([quitter.exited, deadline(10000)]);
  const end = await Promise.race([app.exited, deadline(60000)]);
  check('the hidden app ends with 0 after --quit', end && end.code === 0, JSON.stringify(end) + app.output);
  if (app.exitCode === null) app.kill('SIGKILL');
  await tray.stop();
  rmSync(box.root, { recursive: true, force: true });
}

// ---- Without a system tray the window is the way in: it opens at start whatever "Open hidden"
// says, and a second start shows it again.
{
  const box = await makeBox({ hidden: true });
  const debugPort = await freePort();
  const app = launch(box, [], debugPort);
  const said = await until(() => logText(box).includes(NO_TRAY), 20000);
  check('without a tray the log says so', said, logText(box) + app.output);
  check('the window opens at start though it is to open hidden', await until(windowShown, 20000) &&
    webEngineMapped(app.pid).includes('libQt6WebEngineCore.so'), JSON.stringify(windowsNamed('Tessari')));
  const { browser, page } = await pageOf(puppeteer, debugPort);
  check('its page is reachable', page, app.output);
  if (page) {
    await painted(page);
    await page.evaluate(() => window.tessari.invoke('hide_window', {}));
    check('hidden by the host', await until(() => !windowShown(), 10000), JSON.stringify(windowsNamed('Tessari')));
    const second = launch(box);
    const secondEnd = await Promise.race([second.exited, deadline(10000)]);
    check('a second start without a tray exits with 0', secondEnd && secondEnd.code === 0,
      JSON.stringify(secondEnd) + second.output);
    check('and the running instance shows its window', await until(windowShown, 10000),
      JSON.stringify(windowsNamed('Tessari')));
    check('the second start changed nothing else', app.exitCode === null && count(logText(box), NO_TRAY) === 1 &&
      count(logText(box), 'tessari: starting\n') === 1, logText(box));
    browser.disconnect();
  }
  const quitter = launch(box, ['--quit']);
  await Promise.race([quitter.exited, deadline(10000)]);
  const end = await Promise.race([app.exited, deadline(60000)]);
  check('the trayless app ends with 0 after --quit', end && end.code === 0, JSON.stringify(end) + app.output);
  if (app.exitCode === null) app.kill('SIGKILL');
  rmSync(box.root, { recursive: true, force: true });
}

// ---- Without its window module the program says so and goes on without a window.
{
  const box = await makeBox({ omit: ['tessari-window.so'] });
  const app = launch(box);
  const up = await until(() => logText(box).includes('instance: started\n'));
  check('the server is started without the window module', up, logText(box) + app.output);
  const said = await until(() => logText(box).includes('tessari: could not open its window: the window module ' +
    `${path.join(box.install, 'tessari-window.so')} is missing\n`), 10000);
  check('the missing window module is logged', said, logText(box));
  check('no web engine library is mapped without the module', webEngineMapped(app.pid).length === 0);
  const quitter = launch(box, ['--quit']);
  await Promise.race([quitter.exited, deadline(10000)]);
  const end = await Promise.race([app.exited, deadline(60000)]);
  check('the app without a window ends with 0 after --quit', end && end.code === 0, JSON.stringify(end) + app.output);
  check('the server was stopped on the way out (no window)', logText(box).includes('instance: exited with '), logText(box));
  if (app.exitCode === null) app.kill('SIGKILL');
  rmSync(box.root, { recursive: true, force: true });
}

// ---- A whole run: start, the bridge, a second instance, --quit.
{
  const box = await makeBox();
  const debugPort = await freePort();
  const started = Date.now();
  const app = launch(box, [], debugPort);
  const up = await until(() => logText(box).includes('instance: started\n'));
  const toStart = Date.now() - started;
  check('the server is started', up, logText(box) + app.output);
  console.log(`figure: exec to "instance: started" in the log: ${toStart} ms`);
  const log = logText(box);
  check('the log begins with the start line', log.startsWith('tessari: starting\n'), log);
  check('the log has the GPU line', /\ngpu: .+\n/.test(log), log);
  check('the window shown at start loaded the web engine',
        (await until(() => webEngineMapped(app.pid).includes('libQt6WebEngineCore.so'), 10000)),
        webEngineMapped(app.pid).join(' '));

  // The page over the DevTools protocol.
  let browser = null;
  try {
    browser = await until(async () => {
      try {
        return await puppeteer.connect({ browserURL: `http://127.0.0.1:${debugPort}`, defaultViewport: null });
      } catch {
        return null;
      }
    }, 20000, 200);
    check('the web engine answers on its debugging port', browser);
    if (browser) {
      const page = await until(async () => (await browser.pages()).find((p) => !p.url().startsWith('devtools')), 10000, 100);
      check('the settings page is open', page);
      if (page) {
        const trouble = [];
        page.on('console', (m) => { if (m.type() === 'error') trouble.push(`console: ${m.text()}`); });
        page.on('pageerror', (e) => trouble.push(`page error: ${e.message}`));
        page.on('requestfailed', (r) => trouble.push(`request failed: ${r.url()}`));
        const state = await until(async () => {
          try {
            return await page.evaluate(async () => {
              if (!window.tessari) return null;
              return await window.tessari.invoke('ui_state', {});
            });
          } catch {
            return null;
          }
        }, 15000, 100);
        check('the bridge answers ui_state', state && typeof state === 'object' && 'tray' in state,
              JSON.stringify(state));
        if (state) {
          check('ui_state says the children are wanted', state.running === true, JSON.stringify(state));
        }
        const denied = await page.evaluate(async () => {
          try {
            await window.tessari.invoke('no_such_command', {});
            return null;
          } catch (e) {
            return e;
          }
        });
        check('an unknown command gets the host text', denied === 'Command no_such_command not found',
              JSON.stringify(denied));
        // The round trip of ui_state over the real bridge.
        const times = await page.evaluate(async () => {
          const out = [];
          for (let i = 0; i < 200; i += 1) {
            const t = performance.now();
            await window.tessari.invoke('ui_state', {});
            out.push(performance.now() - t);
          }
          return out.sort((a, b) => a - b);
        });
        console.log(`figure: ui_state round trip over the bridge, median of 200: ${times[100].toFixed(3)} ms`);
        check('the page paints the host\'s state', await painted(page));
        // screens: the page's own table of the screens whose scripts ran.
        const registered = await page.evaluate(() => [...document.querySelectorAll('.tab')]
          .map((tab) => `${tab.dataset.screen}: ${typeof screens === 'object' && screens.has(tab.dataset.screen)}`));
        check('every screen\'s script was served and ran', registered.length > 0 &&
              registered.every((line) => line.endsWith(': true')), registered.join(', '));
        await screenshot(page, path.join(OUT_DIR, 'app-first-window.png'));

        // The Settings screen against the real host.
        await page.click('.tab[data-screen="settings"]');
        await page.click('#keep-awake');
        const saved = await until(() => configOf(box).keep_awake === true, 10000);
        check('the keep-awake switch saves config.json', saved, JSON.stringify(configOf(box)));
        await page.click('#open-hidden');
        const hidden = await until(() => configOf(box).open_hidden === true, 10000);
        check('the open-hidden switch saves config.json', hidden, JSON.stringify(configOf(box)));
        await page.click('#stop');
        const stopped = await until(() => logText(box).includes('instance: exited with '), 15000);
        check('Stop stops the server', stopped, logText(box));
        const restartsBefore = logText(box).split('instance: started\n').length;
        await until(() => page.evaluate(() => !document.getElementById('start').disabled), 10000, 100);
        await page.click('#start');
        const restarted = await until(() => logText(box).split('instance: started\n').length > restartsBefore, 15000);
        check('Start starts the server again', restarted, logText(box));
        const hostile = await page.evaluate(() => document.querySelectorAll('#problems script, #problems img').length);
        check('nothing from the host became markup', hostile === 0);
        const running = await until(() => page.evaluate(
          () => document.getElementById('run-state').textContent === 'running' &&
                document.getElementById('start').disabled), 15000);
        check('the page shows the server running again', running);
        await screenshot(page, path.join(OUT_DIR, 'app-settings-screen.png'));
        check('the page logged no error while it was driven', trouble.length === 0, trouble.join(' | '));
      }
      browser.disconnect();
    }
  } catch (e) {
    check('the page could be driven', false, String(e));
  }

  // A second start ends at once with 0 and leaves the first alone.
  const second = launch(box);
  const secondEnd = await Promise.race([second.exited, deadline(10000)]);
  check('a second instance exits at once with 0', secondEnd && secondEnd.code === 0, JSON.stringify(secondEnd));
  check('the first instance still runs', app.exitCode === null);

  // --quit from another process ends it in order.
  const server = recordedPids(box.install, 'tessari-server').filter((p) => alive(p));
  const quitter = launch(box, ['--quit']);
  const quitEnd = await Promise.race([quitter.exited, deadline(10000)]);
  check('--quit exits with 0', quitEnd && quitEnd.code === 0, JSON.stringify(quitEnd));
  const appEnd = await Promise.race([app.exited, deadline(60000)]);
  check('the app ends with 0 after --quit', appEnd && appEnd.code === 0, JSON.stringify(appEnd) + app.output);
  const finalLog = logText(box);
  check('the quit request is logged', finalLog.includes('supervisor: quit asked for from another process\n'), finalLog);
  check('the server was stopped before the end', finalLog.includes('instance: exited with '), finalLog);
  // An admin run still going at the quit is killed with the rest; it may take a moment to go.
  check('no server process is left', server.length > 0 && await until(() => server.every((p) => !alive(p)), 10000),
    JSON.stringify(server.filter((p) => alive(p))));
  rmSync(box.root, { recursive: true, force: true });
}

// ---- Killed outright: no child outlives the app.
{
  const box = await makeBox();
  const app = launch(box);
  const up = await until(() => logText(box).includes('instance: started\n'));
  check('the server is started (second box)', up, logText(box) + app.output);
  const server = await until(() => {
    const pids = recordedPids(box.install, 'tessari-server').filter((p) => alive(p));
    return pids.length ? pids : null;
  });
  app.kill('SIGKILL');
  await app.exited;
  const gone = await until(() => server && server.every((p) => !alive(p)), 10000);
  check('kill -9 of the app leaves no child', gone, JSON.stringify(server));
  rmSync(box.root, { recursive: true, force: true });
}

// ---- Quit from the page: asked twice within 5000 ms, then the app ends in order.
{
  const box = await makeBox();
  const debugPort = await freePort();
  const app = launch(box, [], debugPort);
  const up = await until(() => logText(box).includes('instance: started\n'));
  check('the server is started (third box)', up, logText(box) + app.output);
  const { browser, page } = await settingsPage(debugPort, app);
  check('the settings page is reachable (third box)', page);
  if (page) {
    await page.click('.tab[data-screen="settings"]');
    await page.click('#quit');
    const asked = await until(() => page.evaluate(
      () => document.getElementById('quit-state').textContent === 'click again to confirm'), 10000);
    check('one press of Quit asks again', asked);
    // A round trip over the bridge after the press: a quit sent with it would be logged by now.
    await page.evaluate(() => window.tessari.invoke('ui_state', {}));
    check('one press of Quit does not quit', app.exitCode === null &&
          !logText(box).includes('supervisor: quit requested'), logText(box));
    await pressEnding(page, '#quit');
    browser.disconnect();  // the debugging client must not hold the engine open
    const end = await Promise.race([app.exited, deadline(20000)]);
    check('two presses of Quit end the app with 0', end && end.code === 0, JSON.stringify(end) + logText(box) + app.output);
    check('the page\'s quit is logged', logText(box).includes('supervisor: quit requested'), logText(box));
    check('the server was stopped on the way out', logText(box).includes('instance: exited with '), logText(box));
  }
  if (app.exitCode === null) app.kill('SIGKILL');
  rmSync(box.root, { recursive: true, force: true });
}

// ---- A fresh box without ffprobe.exe: the page says so from the start, before anything ran,
// and stops saying it once the program is put back.
{
  const box = await makeBox({ omit: ['ffprobe.exe'], fresh: true });
  const debugPort = await freePort();
  const app = launch(box, [], debugPort);
  const { browser, page } = await settingsPage(debugPort, app);
  check('the settings page is reachable (fresh box)', page, logText(box) + app.output);
  if (page) {
    const missing = 'This build is missing ffprobe.exe — reinstall Tessari.';
    const problems = () => page.evaluate(() => document.getElementById('problems').textContent).catch(() => '');
    const shown = await until(async () => (await problems()).includes(missing), 15000);
    check('a fresh box shows the missing program from the start', shown, await problems());
    check('nothing was started on the fresh box', !logText(box).includes('instance: started'), logText(box));
    await screenshot(page, path.join(OUT_DIR, 'app-missing-program.png'));
    copyFileSync(path.join(BUILD, 'standins', 'ffprobe.exe'), path.join(box.install, 'ffprobe.exe'));
    const gone = await until(async () => !(await problems()).includes(missing), 15000);
    check('the report goes once the program is back', gone, await problems());
    browser.disconnect();
  }
  const quitter = launch(box, ['--quit']);
  await Promise.race([quitter.exited, deadline(10000)]);
  const end = await Promise.race([app.exited, deadline(30000)]);
  check('the fresh box quits with 0', end && end.code === 0, JSON.stringify(end) + app.output);
  if (app.exitCode === null) app.kill('SIGKILL');
  rmSync(box.root, { recursive: true, force: true });
}

// ---- A server that writes without ever ending its line: the host keeps one line of it, its
// heap stays flat while hundreds of MiB go through, and --quit still ends it in order. The figure
// is the heap in use as the host's allocator counts it (the tests' build of the program answers it
// on a socket): resident memory also grows with what the allocator keeps cached and with the
// machine's load. A host keeping the whole line holds 512 MiB more at the end; start-up's own
// passing allocations stay well under the bound. The window stays hidden (a system tray is there).
{
  const tray = await startTray();
  const box = await makeBox({ hidden: true, hooks: true });
  const heapSocket = path.join(box.root, 'heap.sock');
  const flooderPid = path.join(box.root, 'flooder.pid');
  writeFileSync(path.join(box.install, 'tessari-server.exe'),
    `#!/bin/sh\necho $$ > '${flooderPid}'\n/usr/bin/yes flood | /usr/bin/tr -d '\\n'\n`);
  chmodSync(path.join(box.install, 'tessari-server.exe'), 0o755);
  const app = launch(box, [], 0, { TESSARI_TEST_HEAP_SOCKET: heapSocket });
  // The host's heap in use in bytes; null when it does not answer.
  const heapInUse = () => Promise.race([deadline(5000), new Promise((resolve) => {
    let text = '';
    const socket = net.createConnection(heapSocket);
    socket.setEncoding('utf8');
    socket.on('data', (part) => { text += part; });
    socket.on('end', () => resolve(/^\d+\n$/.test(text) ? Number(text) : null));
    socket.on('error', () => resolve(null));
  })]);
  const procNumber = (file, key) => {
    try {
      const m = new RegExp(`^${key}:\\s*(\\d+)`, 'm').exec(readFileSync(`/proc/${app.pid}/${file}`, 'utf8'));
      return m ? Number(m[1]) : null;
    } catch {
      return null;
    }
  };
  const up = await until(() => logText(box).includes('instance: started\n'), 20000);
  check('the flooding server is started', up, logText(box).slice(0, 2000) + app.output);
  if (up) {
    // Past the start-up's own growth first, then the figure over the next 512 MiB.
    const readFrom = procNumber('io', 'rchar');
    const passed = (mib) => until(() => procNumber('io', 'rchar') - readFrom >= mib * 1048576, 30000, 100);
    const warm = await passed(128);
    const heapBefore = await heapInUse();
    const rssBefore = procNumber('status', 'VmRSS');
    const flowed = warm && await passed(640);
    const heapAfter = await heapInUse();
    const rssAfter = procNumber('status', 'VmRSS');
    const mib = ((procNumber('io', 'rchar') - readFrom) / 1048576).toFixed(0);
    const inMiB = (bytes) => (bytes / 1048576).toFixed(1);
    console.log(`figure: host heap in use while the server wrote ${mib} MiB without a line end: ` +
                `${inMiB(heapBefore)} MiB after 128 MiB, ${inMiB(heapAfter)} MiB at the end ` +
                `(resident ${(rssBefore / 1024).toFixed(0)} MiB, then ${(rssAfter / 1024).toFixed(0)} MiB)`);
    check('640 MiB without a line end went through the host', flowed);
    check('the host answers its heap in use', heapBefore !== null && heapAfter !== null,
          `${heapBefore}, then ${heapAfter}`);
    check('the host\'s heap stays flat', heapAfter - heapBefore < 64 * 1048576,
          `${heapBefore} bytes, then ${heapAfter} bytes`);
    check('the host cuts the endless line and says so in the log',
          logText(box).includes('instance: (the line above was longer than 65536 bytes'), logText(box).slice(0, 2000));
    check('the log holds only the cut line', logText(box).length < 256 * 1024, `${logText(box).length} bytes`);
  }
  check('the window stayed hidden while the server flooded', webEngineMapped(app.pid).length === 0);
  const flooder = existsSync(flooderPid) ? Number(readFileSync(flooderPid, 'utf8')) : 0;
  const quitter = launch(box, ['--quit']);
  const quitEnd = await Promise.race([quitter.exited, deadline(10000)]);
  check('--quit exits with 0 (flooding server)', quitEnd && quitEnd.code === 0, JSON.stringify(quitEnd));
  const end = await Promise.race([app.exited, deadline(60000)]);
  check('the app ends with 0 after --quit while the server floods', end && end.code === 0,
        JSON.stringify(end) + app.output);
  check('the flooding server is gone', flooder > 0 && await until(() => !alive(flooder), 10000), String(flooder));
  if (app.exitCode === null) app.kill('SIGKILL');
  await tray.stop();
  rmSync(box.root, { recursive: true, force: true });
}

t.finish();
