// The browser test: the web build played in Debian's Chromium through Playwright, as a
// phone in landscape with touch. It taps from the menu into level 1, checks that a
// finger drag turns the view and the stick walks the player, wins the level through
// the page's test hook, checks the win panel, reloads, and finds the money and the
// progress kept (IndexedDB). It also prints the start-up figures as one JSON line.
//
//   node tests/web/browser_test.mjs [SITE_DIR]       (SHOTS=dir keeps screenshots)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const site = process.argv[2] || path.join(root, 'build', 'web', 'site');
const shots = process.env.SHOTS || '';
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

function serve() {
  return new Promise((resolve, reject) => {
    const p = spawn('python3', [path.join(root, 'scripts', 'serve_web.py'), '--port', '0', '--dir', site],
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

// Taps the centre of a widget, found by path (or by name for the on-screen controls).
async function tap(page, target) {
  const r = await page.evaluate((t) => window.tarvion.rect(t), target);
  if (!r) throw new Error('nothing to tap at ' + target);
  const vp = page.viewportSize();
  await page.touchscreen.tap((r.x0 + r.x1) / 2 * vp.width, (r.y0 + r.y1) / 2 * vp.height);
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

async function main() {
  if (shots) mkdirSync(shots, { recursive: true });
  const server = await serve();
  const profile = mkdtempSync(path.join(tmpdir(), 'tarvion-chromium-'));
  const args = ['--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'];
  // Persistent profile: IndexedDB and the service worker survive the reload, as on a phone.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(), headless: true, args,
    viewport: { width: 844, height: 390 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  });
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
    check(s0.width === 844 * 2 && s0.height === 390 * 2, 'the canvas draws at the device pixel ratio', s0);
    console.log(JSON.stringify({ startupDrawnMs: Math.round(startup.firstDrawMs), menuShownMs: Math.round(menuAt),
                                 startupFixedWaitsMs: Math.round(startup.startupWaitsMs || 0) }));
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

    // Win through the hook and look at the win panel.
    const killed = await page.evaluate(() => window.tarvion.killEnemies());
    check(killed > 0, 'the hook kills the live enemies', killed);
    await untilPast(page, 'the win panel', () => window.tarvion.state().active.GameWin);
    const won = await state(page);
    check(won.cash === 100 && won.LastLevelComplete === 1, 'the win pays and records the level', won);
    await page.waitForTimeout(800);
    while (await closeAd(page)) await page.waitForTimeout(300);
    await shot(page, '5-win');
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
    const errors = logs.filter((l) => /page error|Aborted|exception/i.test(l));
    check(errors.length === 0, 'no page errors', errors);
    if (failures) console.log(logs.join('\n'));
  } finally {
    await context.close();
    server.proc.kill();
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(passes + ' passed, ' + failures + ' failed');
  process.exit(failures ? 1 : 0);
}

main().catch((e) => { console.log('FAIL ' + e.message); console.log('0 passed, 1 failed'); process.exit(1); });
