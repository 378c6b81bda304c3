// The browser test: the web build played in Debian's Chromium through Playwright, as a
// phone in landscape with touch. It checks the manifest and the page's tags, taps from
// the menu into level 1, checks that a finger drag turns the view and the stick walks
// the player, turns the phone upright and back and hides the page (the level holds
// still, the pause panel is up after), wins the level through the page's test hook,
// checks the win panel, reloads, and finds the money and the progress kept (IndexedDB);
// then it loses the WebGL context on the menu, restores it and finds everything drawn
// again. Two more sessions: a mouse and keyboard one (pointer lock in play, clicks
// through the win panel), and one whose IndexedDB refuses writes (the notice shows, the
// retries back off). It also prints the start-up figures as one JSON line.
//
//   node tests/web/browser_test.mjs [SITE_DIR]       (SHOTS=dir keeps screenshots,
//                                                     ONLY=phone|mouse|storage runs one session)
//
// With --startup-runs N it only times the start-up, N times per site: a fresh profile
// (the first visit), then the tab closed and the game opened again in a new one (warm:
// the service worker's cache, IndexedDB filled). Several site folders are loaded in turn (A B A B ...), so an old and a new
// build see the same machine load. It prints every load and then the medians:
//
//   node tests/web/browser_test.mjs --startup-runs 5 OLD_SITE NEW_SITE
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const cli = process.argv.slice(2);
const runsAt = cli.indexOf('--startup-runs');
const startupRuns = runsAt >= 0 ? Number(cli.splice(runsAt, 2)[1]) : 0;
const sites = cli.length ? cli : [path.join(root, 'build', 'web', 'site')];
const site = sites[0];
const shots = process.env.SHOTS || '';
const only = process.env.ONLY || '';
let failures = 0, passes = 0;

function check(ok, what, detail) {
  if (ok) { passes++; console.log('ok   ' + what); }
  else { failures++; console.log('FAIL ' + what + (detail !== undefined ? ': ' + JSON.stringify(detail) : '')); }
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try { return execFileSync('sh', ['-c', 'command -v ' + name]).toString().trim(); } catch (e) { /* next */ }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

function serve(dir = site) {
  return new Promise((resolve, reject) => {
    const p = spawn('python3', [path.join(root, 'scripts', 'serve_web.py'), '--port', '0', '--dir', dir],
                    { stdio: ['ignore', 'pipe', 'inherit'] });
    p.stdout.on('data', (d) => {
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(d.toString());
      if (m) resolve({ proc: p, url: m[0] });
    });
    p.on('exit', (code) => reject(new Error('server exited with ' + code)));
  });
}

async function until(page, what, fn, timeoutMs = 20000) {
  const start = Date.now();
  for (;;) {
    const v = await page.evaluate(fn).catch(() => undefined);
    if (v) return v;
    if (Date.now() - start > timeoutMs) throw new Error('timed out waiting for ' + what);
    await page.waitForTimeout(50);
  }
}

const state = (page) => page.evaluate(() => window.tarvion.state());

// Closes a sandbox ad network's full-screen test ad by touch once its close button
// shows. True while an ad covers the game.
async function closeAd(page) {
  const shown = await page.evaluate(() => window.tarvion.rect('FullScreenAd')).catch(() => null);
  if (!shown) return false;
  const close = await page.evaluate(() => window.tarvion.rect('CloseButton')).catch(() => null);
  if (close) await tap(page, 'CloseButton');
  await page.waitForTimeout(300);
  return true;
}

// Waits until `fn` holds in the page, closing test ads that cover the game meanwhile.
async function untilPast(page, what, fn, timeoutMs = 60000) {
  const start = Date.now();
  for (;;) {
    if (!(await closeAd(page))) {
      const v = await page.evaluate(fn).catch(() => undefined);
      if (v) return v;
    }
    if (Date.now() - start > timeoutMs) throw new Error('timed out waiting for ' + what);
    await page.waitForTimeout(100);
  }
}

// Waits for the main menu, answering the ad-consent question by touch if it is asked.
async function reachMenu(page, timeoutMs = 60000) {
  const start = Date.now();
  let consented = false;
  for (;;) {
    const s = await page.evaluate(() => window.tarvion && window.tarvion.state()).catch(() => undefined);
    const consent = await page.evaluate(() => window.tarvion && window.tarvion.rect('AcceptButton')).catch(() => null);
    if (consent) {
      await page.waitForTimeout(400);  // let the dialog settle where it is drawn
      await tap(page, 'AcceptButton');
      consented = true;
      await page.waitForTimeout(300);
    } else if (s && s.scene === 'mainMenuScene') {
      return { at: await page.evaluate(() => performance.now()), consented };
    }
    if (Date.now() - start > timeoutMs) throw new Error('timed out waiting for the main menu');
    await page.waitForTimeout(50);
  }
}

// Pages played with a mouse: tap() clicks there.
const mousePages = new WeakSet();

// Taps the centre of a widget, found by path (or by name for the on-screen controls).
async function tap(page, target) {
  if (mousePages.has(page)) return click(page, target);
  const r = await page.evaluate((t) => window.tarvion.rect(t), target);
  if (!r) throw new Error('nothing to tap at ' + target);
  const vp = page.viewportSize();
  await page.touchscreen.tap((r.x0 + r.x1) / 2 * vp.width, (r.y0 + r.y1) / 2 * vp.height);
}

// Clicks the centre of a widget with the mouse.
async function click(page, target) {
  const r = await page.evaluate((t) => window.tarvion.rect(t), target);
  if (!r) throw new Error('nothing to click at ' + target);
  const box = await page.evaluate(() => {
    const b = document.getElementById('canvas').getBoundingClientRect();
    return { x: b.left, y: b.top, w: b.width, h: b.height };
  });
  await page.mouse.click(box.x + (r.x0 + r.x1) / 2 * box.w, box.y + (r.y0 + r.y1) / 2 * box.h);
}

// Turns the page hidden or visible as switching tabs or locking the phone does: the
// document's visibility changes and the visibilitychange event fires.
async function setHidden(page, hidden) {
  await page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// The states of the sound's audio contexts ("running", "suspended").
const audioStates = (page) => page.evaluate(() =>
  (typeof AL === 'undefined' || !AL.contexts ? [] : Object.values(AL.contexts).filter(Boolean)
    .map((c) => c.audioCtx.state)));

// The level holds still while it is covered (by `cover`, undone by `uncover`), and the
// pause panel is up afterwards with the player's hit points as they were.
const held = (s) => ({ frame: s.frame, gameTime: s.gameTime, hitPoints: s.player && s.player.hitPoints,
                       pausePanel: s.active.PausePanel });
async function checkHeldStill(page, what, cover, uncover) {
  const before = await state(page);
  await cover();
  await page.waitForTimeout(300);
  const covered = await state(page);
  await page.waitForTimeout(2500);
  const later = await state(page);
  check(later.frame > covered.frame, what + ': the page keeps drawing frames', [covered, later].map(held));
  check(Math.abs(later.gameTime - covered.gameTime) < 1e-6 && later.player.hitPoints === before.player.hitPoints,
        what + ': the level\'s clock stops and the player takes no damage', [before, covered, later].map(held));
  check(!(await page.evaluate(() => window.tarvion.wakeLock())), what + ': the screen may sleep');
  await uncover();
  await page.waitForTimeout(500);
  const after = await state(page);
  check(after.active.PausePanel && after.player.hitPoints === before.player.hitPoints,
        what + ': the pause panel is up after, the hit points unchanged', [before, after].map(held));
  if (after.active.PausePanel) await tap(page, 'PausePanel/ResumeButton');
  await page.waitForTimeout(300);
}

// A finger drag through CDP touch events (Playwright's touchscreen only taps).
async function drag(page, cdp, from, to, steps = 12, id = 1) {
  const vp = page.viewportSize();
  const pt = (p) => [{ x: p[0] * vp.width, y: p[1] * vp.height, id }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: pt(from) });
  for (let i = 1; i <= steps; ++i) {
    const p = [from[0] + (to[0] - from[0]) * i / steps, from[1] + (to[1] - from[1]) * i / steps];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: pt(p) });
    await page.waitForTimeout(30);
  }
  return async () => cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

async function shot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, name + '.png') });
}

// The start-up sequence's fixed waits from the start-up scene's first frame to the
// menu (RemoteConfigFB: the dependency check at 0.4 s, then the loader's 0.25 + 0.25 +
// 0.25 + 0.45 + 0.8 s), so the menu's lateness is what the page adds on top.
const kStartupWaitsMs = 2400;

function launch(profile, device = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 2, isMobile: true,
                                      hasTouch: true }) {
  const args = ['--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'];
  // Persistent profile: IndexedDB and the service worker survive the reload, as on a phone.
  return chromium.launchPersistentContext(profile, {
    executablePath: findChromium(), headless: true, args, ...device,
  });
}

// One load's start-up figures (ms since navigation), once the menu has been drawn (the
// consent question answered on the first visit, which holds the menu back by that much).
async function startupFigures(page) {
  await reachMenu(page);
  const t = await until(page, 'the menu drawn', () => {
    const t = window.tarvion && window.tarvion.timing();
    return t && t.scenes.mainMenuScene > 0 && t;
  }, 60000);
  const r = (v) => (v === undefined ? null : Math.round(v));
  const out = { startupMs: r(t.scenes.Startup), menuMs: r(t.scenes.mainMenuScene),
                menuAfterWaitsMs: r(t.scenes.mainMenuScene - t.scenes.Startup - kStartupWaitsMs) };
  for (const [k, v] of Object.entries(t.marks)) out['mark.' + k] = r(v);
  for (const [k, v] of Object.entries(t.page || {})) out['page.' + k] = r(v);
  for (const [k, v] of Object.entries(t.files)) out['file.' + k] = r(v.end);
  return out;
}

function median(xs) {
  const v = xs.filter((x) => typeof x === 'number').sort((a, b) => a - b);
  if (!v.length) return null;
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

async function timeStartup() {
  const servers = [];
  for (const dir of sites) servers.push(await serve(dir));
  const rows = [];
  try {
    for (let run = 1; run <= startupRuns; ++run) {
      for (let i = 0; i < sites.length; ++i) {
        const profile = mkdtempSync(path.join(tmpdir(), 'tarvion-chromium-'));
        const context = await launch(profile);
        try {
          const page = context.pages()[0] || await context.newPage();
          await page.goto(servers[i].url);
          const first = await startupFigures(page);
          // Warm: once the service worker holds the files and the data folder is saved.
          await page.evaluate(() => navigator.serviceWorker.ready.then(() => window.tarvion.save()));
          await until(page, 'a save', () => window.tarvion.saves() > 0);
          // Coming back later: the tab closed, then the game opened in a new one.
          await page.close();
          const again = await context.newPage();
          await again.goto(servers[i].url);
          const warm = await startupFigures(again);
          for (const [kind, f] of [['first', first], ['warm', warm]]) {
            const row = { site: sites[i], run, load: kind, ...f };
            rows.push(row);
            console.log(JSON.stringify(row));
          }
        } finally {
          await context.close();
          rmSync(profile, { recursive: true, force: true });
        }
      }
    }
  } finally {
    for (const s of servers) s.proc.kill();
  }
  for (const s of sites) {
    for (const kind of ['first', 'warm']) {
      const mine = rows.filter((r) => r.site === s && r.load === kind);
      const keys = [...new Set(mine.flatMap((r) => Object.keys(r)))].filter((k) => !['site', 'run', 'load'].includes(k));
      const med = { site: s, load: kind, loads: mine.length, median: {} };
      for (const k of keys) med.median[k] = median(mine.map((r) => r[k]));
      console.log(JSON.stringify(med));
    }
  }
}

// A session in its own fresh profile: `body(page, logs)` with the page at the menu.
async function session(server, device, body, initScript) {
  const profile = mkdtempSync(path.join(tmpdir(), 'tarvion-chromium-'));
  const context = await launch(profile, device);
  try {
    const page = context.pages()[0] || await context.newPage();
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    page.on('pageerror', (e) => logs.push('page error: ' + e.message));
    if (initScript) await page.addInitScript(initScript);
    await page.goto(server.url);
    await body(page, logs);
    const errors = logs.filter((l) => /page error|Aborted|exception/i.test(l));
    check(errors.length === 0, 'no page errors', errors);
    if (failures) console.log(logs.join('\n'));
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// The mouse answers the consent question and walks from the menu into level 1.
async function mouseIntoLevel(page) {
  const start = Date.now();
  for (;;) {
    if (await page.evaluate(() => window.tarvion && window.tarvion.rect('AcceptButton')).catch(() => null)) {
      await page.waitForTimeout(400);
      await click(page, 'AcceptButton');
    }
    const s = await page.evaluate(() => window.tarvion && window.tarvion.state()).catch(() => undefined);
    if (s && s.scene === 'mainMenuScene') break;
    if (Date.now() - start > 60000) throw new Error('timed out waiting for the main menu');
    await page.waitForTimeout(100);
  }
  await page.waitForTimeout(600);
  await click(page, 'MenuCanvas/PlayButton');
  await until(page, 'the level list', () => window.tarvion.rect('LevelCanvas/Levels/Level01'));
  await page.waitForTimeout(600);
  await click(page, 'LevelCanvas/Levels/Level01');
  await page.waitForTimeout(200);
  await click(page, 'LevelCanvas/StartButton');
  await until(page, 'level 1', () => window.tarvion.state().scene === 'Level_SPAWN' && window.tarvion.state().player,
              30000);
}

const pointerLocked = (page) => page.evaluate(() => document.pointerLockElement === document.getElementById('canvas'));

// With a mouse: the pointer is free while buttons are up, a click on the level locks
// it, and once the level is won the win panel's buttons answer real clicks.
async function mouseSession(server) {
  const desktop = { viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, isMobile: false, hasTouch: false };
  await session(server, desktop, async (page) => {
    mousePages.add(page);
    await mouseIntoLevel(page);
    // The briefing: closed by a real click, the pointer free meanwhile.
    await untilPast(page, 'the briefing', () =>
      window.tarvion.state().active['MessageCanvas/MsgPopup'] && window.tarvion.rect('MessageCanvas/MsgPopup/OKButton'));
    await page.waitForTimeout(1500);
    check(!(await pointerLocked(page)), 'mouse: the pointer is free while the briefing is up');
    await click(page, 'MessageCanvas/MsgPopup/OKButton');
    await until(page, 'the briefing to close', () => !window.tarvion.state().active['MessageCanvas/MsgPopup']);
    await page.waitForTimeout(300);

    // In play a click on the canvas locks the pointer, and the mouse turns the view.
    await page.mouse.click(640, 360);
    await until(page, 'the pointer lock', () => document.pointerLockElement !== null, 5000).catch(() => false);
    check(await pointerLocked(page), 'mouse: a click in play locks the pointer');
    const before = (await state(page)).player;
    for (let i = 0; i < 10; ++i) await page.mouse.move(640 + 20 * (i + 1), 360, { steps: 2 });
    await page.waitForTimeout(200);
    const after = (await state(page)).player;
    check(Math.abs(after.yaw - before.yaw) > 2, 'mouse: moving the mouse turns the view', { before, after });

    // Won: the panel frees the pointer and NEXT answers a real click.
    await page.evaluate(() => window.tarvion.killEnemies());
    await untilPast(page, 'the win panel', () => window.tarvion.state().active.GameWin);
    await page.waitForTimeout(800);
    while (await closeAd(page)) await page.waitForTimeout(300);
    await until(page, 'the pointer freed', () => document.pointerLockElement === null, 5000).catch(() => false);
    check(!(await pointerLocked(page)), 'mouse: the win panel frees the pointer');
    await shot(page, '7-mouse-win');
    await click(page, 'GameWin/NextButton');
    const next = await untilPast(page, 'the menu after NEXT', () => window.tarvion.state().scene === 'mainMenuScene' &&
      window.tarvion.rect('LevelCanvas/Levels/Level02'), 30000).catch(() => null);
    check(!!next, 'mouse: NEXT on the win panel answers a click and opens the level list');
  });
}

// An IndexedDB that refuses every write (as a full disk does, aborting the write's
// transaction): the notice says progress is not being saved, the saves are tried again
// ever further apart, and the notice goes once a save lands.
async function failingStorageSession(server) {
  const failWrites = () => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (...args) {
      const req = put.apply(this, args);
      if (window.tarvionFailWrites) this.transaction.abort();
      return req;
    };
  };
  await session(server, undefined, async (page) => {
    await reachMenu(page);
    await page.waitForTimeout(1000);
    check(!(await state(page)).active['StoreNotice/Bar'], 'storage: no notice while saves land');
    await page.evaluate(() => { window.tarvionFailWrites = true; });
    // The player changes a setting: it is kept in the store, which the page then saves.
    await tap(page, 'TopBar/SettingsButton');
    await page.waitForTimeout(600);
    await tap(page, 'SettingsPanel/Window/MusicButton');
    const shown = await until(page, 'the notice', () => window.tarvion.state().active['StoreNotice/Bar'], 15000)
      .catch(() => false);
    const text = await page.evaluate(() => window.tarvion.text('StoreNotice/Bar/Text'));
    check(shown && /not being saved/i.test(text), 'storage: a failed save shows the notice', text);
    await shot(page, '8-storage-notice');
    const a0 = await page.evaluate(() => window.tarvion.saveAttempts());
    await page.waitForTimeout(4000);
    const a1 = await page.evaluate(() => window.tarvion.saveAttempts());
    check(a1 - a0 <= 2, 'storage: the failed saves are tried again ever further apart', { a0, a1 });
    await page.evaluate(() => { window.tarvionFailWrites = false; });
    const gone = await until(page, 'the notice to go', () => !window.tarvion.state().active['StoreNotice/Bar'], 30000)
      .catch(() => false);
    check(gone, 'storage: the notice goes once a save lands');
  }, failWrites);
}

async function main() {
  if (startupRuns > 0) return timeStartup().then(() => process.exit(0));
  if (shots) mkdirSync(shots, { recursive: true });
  const server = await serve();
  if (only === 'mouse' || only === 'storage') {
    try {
      await (only === 'mouse' ? mouseSession(server) : failingStorageSession(server));
    } catch (e) {
      check(false, e.message);
    } finally {
      server.proc.kill();
    }
    console.log(passes + ' passed, ' + failures + ' failed');
    process.exit(failures ? 1 : 0);
  }
  const profile = mkdtempSync(path.join(tmpdir(), 'tarvion-chromium-'));
  const context = await launch(profile);
  try {
    const page = context.pages()[0] || await context.newPage();
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    page.on('pageerror', (e) => logs.push('page error: ' + e.message));
    const cdp = await context.newCDPSession(page);

    await page.goto(server.url);
    await until(page, 'the game to start', () => window.tarvion && window.tarvion.state().frame > 0);
    const startup = await until(page, 'the start-up scene drawn', () => {
      const s = window.tarvion.state();
      return s.firstDrawMs > 0 && s;
    });
    await shot(page, '1-startup');
    const menu = await reachMenu(page);
    const menuAt = menu.at;
    const s0 = await state(page);
    // The phone's ratio of 2 is capped at 1.25 (shell.html), so a software GPU keeps up.
    check(s0.width === Math.round(844 * 1.25) && s0.height === Math.round(390 * 1.25),
          'the canvas draws at the device pixel ratio, capped at 1.25', { width: s0.width, height: s0.height });
    // The game draws into the one context the page made, with the attributes it asked
    // for: opaque, a depth buffer, and no multisampling on this software renderer.
    const gl = await page.evaluate(() => ({
      canvases: document.querySelectorAll('canvas').length,
      attrs: document.getElementById('canvas').getContext('webgl2').getContextAttributes(),
    }));
    check(gl.canvases === 1 && gl.attrs.alpha === false && gl.attrs.depth === true && gl.attrs.stencil === false &&
          gl.attrs.antialias === false && gl.attrs.preserveDrawingBuffer === false,
          'the canvas has the context the game asked for', gl);
    // The manifest reads without errors or warnings, with an id and separate "any" and
    // "maskable" icons, and the status-bar style is one the platform knows.
    const manifest = await cdp.send('Page.getAppManifest');
    const m = JSON.parse(manifest.data || '{}');
    const icons = (purpose) => (m.icons || []).filter((i) => i.purpose === purpose).map((i) => i.sizes).sort();
    check(manifest.errors.length === 0 && !!m.id && icons('any').join() === '192x192,512x512' &&
          icons('maskable').join() === '192x192,512x512', 'the manifest passes the browser\'s checks',
          { errors: manifest.errors, m });
    const barStyle = await page.evaluate(() =>
      document.querySelector('meta[name="apple-mobile-web-app-status-bar-style"]').content);
    check(['default', 'black', 'black-translucent'].includes(barStyle), 'the status-bar style is a valid one', barStyle);
    check(!(await page.evaluate(() => window.tarvion.rect('TopBar/QuitButton'))), 'a tab shows no EXIT');
    // A notch and a home bar: the canvas, and with it the top bar, keeps inside the safe area.
    await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets: { top: 0, left: 47, right: 47, bottom: 21 } });
    await page.waitForTimeout(400);
    const safe = await page.evaluate(() => {
      const r = document.getElementById('canvas').getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: window.tarvion.state().width,
               bar: window.tarvion.rect('TopBar/SettingsButton') };
    });
    check(safe.left === 47 && safe.right === 844 - 47 && safe.top === 0 && safe.bottom === 390 - 21 &&
          safe.width === Math.round(750 * 1.25) && safe.bar && safe.bar.x0 >= 0 && safe.bar.x1 <= 1,
          'the canvas and the top bar keep inside the safe area', safe);
    await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets: {} });
    await page.waitForTimeout(400);
    console.log(JSON.stringify({ startupDrawnMs: Math.round(startup.firstDrawMs), menuShownMs: Math.round(menuAt),
                                 ...(await startupFigures(page)) }));
    // The server sends the code and data gzipped; the download, as the page gets it.
    const files = await page.evaluate(() => performance.getEntriesByType('navigation').concat(
      performance.getEntriesByType('resource')).filter((r) => /\/(index\.(wasm|js|data|html))?$/.test(r.name))
      .map((r) => ({ name: r.name.replace(/^.*\//, '') || 'index.html', sent: r.encodedBodySize, size: r.decodedBodySize })));
    const wasm = files.find((f) => f.name === 'index.wasm');
    check(wasm && wasm.sent > 0 && wasm.sent < wasm.size * 0.6, 'the code comes gzipped', files);
    console.log(JSON.stringify({ downloadBytes: files.reduce((n, f) => n + f.sent, 0), files }));
    await page.waitForTimeout(600);  // the menu's entrance animation
    await shot(page, '2-menu');

    // Menu -> level list -> level 1, by touch.
    await tap(page, 'MenuCanvas/PlayButton');
    await until(page, 'the level list', () => window.tarvion.rect('LevelCanvas/Levels/Level01'));
    await page.waitForTimeout(600);
    await tap(page, 'LevelCanvas/Levels/Level01');
    await page.waitForTimeout(200);
    await tap(page, 'LevelCanvas/StartButton');
    await until(page, 'level 1', () => window.tarvion.state().scene === 'Level_SPAWN' &&
                                     window.tarvion.state().player, 30000);
    // The first level ever shows its briefing: OK it.
    const brief = await untilPast(page, 'the briefing', () =>
      window.tarvion.state().active['MessageCanvas/MsgPopup'] && window.tarvion.rect('MessageCanvas/MsgPopup/OKButton'));
    check(!!brief, 'the first level shows its briefing');
    await page.waitForTimeout(1500);  // the popup's entrance animation
    await shot(page, '3-briefing');
    await tap(page, 'MessageCanvas/MsgPopup/OKButton');
    await until(page, 'the briefing to close', () => !window.tarvion.state().active['MessageCanvas/MsgPopup']);
    await page.waitForTimeout(300);
    await shot(page, '3-level');

    // A finger drag on the right half turns the view.
    const before = (await state(page)).player;
    const endLook = await drag(page, cdp, [0.65, 0.5], [0.9, 0.5]);
    await endLook();
    await page.waitForTimeout(200);
    const afterLook = (await state(page)).player;
    check(Math.abs(afterLook.yaw - before.yaw) > 5, 'a finger drag turns the view', { before, afterLook });

    // The stick walks the player: push it forward and hold.
    const stick = await page.evaluate(() => window.tarvion.rect('MoveStick'));
    const c = [(stick.x0 + stick.x1) / 2, stick.y1 - (stick.y1 - stick.y0) * 0.3];
    const p0 = (await state(page)).player;
    const endWalk = await drag(page, cdp, c, [c[0], c[1] - 0.2], 6, 2);
    await page.waitForTimeout(1200);
    await shot(page, '4-walking');
    await endWalk();
    const p1 = (await state(page)).player;
    const moved = Math.hypot(p1.x - p0.x, p1.z - p0.z);
    check(moved > 0.5, 'the stick walks the player', { p0, p1, moved });

    check(await page.evaluate(() => window.tarvion.wakeLock()), 'the screen is kept on while the level is played');

    // Upright and back: the rotate cover holds the level still; the pause panel is up after.
    await checkHeldStill(page, 'upright', async () => {
      await page.setViewportSize({ width: 390, height: 844 });
      await page.waitForTimeout(200);
      await shot(page, '4-upright');
      check(await page.evaluate(() => getComputedStyle(document.getElementById('rotate')).display !== 'none'),
            'upright: the page asks to turn the phone');
    }, () => page.setViewportSize({ width: 844, height: 390 }));
    await shot(page, '4-after-upright');

    // A hidden page: the level holds still, the sound stops; back, the pause panel is up.
    const playing = await audioStates(page);
    await checkHeldStill(page, 'hidden', async () => {
      await setHidden(page, true);
      await page.waitForTimeout(200);
      const states = await audioStates(page);
      check(states.length > 0 && states.every((st) => st === 'suspended'), 'hidden: the sound is suspended',
            { playing, states });
    }, () => setHidden(page, false));
    const resumed = await audioStates(page);
    check(resumed.length > 0 && resumed.every((st) => st === 'running'), 'shown again: the sound runs', resumed);
    check(await page.evaluate(() => window.tarvion.wakeLock()), 'shown again and resumed: the screen is kept on');

    // Win through the hook and look at the win panel.
    const killed = await page.evaluate(() => window.tarvion.killEnemies());
    check(killed > 0, 'the hook kills the live enemies', killed);
    await untilPast(page, 'the win panel', () => window.tarvion.state().active.GameWin);
    const won = await state(page);
    check(won.cash === 100 && won.LastLevelComplete === 1, 'the win pays and records the level', won);
    await page.waitForTimeout(800);
    while (await closeAd(page)) await page.waitForTimeout(300);
    await shot(page, '5-win');
    check(!(await page.evaluate(() => window.tarvion.wakeLock())), 'the screen may sleep on the win panel');
    const winCash = await page.evaluate(() => window.tarvion.text('GameWin/WinCash'));
    check(/100/.test(winCash), 'the win panel shows the reward', winCash);

    // The change is persisted within about a second; then a reload finds it.
    await page.waitForTimeout(1500);
    await page.reload();
    await reachMenu(page);
    const kept = await state(page);
    check(kept.cash === 100, 'the cash is kept across a reload', kept);
    check(kept.LastLevelComplete === 1, '"LastLevelComplete" is kept across a reload', kept);
    const sw = await page.evaluate(() => navigator.serviceWorker && navigator.serviceWorker.getRegistration()
      .then((r) => !!r));
    check(sw, 'the service worker is registered');
    await shot(page, '6-after-reload');

    // A lost WebGL context is waited out; once it is back, the drawing side is built
    // anew, the menus' backdrop included, and the game goes on drawing, with no WebGL
    // errors on the way (the old context's objects are not touched in the new one).
    await until(page, 'the backdrop', () => window.tarvion.state().backdrop);
    const lose = await page.evaluate(() => {
      const ext = document.getElementById('canvas').getContext('webgl2').getExtension('WEBGL_lose_context');
      if (ext) { window.tarvionLoseContext = ext; ext.loseContext(); }
      return !!ext;
    });
    check(lose, 'the browser can lose the WebGL context (WEBGL_lose_context)');
    if (lose) {
      await until(page, 'the context lost', () => !window.tarvion.state().drawing);
      await page.waitForTimeout(300);
      const lostShown = () => getComputedStyle(document.getElementById('lost')).display !== 'none';
      check(await page.evaluate(lostShown), 'a lost context shows its message');
      const logsBefore = logs.length;
      await page.evaluate(() => window.tarvionLoseContext.restoreContext());
      const back = await until(page, 'the drawing rebuilt', () => {
        const s = window.tarvion.state();
        return s.drawing && s.backdrop && s;
      });
      await page.waitForTimeout(300);
      const later = await state(page);
      check(later.frame > back.frame && later.drawing && later.scene === 'mainMenuScene',
            'a lost WebGL context comes back and is drawn', { back, later });
      check(!(await page.evaluate(lostShown)), 'the message goes once the picture is back');
      const glErrors = logs.slice(logsBefore).filter((l) => /WebGL: |unusable/.test(l));
      check(glErrors.length === 0, 'the restored context is rebuilt without WebGL errors', glErrors);
    }
    const errors = logs.filter((l) => /page error|Aborted|exception/i.test(l));
    check(errors.length === 0, 'no page errors', errors);
    if (failures) console.log(logs.join('\n'));
    await context.close();
    if (!only) {
      await mouseSession(server);
      await failingStorageSession(server);
    }
  } finally {
    await context.close().catch(() => {});
    server.proc.kill();
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(passes + ' passed, ' + failures + ' failed');
  process.exit(failures ? 1 : 0);
}

main().catch((e) => { console.log('FAIL ' + e.message); console.log('0 passed, 1 failed'); process.exit(1); });
