// The page in a phone's hand: puppeteer's emulation of one (touch, 3 device pixels a pixel, a
// coarse pointer) in portrait and landscape. A whole tour by touch alone gives the frames of the
// native run of the same keys and the native zem.apl; the keys are laid out for thumbs, the page
// neither scrolls nor zooms, and a desktop shows none of it.
//
// ZEM_PAGE_SCREENSHOTS=DIR keeps the screenshots of both orientations there, and the desktop's
// (docs/web_phone_portrait.png, web_phone_landscape.png, web_page.png are these).
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  CatchDownloads,
  CheckPageDir,
  LaunchBrowser,
  PAGE_DIR,
  StartServer,
  WatchPage,
} from "./browser.mjs";
import { CheckNative, RunNativeKeys, SameAsNativeApl } from "./native.mjs";

const CLOCK = "1997-07-15T21:00:00";
const PORTRAIT = { width: 390, height: 844 };
const LANDSCAPE = { width: 844, height: 390 };
const SCREENSHOTS = process.env.ZEM_PAGE_SCREENSHOTS || null;

let server;
let browser;
let closeBrowser;

before(async () => {
  const missing = CheckPageDir(PAGE_DIR) || CheckNative();
  if (missing) throw new Error(missing);
  server = await StartServer(PAGE_DIR);
  ({ browser, close: closeBrowser } = await LaunchBrowser());
  if (SCREENSHOTS) mkdirSync(SCREENSHOTS, { recursive: true });
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (server) await server.close();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A phone's page with the program running, each frame hashed; navigator.vibrate counts its ticks.
async function OpenPhone(size) {
  const page = await browser.newPage();
  await page.setViewport({ ...size, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await page.evaluateOnNewDocument(() => {
    window.ticks = 0;
    navigator.vibrate = () => {
      window.ticks++;
      return true;
    };
  });
  const log = WatchPage(page);
  page.log = () => log.join("\n");
  await page.goto(`${server.url}index.html?start=no`);
  await page.waitForFunction(() => window.zem !== undefined, { timeout: 10000 });
  // The sound first, by a touch that is no key: the browser takes tens of milliseconds to make its
  // first audio context, which the page would skip, and the DOS clock with it.
  await Tap(page, "#notice", 0);
  await page.waitForFunction(() => window.zem.stats().audio.state === "running", { timeout: 5000 });
  await page.evaluate((clock) => void window.zem.start({ clock, frameHashes: true }), CLOCK);
  await WaitForMenu(page);
  return page;
}

const Stats = (page) => page.evaluate(() => window.zem.stats());

async function WaitForMenu(page) {
  await page.waitForFunction(() => window.zem.stats().framesRun > 140, { timeout: 10000 });
}

// The middle of an element, in CSS pixels.
async function Middle(page, selector) {
  const box = await page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

// What a thumb does, each followed by time for the program to show it.
async function Tap(page, selector, settleMs = 200) {
  const { x, y } = await Middle(page, selector);
  await page.touchscreen.tap(x, y);
  await sleep(settleMs);
}

// A finger drawn up (rows > 0) or down the picture by so many of its text rows.
async function Swipe(page, rows, settleMs = 300) {
  const { x, y, box } = await Middle(page, "#screen");
  const row = box.height / 25;
  const steps = Math.abs(rows) * 4;
  const dy = (-rows * row) / steps;
  await page.touchscreen.touchStart(x, y);
  // Half a row's travel more, so that the last row is passed whatever the rounding.
  for (let i = 1; i <= steps; i++)
    await page.touchscreen.touchMove(x, y + dy * i + (i === steps ? dy : 0));
  await page.touchscreen.touchEnd();
  await sleep(settleMs);
}

async function TwoFingerTap(page, settleMs = 300) {
  const { x, y } = await Middle(page, "#screen");
  const session = await page.createCDPSession();
  const points = [
    { x: x - 40, y, id: 1 },
    { x: x + 40, y, id: 2 },
  ];
  await session.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: points });
  await session.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await session.detach();
  await sleep(settleMs);
}

// The phone's keyboard: shown by the KEYBOARD key, then words composed as a predicting keyboard
// composes them (the letters appear as they are typed), and a deletion as it makes one.
async function Compose(page, word) {
  const session = await page.createCDPSession();
  for (let n = 1; n < word.length; n++) {
    await session.send("Input.imeSetComposition", {
      text: word.slice(0, n),
      selectionStart: n,
      selectionEnd: n,
    });
    await sleep(60);
  }
  await session.send("Input.insertText", { text: word });
  await session.detach();
  await sleep(100);
}

async function DeleteBack(page) {
  await page.evaluate(() => document.execCommand("delete"));
  await sleep(100);
}

// The main screen's and the sections' waits, as the golden tours take them, in real time.
const FRAME_MS = (900 * 449 * 1000) / 28322000;
const Frames = (n) => sleep(n * FRAME_MS);

test("a whole tour by touch alone in portrait: the native frames and the native zem.apl", async () => {
  const downloads = await CatchDownloads(browser);
  const page = await OpenPhone(PORTRAIT);
  try {
    // Into the members, a card, and back by the browser's back.
    await Tap(page, '[data-key="ArrowDown"]');
    await Tap(page, '[data-key="Enter"]');
    await Frames(140);
    await Tap(page, "#screen");
    await Frames(180);
    await page.evaluate(() => history.back());
    await Frames(140);
    // The next member by a swipe, its card by a tap, closed by two fingers; out of the list too.
    await Swipe(page, 1);
    await Tap(page, "#screen");
    await Frames(180);
    await TwoFingerTap(page);
    await Frames(140);
    await TwoFingerTap(page);
    await Frames(140);
    // The history, paged by swipes forward and back.
    await Tap(page, '[data-key="ArrowUp"]');
    await Tap(page, '[data-key="Enter"]');
    await Frames(140);
    await Swipe(page, 6);
    await Swipe(page, -2);
    await Tap(page, '[data-key="Escape"]');
    await Frames(140);
    // The application form: role 1, the handle typed on the phone's keyboard, F10.
    for (let i = 0; i < 3; i++) await Tap(page, '[data-key="ArrowDown"]');
    await Tap(page, "#screen");
    await Frames(100);
    await Tap(page, "#screen");
    await Frames(120);
    await Tap(page, "#keyboard");
    assert.equal(await page.evaluate(() => document.activeElement.id), "typing");
    await Compose(page, "Vortez");
    await DeleteBack(page);
    await Compose(page, "x");
    await Tap(page, "#keyboard");
    await Tap(page, '[data-key="F10"]');
    await page.waitForFunction(() => window.zem.stats().saves.length === 1, { timeout: 5000 });
    await Frames(200);
    // Esc out of the form and the role menu, and Back to Reality.
    await Tap(page, '[data-key="Escape"]');
    await Frames(140);
    await Tap(page, '[data-key="Escape"]');
    await Frames(140);
    for (let i = 0; i < 2; i++) await Tap(page, '[data-key="ArrowDown"]');
    await Tap(page, "#screen");
    await page.waitForFunction(() => window.zem.stats().ended, { timeout: 10000 });

    const stats = await Stats(page);
    const names = stats.keysDelivered.map(([name]) => name);
    assert.deepEqual(
      names.join(" "),
      "ArrowDown Enter Enter Escape ArrowDown Enter Escape Escape ArrowUp Enter " +
        "ArrowDown ArrowDown ArrowDown ArrowDown ArrowDown ArrowDown ArrowUp ArrowUp Escape " +
        "ArrowDown ArrowDown ArrowDown Enter Enter V o r t e z Backspace x F10 " +
        "Escape Escape ArrowDown ArrowDown Enter",
      "the keys the touches gave",
    );
    // Every key but the typed ones ticked.
    const typed = "Vortezx".length + 1;
    assert.equal(await page.evaluate(() => window.ticks), names.length - typed, "haptic ticks");
    assert.equal(stats.saves[0].result, 2, "zem.apl offered as a download");
    assert.match(stats.notice, /^TAP TO START AGAiN$/);

    const nativeAt = (clock) =>
      RunNativeKeys(stats.keysDelivered, stats.frameHashes.length + 10, { clock });
    const native = nativeAt(CLOCK);
    // The one difference: after the saving box the page says for two seconds more (140 frames)
    // that it offered the file as a download, where the native run wrote it and says nothing.
    const differing = [];
    stats.frameHashes.forEach((hash, i) => hash !== native.hashes[i] && differing.push(i + 1));
    const saved = stats.keysDelivered.find(([name]) => name === "F10")[1];
    const box = Array.from({ length: 140 }, (_, i) => differing[0] + i);
    assert.deepEqual(differing, box, "the frames that differ from the native run's");
    assert.ok(differing[0] > saved + 140 && differing[0] < saved + 150, "where the second box is");
    assert.equal(stats.frameHashes.length, native.hashes.length, "frames run");
    const file = join(downloads.dir, "zem.apl");
    for (let i = 0; i < 50 && !existsSync(file); i++) await sleep(100);
    assert.ok(
      SameAsNativeApl(
        readFileSync(file),
        stats.clockSkippedMs,
        CLOCK,
        (clock) => nativeAt(clock).files["zem.apl"],
      ),
      "zem.apl differs from the native",
    );

    const still = await page.evaluate(() => ({
      scroll: [window.scrollX, window.scrollY, document.scrollingElement.scrollTop],
      zoom: window.visualViewport.scale,
    }));
    assert.deepEqual(still, { scroll: [0, 0, 0], zoom: 1 }, "the page scrolled or zoomed");
    // The program has ended: back is the browser's again, and starts nothing.
    await page.evaluate(() => history.back());
    await sleep(500);
    assert.equal((await Stats(page)).ended, true, "back started the program again");
  } finally {
    await page.close();
    await downloads.done();
  }
});

// The boxes of the picture and of every touch key, in CSS pixels.
async function Layout(page) {
  return page.evaluate(() => {
    const box = (e) => e.getBoundingClientRect().toJSON();
    return {
      screen: box(document.getElementById("screen")),
      keys: [...document.querySelectorAll("#pad button, #actions button")].map((e) => ({
        name: e.dataset.key || e.id,
        ...box(e),
      })),
      notice: box(document.getElementById("notice")),
    };
  });
}

const Overlap = (a, b) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test("portrait: the picture across the width and the keys under it; landscape: as tall as the screen, the keys beside", async () => {
  for (const [size, name] of [
    [PORTRAIT, "portrait"],
    [LANDSCAPE, "landscape"],
  ]) {
    const page = await OpenPhone(size);
    try {
      await Tap(page, '[data-key="ArrowDown"]');
      const { screen, keys, notice } = await Layout(page);
      if (name === "portrait") {
        assert.ok(
          screen.width >= 0.95 * size.width,
          `${name}: the picture is ${screen.width} wide`,
        );
        for (const key of keys)
          assert.ok(
            key.y >= screen.y + screen.height,
            `${name}: ${key.name} is not under the picture`,
          );
      } else {
        assert.ok(
          screen.height >= 0.9 * size.height,
          `${name}: the picture is ${screen.height} tall`,
        );
        for (const key of keys) {
          const beside = key.x + key.width <= screen.x || key.x >= screen.x + screen.width;
          assert.ok(beside, `${name}: ${key.name} is not beside the picture`);
        }
      }
      assert.equal(keys.length, 8, `${name}: the keys`);
      for (const key of keys) {
        // Larger than a fingertip, and on the screen.
        assert.ok(
          key.width >= 48 && key.height >= 48,
          `${name}: ${key.name} is ${key.width}x${key.height}`,
        );
        assert.ok(
          key.x >= 0 &&
            key.y >= 0 &&
            key.x + key.width <= size.width &&
            key.y + key.height <= size.height,
          `${name}: ${key.name} is off the screen: ${JSON.stringify(key)}`,
        );
        assert.ok(!Overlap(key, screen), `${name}: ${key.name} covers the picture`);
      }
      assert.ok(
        notice.y >= screen.y + screen.height - 1 && notice.y + notice.height <= size.height,
        `${name}: the line under the picture`,
      );
      // The picture is the program's frame in whole device pixels a cell.
      const { scale, fit } = await Stats(page);
      assert.equal(fit, true, `${name}: fitted`);
      assert.equal(Math.round(screen.width * 3) % 80, 0, `${name}: cells of whole device pixels`);
      assert.ok(scale > 1, `${name}: scale ${scale}`);
      if (SCREENSHOTS) await page.screenshot({ path: join(SCREENSHOTS, `web_phone_${name}.png`) });
    } finally {
      await page.close();
    }
  }
});

test("a desktop shows no touch keys, and a click on its picture is no key", async () => {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1000, height: 560 });
    await page.goto(`${server.url}index.html?clock=${CLOCK}`);
    await page.waitForFunction(() => window.zem && window.zem.stats().framesRun > 140, {
      timeout: 10000,
    });
    const shown = await page.evaluate(
      () =>
        [...document.querySelectorAll("#pad, #actions, #pad button, #actions button")].filter(
          (e) => e.getClientRects().length > 0,
        ).length,
    );
    assert.equal(shown, 0, "touch keys shown on a desktop");
    assert.equal((await Stats(page)).notice, "PRESS A KEY OR CLiCK FOR SOUND");
    if (SCREENSHOTS) await page.screenshot({ path: join(SCREENSHOTS, "web_page.png") });
    await page.mouse.click(800, 400);
    await sleep(300);
    assert.deepEqual((await Stats(page)).keysDelivered, []);
  } finally {
    await page.close();
  }
});
