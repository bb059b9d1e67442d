// The page against the golden record: every tour of tests/golden run in the browser's virtual time
// shows the same frames (the hash of each frame's dump), ends the same way, writes the same
// application files and dumps byte for byte, and takes screenshots pixel for pixel the same as the
// native headless run's PNGs; a run's sound is the native WAV file's, sample for sample.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  CheckPageDir,
  DecodeResult,
  LaunchBrowser,
  OpenPage,
  PAGE_DIR,
  RunScriptOn,
  SOURCE_DIR,
  StartServer,
} from "./browser.mjs";
import { CheckNative, Fnv1a, RunNative, WavSamples } from "./native.mjs";
import { ReadPng } from "./png.mjs";

const GOLDEN_DIR = join(SOURCE_DIR, "tests", "golden");
const CLOCK = "1997-07-15T21:00:00"; // the record's
const TOURS = readdirSync(GOLDEN_DIR)
  .filter((name) => name.endsWith(".txt"))
  .map((name) => name.slice(0, -4));

let server;
let browser;
let closeBrowser;
let page;

before(async () => {
  const missing = CheckPageDir(PAGE_DIR) || CheckNative();
  if (missing) throw new Error(missing);
  server = await StartServer(PAGE_DIR);
  ({ browser, close: closeBrowser } = await LaunchBrowser());
  page = await OpenPage(browser, server.url);
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (server) await server.close();
});

// A record: named values (frames, status, file:NAME hashes), then one hash per frame.
function ReadRecord(name) {
  const values = {};
  const frames = [];
  for (const line of readFileSync(join(GOLDEN_DIR, `${name}.golden`), "utf8").split("\n")) {
    if (line === "") continue;
    const space = line.indexOf(" ");
    if (space < 0) frames.push(line);
    else values[line.slice(0, space)] = line.slice(space + 1);
  }
  return { values, frames };
}

// The first pixel (x, y) where two PNGs differ, or null.
function FirstDifference(a, b) {
  for (let y = 0; y < 400; y++) {
    for (let x = 0; x < 720; x++) if (a.pixel(x, y) !== b.pixel(x, y)) return { x, y };
  }
  return null;
}

assert.ok(TOURS.length >= 11, `only ${TOURS.length} tours in ${GOLDEN_DIR}`);

for (const tour of TOURS) {
  test(`${tour}: the record's frames, end and files`, async () => {
    const record = ReadRecord(tour);
    const script = readFileSync(join(GOLDEN_DIR, `${tour}.txt`), "utf8");
    const result = await RunScriptOn(page, script, { frameHashes: true, clock: CLOCK });
    const status = result.status === 0 ? "0" : `${result.status} ${result.message}`;
    assert.equal(status, record.values.status, `${tour}: how the run ended`);
    assert.equal(String(result.frames), record.values.frames, `${tour}: frames run`);
    const frames = Math.min(result.frameHashes.length, record.frames.length);
    for (let f = 0; f < frames; f++) {
      if (result.frameHashes[f] !== record.frames[f])
        assert.fail(`${tour}: frame ${f + 1} differs from the record`);
    }
    assert.equal(result.frameHashes.length, record.frames.length, `${tour}: frames hashed`);

    const recordFiles = Object.keys(record.values)
      .filter((k) => k.startsWith("file:"))
      .map((k) => k.slice(5));
    assert.deepEqual(
      Object.keys(result.outputs).sort(),
      recordFiles.sort(),
      `${tour}: the files written`,
    );
    const native = recordFiles.some((n) => n.endsWith(".png"))
      ? RunNative(join(GOLDEN_DIR, `${tour}.txt`), { clock: CLOCK })
      : null;
    for (const name of recordFiles) {
      if (!name.endsWith(".png")) {
        assert.equal(
          Fnv1a(result.outputs[name]),
          record.values[`file:${name}`],
          `${tour}: ${name} differs from the record`,
        );
        continue;
      }
      // The page writes its own PNG; the pixels are what must be the same.
      assert.equal(
        Fnv1a(native.files[name]),
        record.values[`file:${name}`],
        `${tour}: the native ${name} is not the record's`,
      );
      const ours = ReadPng(result.outputs[name]);
      assert.deepEqual([ours.width, ours.height], [720, 400], `${tour}: ${name} size`);
      const at = FirstDifference(ours, ReadPng(native.files[name]));
      assert.equal(
        at,
        null,
        `${tour}: ${name} differs from the native screenshot at ${JSON.stringify(at)}`,
      );
    }
  });
}

test("the sound of a run is the native WAV file's, sample for sample", async () => {
  const scriptPath = join(GOLDEN_DIR, "history.txt");
  const result = await RunScriptOn(page, readFileSync(scriptPath, "utf8"), {
    captureAudio: true,
    clock: CLOCK,
  });
  assert.equal(result.status, 0, result.message);
  const native = WavSamples(RunNative(scriptPath, { clock: CLOCK, wav: true }).wav);
  assert.ok(native.length > 400000, `the native run made only ${native.length} samples`);
  assert.equal(result.audio.length, native.length, "samples made");
  const at = native.findIndex((sample, i) => sample !== result.audio[i]);
  assert.equal(at, -1, `the page's sound differs from the native WAV at sample ${at}`);
  assert.ok(
    native.some((s) => Math.abs(s) > 1000),
    "the song is not silent",
  );
});

test("a script in the page's address runs the same tour, with the options the address gives", async () => {
  const tour = "greetings";
  const record = ReadRecord(tour);
  const scriptServer = await StartServer(PAGE_DIR, {
    "/tours/greetings.txt": readFileSync(join(GOLDEN_DIR, `${tour}.txt`), "utf8"),
  });
  const addressed = await browser.newPage();
  try {
    await addressed.goto(
      `${scriptServer.url}index.html?script=/tours/greetings.txt&frame_hashes=1&clock=${CLOCK}`,
    );
    await addressed.waitForFunction(() => window.zem && window.zem.done, { timeout: 10000 });
    const result = DecodeResult(
      await addressed.evaluate(() => window.zem.done.then(() => window.zem.lastResultAsJson())),
    );
    assert.equal(result.status, 0, result.message);
    const differs = record.frames.findIndex((hash, f) => result.frameHashes[f] !== hash);
    assert.equal(differs, -1, `${tour}: frame ${differs + 1} differs from the record`);
    assert.equal(result.frameHashes.length, record.frames.length, `${tour}: frames hashed`);
    assert.deepEqual(Object.keys(result.outputs), ["greetings.png"]);
  } finally {
    await addressed.close();
    await scriptServer.close();
  }
});
