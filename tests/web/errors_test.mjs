// What goes wrong on the page is said in one line under the picture: an address the page does not
// take, a script that cannot be had or has a bad line (in the native program's words, the line
// number and all), a file of the page that is missing or broken, a page that must be served; and
// a running script stops on a click or on Esc held, with a line saying so, in full screen too.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import { CheckPageDir, LaunchBrowser, PAGE_DIR, StartServer, WatchPage } from "./browser.mjs";
import { CheckNative, NATIVE_ZEM } from "./native.mjs";

const USAGE =
  "valid options: clock=YYYY-MM-DDTHH:MM:SS, adapter=vga|vga-mono|mcga|ega|ega-mono|cga|mda, " +
  "aspect=4:3, save=picker|download, sound=at_once, audio_ms=30..250, script=URL, " +
  "capture_audio=1 (script), frame_hashes=1 (script), start=no";

// Scripts the page is given, served beside it.
const SCRIPTS = {
  "bad_key.txt": "wait 10\nkey nosuchkey\n",
  "negative.txt": "# a wait back in time\nwait -3\n",
  "nul.txt": "wait 1\nke\0y esc\n",
  "control.txt": "wait 1\nkey \x1b[2J\x07\n",
  "big.txt": "wait 1\n".repeat((10 * 1024 * 1024) / 7),
  "short.txt": "wait 200\n",
  "forever.txt": "wait 2000000000\n",
};

let server;
let browser;
let closeBrowser;
let scriptDir;

before(async () => {
  const missing = CheckPageDir(PAGE_DIR) || CheckNative();
  if (missing) throw new Error(missing);
  const extra = {};
  for (const [name, text] of Object.entries(SCRIPTS)) extra[`/${name}`] = text;
  server = await StartServer(PAGE_DIR, extra);
  ({ browser, close: closeBrowser } = await LaunchBrowser());
  scriptDir = mkdtempSync(join(tmpdir(), "zem-scripts-"));
  for (const [name, text] of Object.entries(SCRIPTS)) writeFileSync(join(scriptDir, name), text);
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (server) await server.close();
  if (scriptDir) rmSync(scriptDir, { recursive: true, force: true });
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the native program says of the script on its standard error, less its "zem: ".
function NativeSays(name) {
  try {
    execFileSync(NATIVE_ZEM, ["--frontend=headless", `--script=${name}`], {
      cwd: scriptDir,
      stdio: ["ignore", "ignore", "pipe"],
    });
  } catch (error) {
    return String(error.stderr)
      .trim()
      .replace(/^zem: /, "");
  }
  throw new Error(`the native program ran ${name}`);
}

// The line under the picture once the page has settled on one that is neither the sound's nor a
// running script's.
async function NoticeOf(url, timeoutMs = 15000) {
  const page = await browser.newPage();
  const log = WatchPage(page);
  try {
    await page.goto(url);
    const notice = await page
      .waitForFunction(
        () => {
          const n = document.getElementById("notice");
          return !n.hidden && !/FOR SOUND$|TO STOP iT$/.test(n.textContent) && n.textContent;
        },
        { timeout: timeoutMs },
      )
      .then((handle) => handle.jsonValue())
      .catch(() => null);
    if (notice === null)
      assert.fail(`no line under the picture; the page said:\n${log.join("\n")}`);
    const framesRun = await page.evaluate(() => (window.zem ? window.zem.stats().framesRun : 0));
    return { notice, framesRun };
  } finally {
    await page.close();
  }
}

test("every bad input of the page's address shows its line, in the command line's words", async () => {
  const cases = [
    // the address's query, the line
    ["?foo=bar", `unknown option 'foo=bar'; ${USAGE}`],
    ["?scale=-1", `unknown option 'scale=-1'; ${USAGE}`],
    ["?aspect", `malformed value in 'aspect'; ${USAGE}`],
    ["?aspect=16:9", `malformed value in 'aspect=16:9'; ${USAGE}`],
    ["?save=nowhere", `malformed value in 'save=nowhere'; ${USAGE}`],
    ["?adapter=hercules", `malformed value in 'adapter=hercules'; ${USAGE}`],
    ["?clock=1997-13-45T99:00:00", `malformed value in 'clock=1997-13-45T99:00:00'; ${USAGE}`],
    ["?audio_ms=-5", `malformed value in 'audio_ms=-5'; ${USAGE}`],
    ["?audio_ms=1", `malformed value in 'audio_ms=1'; ${USAGE}`],
    ["?audio_ms=29", `malformed value in 'audio_ms=29'; ${USAGE}`],
    ["?audio_ms=251", `malformed value in 'audio_ms=251'; ${USAGE}`],
    ["?audio_ms=100000", `malformed value in 'audio_ms=100000'; ${USAGE}`],
    ["?audio_ms=50&audio_ms=50", `'audio_ms' is given twice; ${USAGE}`],
    ["?frame_hashes=1", `capture_audio and frame_hashes go with script=URL; ${USAGE}`],
    // A NUL cuts no value short, and no control byte reaches the page as one.
    [
      "?clock=1997-07-05T09:05:07%00junk",
      `malformed value in 'clock=1997-07-05T09:05:07\\x00junk'; ${USAGE}`,
    ],
    ["?x%1B%5B2J%07=%0D", `unknown option 'x\\x1b[2J\\x07=\\x0d'; ${USAGE}`],
    [`?foo=${"a".repeat(100)}`, `unknown option 'foo=${"a".repeat(56)}... (104 bytes)'; ${USAGE}`],
    ["?script=/missing.txt", "cannot read the script /missing.txt: 404 Not Found"],
    [
      "?script=http://127.0.0.1:9/x.txt",
      /^cannot read the script http:\/\/127\.0\.0\.1:9\/x\.txt: the browser could not fetch it \(.+\)$/,
    ],
    ["?script=/short.txt", "the script ended while the program waits for a key (frame 200)"],
  ];
  for (const [query, line] of cases) {
    const { notice, framesRun } = await NoticeOf(`${server.url}index.html${query}`);
    if (line instanceof RegExp) assert.match(notice, line, query);
    else assert.equal(notice, line, query);
    if (!query.includes("short")) assert.equal(framesRun, 0, `${query}: the program ran`);
  }
});

test("a script that cannot be run is said as the native program says it, with its line", async () => {
  for (const name of ["bad_key.txt", "negative.txt", "nul.txt", "control.txt", "big.txt"]) {
    const native = NativeSays(name);
    assert.ok(native.startsWith(`${name}:`) || native.startsWith("cannot read"), native);
    const { notice, framesRun } = await NoticeOf(`${server.url}index.html?script=${name}`);
    assert.equal(notice, native, name);
    assert.equal(framesRun, 0, `${name}: the program ran`);
  }
});

test("a missing or broken file of the page is named in the line", async () => {
  const wasm = readFileSync(join(PAGE_DIR, "zem.wasm"));
  const cases = [
    // the file served in its place (null: not found), the line
    ["/zem.wasm", null, /^cannot load zem\.wasm: 404 Not Found$/],
    ["/zem.wasm", wasm.subarray(0, 1000), /^cannot load zem\.wasm: it is broken \(.+\)$/],
    ["/zem.js", null, /^cannot load zem\.js: .+/],
    ["/zem.js", "export default 1 +;", /^cannot load zem\.js: .+/],
    ["/zem_web.js", null, /^cannot load zem_web\.js: .+/],
  ];
  for (const [path, body, line] of cases) {
    const broken = await StartServer(PAGE_DIR, { [path]: body });
    try {
      const { notice } = await NoticeOf(`${broken.url}index.html`);
      assert.match(notice, line, `${path} ${body === null ? "missing" : "broken"}`);
    } finally {
      await broken.close();
    }
  }
});

test("the page of many files opened as a file says that it must be served, and names zem.html", async () => {
  assert.equal(
    (await NoticeOf(pathToFileURL(join(PAGE_DIR, "index.html")).href)).notice,
    "THiS PAGE MUST BE SERVED BY A WEB SERVER; TO RUN iT FROM A FiLE, OPEN zem.html",
  );
});

// A script that would run for ever, opened by its address; resolves to the page once it runs.
async function Forever() {
  const page = await browser.newPage();
  await page.goto(`${server.url}index.html?script=/forever.txt`);
  await page.waitForFunction(() => window.zem && window.zem.stats().framesRun > 100, {
    timeout: 10000,
  });
  assert.equal(
    await page.$eval("#notice", (n) => n.textContent),
    "RUNNiNG A SCRiPT: CLiCK OR HOLD ESC TO STOP iT",
  );
  return page;
}

const Ended = (page) =>
  page
    .waitForFunction(() => window.zem.stats().ended, { timeout: 10000 })
    .then(() => page.evaluate(() => window.zem.lastResultAsJson()));

test("a running script stops on a click on the picture, and says so", async () => {
  const page = await Forever();
  try {
    await page.mouse.click(800, 400);
    const result = await Ended(page);
    assert.equal(result.status, 130);
    assert.match(result.message, /^the script was stopped by a click at frame \d+$/);
    assert.equal(await page.$eval("#notice", (n) => n.textContent), result.message);
  } finally {
    await page.close();
  }
});

test("a running script stops on Esc held, not on Esc pressed, and says so in full screen too", async () => {
  const page = await Forever();
  try {
    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.keyboard.press("Escape");
    await sleep(800);
    assert.equal(await page.evaluate(() => window.zem.stats().ended), false, "after a press");
    await page.keyboard.down("Escape");
    const result = await Ended(page);
    await page.keyboard.up("Escape");
    assert.equal(result.status, 130);
    assert.match(result.message, /^the script was stopped by Esc held at frame \d+$/);
    const shown = await page.evaluate(() => {
      const notice = document.getElementById("notice").getBoundingClientRect();
      return {
        fullscreen: document.fullscreenElement !== null,
        text: document.getElementById("notice").textContent,
        inView: notice.height > 0 && notice.bottom <= innerHeight && notice.top >= 0,
      };
    });
    assert.deepEqual(shown, { fullscreen: true, text: result.message, inView: true });
  } finally {
    await page.close();
  }
});
