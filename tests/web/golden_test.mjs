// The page against the golden record: every tour of tests/golden run in the browser's virtual time
// shows the same frames (the hash of each frame), ends the same way, writes the same application
// files and dumps byte for byte, and takes the screenshots of the record, pixel for pixel; a run's
// sound is the native WAV file's, sample for sample.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import {
  CheckPageDir,
  DecodeResult,
  LaunchBrowser,
  OpenPage,
  PAGE_DIR,
  RunScriptOn,
  StartServer,
  WatchPage,
} from "./browser.mjs";
import { GOLDEN_DIR, PixelHash, ReadRecord, Tours } from "./golden_record.mjs";
import { CheckNative, Fnv1a, RunNative, WavSamples } from "./native.mjs";
import { ReadPng } from "./png.mjs";

const CLOCK = "1997-07-15T21:00:00"; // the record's
const TOURS = Tours();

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

assert.ok(TOURS.length >= 11, `only ${TOURS.length} tours in ${GOLDEN_DIR}`);

// Runs a tour on an open page and holds it to the record: its end, every frame, its files.
async function CheckTour(on, tour) {
  const record = ReadRecord(tour);
  const script = readFileSync(join(GOLDEN_DIR, `${tour}.txt`), "utf8");
  const result = await RunScriptOn(on, script, { frameHashes: true, clock: CLOCK });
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
  for (const name of recordFiles) {
    // The page writes its own PNG; the pixels are what must be the same.
    const hash = name.endsWith(".png")
      ? PixelHash(ReadPng(result.outputs[name]))
      : Fnv1a(result.outputs[name]);
    assert.equal(hash, record.values[`file:${name}`], `${tour}: ${name} differs from the record`);
  }
  return result;
}

for (const tour of TOURS) {
  test(`${tour}: the record's frames, end and files`, () => CheckTour(page, tour));
}

test("zem.html opened as a file runs a tour frame for frame and saves zem.apl byte for byte", async () => {
  const single = await browser.newPage();
  const log = WatchPage(single);
  try {
    await single.goto(`${pathToFileURL(join(PAGE_DIR, "zem.html")).href}?start=no`);
    await single.waitForFunction(() => window.zem !== undefined, { timeout: 30000 });
    const result = await CheckTour(single, "application_role1");
    assert.ok(result.outputs["zem.apl"], "no zem.apl");
    assert.deepEqual(
      log.filter((line) => /error|failed/i.test(line)),
      [],
      "what the page said",
    );
  } finally {
    await single.close();
  }
});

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
