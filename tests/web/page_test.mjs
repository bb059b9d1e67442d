// The page in real time, in headless chromium: its pace by the page's clock, the opening, keys,
// a hidden tab, stalls, sound, the application file as a download, the exit and a new start, and
// how the picture is laid out.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import {
  CatchDownloads,
  CheckPageDir,
  LaunchBrowser,
  PAGE_DIR,
  SOURCE_DIR,
  StartServer,
  WatchPage,
} from "./browser.mjs";
import { ReadRecord } from "./golden_record.mjs";
import { CheckNative, NATIVE_ZEM, RunNative, SameAsNativeApl, WavSamples } from "./native.mjs";
import { ReadPng } from "./png.mjs";

const OPL_RATE_HZ = 49716;
const FRAME_MS = (900 * 449 * 1000) / 28322000;
const FRAME_HZ = 1000 / FRAME_MS;
const CLOCK = "1997-07-15T21:00:00";
// The speaker and the song are heard this far behind the machine's time on the page
// (kSpeakerLatencyMs of the web front end); a WAV file has them at once.
const PAGE_SOUND_LATENCY_SAMPLES = Math.floor((80 * OPL_RATE_HZ) / 1000);

let server;
let browser;
let closeBrowser;

before(async () => {
  const missing = CheckPageDir(PAGE_DIR) || CheckNative();
  if (missing) throw new Error(missing);
  server = await StartServer(PAGE_DIR);
  ({ browser, close: closeBrowser } = await LaunchBrowser());
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (server) await server.close();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A fresh page with the program running (start: its options, as window.zem.start takes them).
// url: the page's address, the served index.html by default. soundFirst: a click starts the sound
// before the program runs, as the browser takes tens of milliseconds to make its first audio
// context, which the page would skip, and the DOS clock with it.
async function Open({
  query = "",
  start = { clock: CLOCK },
  viewport,
  url = null,
  soundFirst = false,
} = {}) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  const log = WatchPage(page);
  page.log = () => log.join("\n");
  const separator = query === "" ? "?" : "&";
  const address = url || `${server.url}index.html`;
  await page.goto(`${address}${query}${start ? `${separator}start=no` : ""}`);
  await page.waitForFunction(() => window.zem !== undefined, { timeout: 10000 });
  if (soundFirst) {
    await page.mouse.click(800, 400);
    await page.waitForFunction(() => window.zem.stats().audio.state === "running", {
      timeout: 5000,
    });
  }
  if (start) await page.evaluate((options) => void window.zem.start(options), start);
  await page.waitForFunction(() => window.zem.stats().framesRun > 2, { timeout: 10000 });
  return page;
}

const Stats = (page) => page.evaluate(() => ({ now: performance.now(), ...window.zem.stats() }));

// The screen as the headless front end dumps it, taken by the program at its next frame.
async function Dump(page) {
  const text = await page.evaluate(() => window.zem.requestDump());
  assert.ok(text, "the program gave no dump");
  const lines = text.split("\n");
  return {
    row: (r) => lines[r - 1],
    attr: (column, r) => parseInt(lines[26 + r - 1].substr(2 * (column - 1), 2), 16),
    cursor: lines[52],
    text,
  };
}

// The row of the menu's bar (colour 3 behind the labels, from row 8), or 0.
function BarRow(dump) {
  for (let r = 8; r <= 13; r++) if (dump.attr(17, r) === 0x30) return r;
  return 0;
}

async function WaitForMenu(page) {
  for (let i = 0; i < 60; i++) {
    if (BarRow(await Dump(page)) !== 0) return;
    await sleep(100);
  }
  assert.fail("the main menu did not come up");
}

async function Press(page, key, times = 1) {
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    await sleep(120);
  }
}

test("the page runs 70.087 frames a second by its clock and uploads only the rows that change", async (t) => {
  const page = await Open();
  try {
    await WaitForMenu(page);
    const start = await Stats(page);
    await sleep(10000);
    const end = await Stats(page);
    const frames = ((end.framesRun - start.framesRun) * 10000) / (end.now - start.now);
    const rowsPerDraw =
      (end.rowsUploaded - start.rowsUploaded) / (end.framesDrawn - start.framesDrawn);
    const drawsPerSecond = ((end.framesDrawn - start.framesDrawn) * 1000) / (end.now - start.now);
    t.diagnostic(
      `${frames.toFixed(1)} frames in 10 s (${(10 * FRAME_HZ).toFixed(1)} due); ` +
        `${rowsPerDraw.toFixed(1)} pixel rows a draw, ${drawsPerSecond.toFixed(1)} draws a second`,
    );
    assert.ok(
      Math.abs(frames - 10 * FRAME_HZ) <= 0.01 * 10 * FRAME_HZ,
      `${frames.toFixed(1)} frames in 10 s`,
    );
    // The pulse changes one colour, which only the bar's text row shows.
    assert.equal(rowsPerDraw, 16, "pixel rows uploaded a draw on the pulsing menu");
    // However many frames the program runs, the canvas takes one upload a display refresh.
    assert.ok(drawsPerSecond <= 61, `${drawsPerSecond.toFixed(1)} draws a second`);
  } finally {
    await page.close();
  }
});

test("the opening takes its 128 frames in real time, the frames of the record", async (t) => {
  const page = await Open({ start: { clock: CLOCK, frameHashes: true } });
  try {
    await page.waitForFunction(() => window.zem.stats().frameHashes.length >= 140, {
      timeout: 10000,
    });
    const { frameHashes, frameTimes } = await Stats(page);
    const record = ReadRecord("history").frames;
    for (let f = 0; f < 140; f++) {
      if (frameHashes[f] !== record[f]) assert.fail(`frame ${f + 1} differs from the record's`);
    }
    // From the first step of the fade-out (frame 1) to the first frame of the pulse (frame 129).
    const openingMs = frameTimes[128] - frameTimes[0];
    t.diagnostic(
      `the opening took ${openingMs.toFixed(1)} ms (${(128 * FRAME_MS).toFixed(1)} due)`,
    );
    assert.ok(
      Math.abs(openingMs - 128 * FRAME_MS) <= 0.02 * 128 * FRAME_MS,
      `the opening took ${openingMs.toFixed(1)} ms`,
    );
  } finally {
    await page.close();
  }
});

test("keys pressed in the browser move the menu's bar", async () => {
  const page = await Open();
  try {
    await WaitForMenu(page);
    assert.equal(BarRow(await Dump(page)), 8);
    await Press(page, "ArrowDown", 2);
    assert.equal(BarRow(await Dump(page)), 10, "after Down, Down");
    await Press(page, "ArrowUp");
    assert.equal(BarRow(await Dump(page)), 9, "after Up");
    const { keysDelivered } = await Stats(page);
    assert.deepEqual(
      keysDelivered.map(([name]) => name),
      ["ArrowDown", "ArrowDown", "ArrowUp"],
    );
  } finally {
    await page.close();
  }
});

test("the program's keys are kept from the browser, the browser's are left to it", async () => {
  const page = await Open();
  try {
    // Whether the browser's default action was still to come, seen after the page's handler.
    await page.evaluate(() => {
      window.defaultsLeft = [];
      window.addEventListener("keydown", (e) =>
        window.defaultsLeft.push(e.defaultPrevented ? "" : e.key),
      );
    });
    const presses = [
      ["ArrowUp", true],
      ["ArrowDown", true],
      ["ArrowLeft", true],
      ["ArrowRight", true],
      ["Backspace", true],
      ["F10", true],
      ["Tab", true],
      ["Home", true],
      ["End", true],
      ["PageUp", true],
      ["PageDown", true],
      ["F5", true],
      ["F11", false],
      ["F12", false],
      ["a", true],
      ["Space", true],
      ["Shift", false],
    ];
    for (const [key] of presses) await page.keyboard.press(key);
    // As other layouts and keyboards send them: a character of code page 437 with no US key, one
    // without a code, a Ctrl combination, a key that says only which physical key it was.
    const dispatched = await page.evaluate(() =>
      [
        { key: "é", code: "Digit2" },
        { key: "r", code: "KeyR", ctrlKey: true },
        { key: "ArrowLeft", code: "ArrowLeft", altKey: true },
        { key: "Unidentified", code: "ArrowDown" },
      ].map((init) =>
        window.dispatchEvent(new KeyboardEvent("keydown", { ...init, cancelable: true })),
      ),
    );
    assert.deepEqual(
      dispatched,
      [false, true, true, false],
      "taken: é, Down; left: Ctrl+R, Alt+Left",
    );
    const left = await page.evaluate(() => window.defaultsLeft.slice(0, 17));
    assert.deepEqual(
      left,
      presses.map(([key, kept]) => (kept ? "" : key)),
    );
    await sleep(200);
    const names = (await Stats(page)).keysDelivered.map(([name]) => name);
    assert.deepEqual(names, [
      ...presses.filter(([key]) => key !== "Shift").map(([key]) => (key === "Space" ? " " : key)),
      "é",
      "ArrowDown",
    ]);
  } finally {
    await page.close();
  }
});

test("a hidden page stops the program, which comes back without a burst of frames", async (t) => {
  const page = await Open();
  const other = await browser.newPage();
  try {
    await sleep(500);
    await other.bringToFront();
    await sleep(200);
    assert.equal(await page.evaluate(() => document.visibilityState), "hidden");
    const hidden = await Stats(page);
    await sleep(1500);
    const stillHidden = await Stats(page);
    await page.bringToFront();
    await sleep(1000);
    const back = await Stats(page);
    const whileHidden = stillHidden.framesRun - hidden.framesRun;
    const frames = back.framesRun - stillHidden.framesRun;
    t.diagnostic(`${whileHidden} frames in 1.5 s hidden, ${frames} in the second after`);
    assert.ok(whileHidden <= 1, `${whileHidden} frames while hidden`);
    assert.ok(frames >= 64 && frames <= 74, `${frames} frames in the second after coming back`);
  } finally {
    await other.close();
    await page.close();
  }
});

test("a stall is made up by three frames at most, and slow frames leave the sound whole", async (t) => {
  const page = await Open();
  try {
    await page.mouse.click(800, 400);
    await page.waitForFunction(() => window.zem.stats().audio.state === "running", {
      timeout: 5000,
    });
    await sleep(1000);
    // Twenty slow frames of 30 ms, a few frames apart: the sound's queue carries them.
    const before = await Stats(page);
    await page.evaluate(async () => {
      for (let i = 0; i < 20; i++) {
        const start = performance.now();
        while (performance.now() - start < 30) {}
        await new Promise((resolve) => setTimeout(resolve, 60));
      }
    });
    const afterSlow = await Stats(page);
    assert.equal(
      afterSlow.audio.underruns - before.audio.underruns,
      0,
      "underruns during slow frames",
    );
    // Half a second with the page blocked: the program does not race to make it up.
    await page.evaluate(() => {
      const start = performance.now();
      while (performance.now() - start < 500) {}
    });
    await sleep(1000);
    const end = await Stats(page);
    const seconds = (end.now - afterSlow.now) / 1000;
    const frames = end.framesRun - afterSlow.framesRun;
    const unblocked = (seconds - 0.5) * FRAME_HZ;
    t.diagnostic(
      `${frames} frames in ${seconds.toFixed(2)} s with 0.5 s blocked (${unblocked.toFixed(1)} for the time unblocked)`,
    );
    assert.ok(
      frames >= unblocked - 3 && frames <= unblocked + 3 + 2,
      `${frames} frames in ${seconds.toFixed(2)} s with 0.5 s blocked`,
    );
    assert.equal(end.clockSkips - afterSlow.clockSkips, 1, "the clock skipped the stall once");
  } finally {
    await page.close();
  }
});

test("sound starts with the first click, as the page says, and plays without underruns", async (t) => {
  const page = await browser.newPage();
  // Looked at without a gesture: puppeteer's own evaluate counts as one.
  const session = await page.createCDPSession();
  const Look = async () =>
    JSON.parse(
      (
        await session.send("Runtime.evaluate", {
          expression: "JSON.stringify(window.zem ? window.zem.stats() : null)",
          returnByValue: true,
          userGesture: false,
        })
      ).result.value,
    );
  try {
    await page.goto(`${server.url}index.html?clock=${CLOCK}`);
    let waiting = null;
    for (let i = 0; i < 50 && !(waiting && waiting.framesRun > 70); i++) {
      await sleep(100);
      waiting = await Look();
    }
    assert.ok(waiting && waiting.framesRun > 70, "the program did not run");
    assert.equal(waiting.audio.state, "waiting");
    assert.equal(waiting.notice, "PRESS A KEY OR CLiCK FOR SOUND");
    await page.mouse.click(800, 400);
    await page.waitForFunction(() => window.zem.stats().audio.state === "running", {
      timeout: 5000,
    });
    const start = await Stats(page);
    assert.equal(start.notice, "");
    assert.equal(start.audio.kind, "worklet");
    await sleep(5000);
    const end = await Stats(page);
    const played =
      (end.audio.samplesPlayed - start.audio.samplesPlayed) / ((end.now - start.now) / 1000);
    t.diagnostic(
      `${played.toFixed(0)} samples a second, latency ${end.audio.latencyMs.toFixed(1)} ms, ` +
        `${end.audio.underruns} underruns`,
    );
    assert.equal(end.audio.underruns, 0, "underruns");
    assert.equal(end.audio.overflows, 0, "overflows");
    assert.ok(
      Math.abs(played - OPL_RATE_HZ) < 0.02 * OPL_RATE_HZ,
      `${played.toFixed(0)} samples a second`,
    );
    assert.ok(end.audio.latencyMs < 100, `latency ${end.audio.latencyMs.toFixed(1)} ms`);
  } finally {
    await session.detach();
    await page.close();
  }
});

test("the sound the page plays is the native WAV file's song, sample for sample", async () => {
  const page = await Open({ start: { clock: CLOCK, captureAudio: true } });
  try {
    await sleep(2000);
    await page.mouse.click(800, 400);
    await page.waitForFunction(() => window.zem.stats().audio.state === "running", {
      timeout: 5000,
    });
    await sleep(3000);
    const bytes = Buffer.from(
      await page.evaluate(() => window.zem.capturedAudioAsBase64()),
      "base64",
    );
    const ours = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
    const native = WavSamples(
      RunNative(join(SOURCE_DIR, "tests", "golden", "history.txt"), { clock: CLOCK, wav: true })
        .wav,
    );
    const ourStart = ours.findIndex((s) => s !== 0);
    const nativeStart = native.findIndex((s) => s !== 0);
    assert.ok(ourStart > 0 && nativeStart > 0, "the song starts after the opening's silence");
    // The song starts at the same machine time, heard the page's latency later.
    assert.equal(ourStart - nativeStart, PAGE_SOUND_LATENCY_SAMPLES, "where the song starts");
    const length = Math.min(ours.length - ourStart, native.length - nativeStart);
    assert.ok(length > 3 * OPL_RATE_HZ, `only ${length} samples of the song to compare`);
    for (let i = 0; i < length; i++) {
      if (ours[ourStart + i] !== native[nativeStart + i])
        assert.fail(`the song differs at its sample ${i}`);
    }
  } finally {
    await page.close();
  }
});

// Role 1 of the application form, "Vortex" in the Handle field, and F10.
async function TypeAndSave(page) {
  await WaitForMenu(page);
  await Press(page, "ArrowDown", 3);
  await Press(page, "Enter");
  await sleep(1300);
  await Press(page, "Enter");
  await sleep(1600);
  await page.keyboard.type("Vortex", { delay: 60 });
  await Press(page, "F10");
  await page.waitForFunction(() => window.zem.stats().saves.length === 1, { timeout: 5000 });
}

// The script that presses the keys the page took at the frames it took them.
function ScriptOfKeys(keysDelivered, endFrames) {
  const names = { ArrowDown: "down", ArrowUp: "up", Enter: "enter", F10: "f10", " ": "space" };
  const lines = [];
  let last = 0;
  for (const [name, frame] of keysDelivered) {
    lines.push(`wait ${frame - last}`, `key ${names[name] || name}`);
    last = frame;
  }
  lines.push(`wait ${endFrames}`);
  return lines.join("\n") + "\n";
}

// The page of many files served, and the page in one file opened as a file, which plays its sound
// through the same worklet.
const PAGES = [
  ["served", () => null],
  ["zem.html as a file", () => pathToFileURL(join(PAGE_DIR, "zem.html")).href],
];

for (const [which, url] of PAGES) {
  test(`${which}: F10 offers zem.apl as a download, the native file byte for byte, and says no more`, async () => {
    const downloads = await CatchDownloads(browser);
    const page = await Open({ url: url(), soundFirst: true });
    try {
      assert.equal((await Stats(page)).audio.kind, "worklet");
      await TypeAndSave(page);
      const stats = await Stats(page);
      assert.deepEqual(stats.saves, [
        { name: "zem.apl", length: stats.saves[0].length, result: 2 },
      ]);
      const box = await Dump(page);
      assert.match(box.row(11), /\.\.\.OFFERED\.\.\./, "the box's first line");
      assert.match(box.row(12), /AS A DOWNLOAD/, "the box's second line");
      const file = join(downloads.dir, "zem.apl");
      for (let i = 0; i < 50 && !existsSync(file); i++) await sleep(100);
      assert.ok(existsSync(file), "no zem.apl was downloaded");
      const script = join(downloads.dir, "keys.txt");
      writeFileSync(script, ScriptOfKeys(stats.keysDelivered, 400));
      const nativeAt = (clock) => RunNative(script, { clock }).files["zem.apl"];
      assert.ok(
        SameAsNativeApl(readFileSync(file), stats.clockSkippedMs, CLOCK, nativeAt),
        "the download differs from the native zem.apl",
      );
    } finally {
      await page.close();
      await downloads.done();
    }
  });
}

test("a save the browser refuses is said in the box, and the form keeps its answers", async () => {
  const downloads = await CatchDownloads(browser);
  // Headless chromium has the file picker and refuses it.
  const page = await Open({ query: "?save=picker" });
  try {
    await TypeAndSave(page);
    assert.equal((await Stats(page)).saves[0].result, 0);
    const box = await Dump(page);
    assert.match(box.row(11), /\.\.\.NOT SAVED\.\.\./, "the box's first line");
    assert.match(box.row(12), /THE BROWSER REFUSED iT/, "the box's second line");
    await sleep(2300);
    const form = await Dump(page);
    assert.equal(form.row(9).substr(3, 36), `Handle: [Vortex${".".repeat(20)}]`);
    assert.equal(form.cursor, "cursor 19 9 shown");
    assert.deepEqual(readdirSync(downloads.dir), [], "nothing was downloaded");
  } finally {
    await page.close();
    await downloads.done();
  }
});

// The canvas's pixels, 0xRRGGBB, as the page drew them.
async function CanvasPixels(page) {
  const data = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    return Array.from(canvas.getContext("2d").getImageData(0, 0, 720, 400).data);
  });
  return (x, y) => {
    const i = 4 * (y * 720 + x);
    return (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
  };
}

test("Esc leaves the two closing lines on the screen, and a key starts the program again", async () => {
  const page = await Open();
  try {
    await WaitForMenu(page);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.zem.stats().ended, { timeout: 10000 });
    await sleep(300);
    const ended = await Stats(page);
    assert.equal(ended.notice, "PRESS A KEY OR CLiCK TO START AGAiN");
    assert.ok(
      page
        .log()
        .includes(
          "Thank you for using the ZEM application.\nconsole.log: Keep the scene alive in 1997",
        ),
      "the closing lines on the console",
    );
    // On black, faded in whole: line 1 white and 40 characters, line 2 yellow and 28.
    const pixel = await CanvasPixels(page);
    const ink = (top, left, right) => {
      const colours = new Set();
      for (let y = top; y < top + 16; y++)
        for (let x = left; x < right; x++) colours.add(pixel(x, y));
      return [...colours].sort();
    };
    assert.deepEqual(ink(0, 0, 40 * 9), [0x000000, 0xffffff], "the first closing line");
    assert.deepEqual(ink(0, 40 * 9, 720), [0x000000], "right of the first line");
    assert.deepEqual(ink(16, 0, 28 * 9), [0x000000, 0xffff55], "the second closing line");
    assert.deepEqual(ink(16, 28 * 9, 720), [0x000000], "right of the second line");
    for (let top = 48; top < 400; top += 16)
      assert.deepEqual(ink(top, 0, 720), [0x000000], `text row ${top / 16 + 1}`);
    await sleep(300);
    assert.equal((await Stats(page)).framesRun, ended.framesRun, "an ended program runs no frames");

    await page.keyboard.press("Enter");
    await page.waitForFunction(
      () => !window.zem.stats().ended && window.zem.stats().framesRun > 5,
      { timeout: 5000 },
    );
    await WaitForMenu(page);
    const again = await Stats(page);
    assert.equal(again.notice, "");
    assert.deepEqual(again.keysDelivered, [], "the key that started it again is not the program's");
  } finally {
    await page.close();
  }
});

test("the page says the native program's version line, at the end of its bar and to tests", async () => {
  const native = execFileSync(NATIVE_ZEM, ["--version"], { encoding: "utf8" }).trim();
  const page = await browser.newPage();
  try {
    await page.goto(`${server.url}index.html?start=no`);
    await page.waitForFunction(() => window.zem !== undefined, { timeout: 10000 });
    const shown = await page.evaluate(() => ({
      version: window.zem.version,
      bar: document.getElementById("bar").lastElementChild.textContent,
    }));
    assert.deepEqual(shown, { version: native, bar: native });
  } finally {
    await page.close();
  }
});

test("the picture takes a whole scale that fills most of the stage, else the largest fit of whole cells; FIT and 4:3 on request", async () => {
  const page = await Open({ viewport: { width: 1000, height: 700, deviceScaleFactor: 2 } });
  try {
    // The canvas's box in device pixels, once it has settled (a resize is laid out a frame later).
    const Box = async (expected) => {
      let box;
      for (let i = 0; i < 40; i++) {
        box = await page.evaluate(() => {
          const r = document.getElementById("screen").getBoundingClientRect();
          return [r.x, r.y, r.width, r.height].map((v) => v * devicePixelRatio);
        });
        if (JSON.stringify(box) === JSON.stringify(expected)) break;
        await sleep(50);
      }
      return box;
    };
    assert.equal(
      await page.$eval("#screen", (e) => getComputedStyle(e).imageRendering),
      "pixelated",
    );
    const fitOn = () => page.$eval("#fit", (e) => e.getAttribute("aria-pressed"));
    // The stage is the window less the 28 pixels of the line under it.
    const cases = [
      // what is done, the picture's box then: x, y, width, height (device pixels)
      [
        "2000x1344 device pixels: scale 2 would fill 72%, so cells of 25x44 fill the width",
        null,
        [0, 122, 2000, 1100],
      ],
      [
        "a large window, where scale 3 fills 94%: scale 3, centred",
        () => page.setViewport({ width: 2300, height: 1300 }),
        [70, 36, 2160, 1200],
      ],
      [
        "full screen: the bar under the picture is gone",
        () => page.click("#fullscreen"),
        [70, 50, 2160, 1200],
      ],
      [
        "out of full screen, 1200x772: scale 1 would fill 60%: cells of 15x27",
        async () => {
          await page.keyboard.down("Alt");
          await page.keyboard.press("Enter");
          await page.keyboard.up("Alt");
          await page.waitForFunction(() => !document.fullscreenElement);
          await page.setViewport({ width: 1200, height: 800 });
        },
        [0, 48, 1200, 675],
      ],
      ["FIT off: the whole scale 1", () => page.click("#fit"), [240, 186, 720, 400]],
      ["4:3 at scale 1: 720x540", () => page.click("#aspect"), [240, 116, 720, 540]],
      [
        "FIT on in 4:3: as tall as the stage, cells of 13x30",
        () => page.click("#fit"),
        [80, 11, 1040, 750],
      ],
      [
        "4:3 off, a window smaller than the picture: fitted down to cells of 6x10",
        async () => {
          await page.click("#aspect");
          await page.setViewport({ width: 700, height: 300 });
        },
        [110, 11, 480, 250],
      ],
    ];
    const pressed = [];
    for (const [name, action, expected] of cases) {
      if (action) await action();
      assert.deepEqual(await Box(expected), expected, name);
      pressed.push(await fitOn());
    }
    assert.deepEqual(pressed, ["true", "false", "false", "true", "false", "false", "true", "true"]);
    assert.deepEqual(
      (await Stats(page)).keysDelivered,
      [],
      "Alt+Enter is not a key for the program",
    );
  } finally {
    await page.close();
  }
});

// The picture's box on the page, in CSS pixels.
function ScreenBox(page) {
  return page.evaluate(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
}

// The frame the page shows on the pulsing menu, from the native build.
function MenuFrame(dir) {
  writeFileSync(join(dir, "menu.txt"), "wait 140\nscreenshot menu.png\n");
  return ReadPng(RunNative(join(dir, "menu.txt"), { clock: CLOCK }).files["menu.png"]);
}

test("fitted, the picture is the frame nearest-neighbour, in text cells of whole device pixels", async () => {
  const page = await Open({ viewport: { width: 1280, height: 800, deviceScaleFactor: 1 } });
  const dir = mkdtempSync(join(tmpdir(), "zem-fit-"));
  try {
    await WaitForMenu(page);
    const box = await ScreenBox(page);
    // 1280x772: cells of 16x28.
    assert.deepEqual(box, { x: 0, y: 36, width: 1280, height: 700 });
    const shot = ReadPng(await page.screenshot({ clip: box }));
    const frame = MenuFrame(dir);
    // The frame's pixels under a screen pixel's centre: one, or two where it falls on their edge,
    // which the browser may round either way. A blend of colours is neither.
    const Under = (at, scale) => {
      const u = (at + 0.5) * scale;
      return [...new Set([Math.floor(u - 1e-9), Math.floor(u + 1e-9)])];
    };
    for (let y = 0; y < 700; y++) {
      const rows = Under(y, 400 / 700);
      if (rows.some((r) => r >= 112 && r < 128)) continue; // the bar's text row pulses
      for (let x = 0; x < 1280; x++) {
        const columns = Under(x, 720 / 1280);
        const under = rows.flatMap((r) => columns.map((c) => frame.pixel(c, r)));
        if (!under.includes(shot.pixel(x, y)))
          assert.fail(`the screen at ${x},${y} is none of the frame's pixels ${columns} x ${rows}`);
      }
    }
  } finally {
    await page.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the screen shows the program's frame at twice its size, pixel for pixel", async () => {
  const page = await Open();
  const dir = mkdtempSync(join(tmpdir(), "zem-menu-"));
  try {
    await WaitForMenu(page);
    const box = await ScreenBox(page);
    // 1600x1000 less the bar under the picture: scale 2, centred.
    assert.deepEqual(box, { x: 80, y: 86, width: 1440, height: 800 });
    const canvas = await CanvasPixels(page);
    const shot = ReadPng(await page.screenshot({ clip: box }));
    const frame = MenuFrame(dir);
    // Everything but the bar's text row, whose colour pulses from frame to frame.
    for (let y = 0; y < 400; y += 1) {
      if (y >= 112 && y < 128) continue;
      for (let x = 0; x < 720; x += 1) {
        if (canvas(x, y) !== frame.pixel(x, y))
          assert.fail(`the canvas at ${x},${y} is not the program's frame`);
        for (const [dx, dy] of [
          [0, 0],
          [1, 0],
          [0, 1],
          [1, 1],
        ]) {
          if (shot.pixel(2 * x + dx, 2 * y + dy) !== frame.pixel(x, y)) {
            assert.fail(
              `the screen at ${2 * x + dx},${2 * y + dy} is not the frame's pixel ${x},${y}`,
            );
          }
        }
      }
    }
  } finally {
    await page.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a server that does not say application/wasm still gets the program running", async () => {
  const page = await browser.newPage();
  const log = WatchPage(page);
  const wasm = readFileSync(join(PAGE_DIR, "zem.wasm"));
  try {
    await page.setRequestInterception(true);
    page.on("request", (request) =>
      request.url().endsWith("/zem.wasm")
        ? request.respond({ status: 200, contentType: "application/octet-stream", body: wasm })
        : request.continue(),
    );
    await page.goto(`${server.url}index.html`);
    await page.waitForFunction(() => window.zem && window.zem.stats().framesRun > 10, {
      timeout: 10000,
    });
    assert.deepEqual(
      log.filter((line) => line.startsWith("page error")),
      [],
    );
  } finally {
    await page.close();
  }
});
