// Drives the web page in Debian's chromium, headless, through puppeteer-core: a static server on
// 127.0.0.1 for the page's folder, a browser with a fresh profile, and scripts run in the page's
// virtual time with their outputs brought back as bytes.
//
// puppeteer-core is taken from ZEM_NODE_MODULES (make test installs it into
// build-web-test/node_modules); the browser is CHROMIUM, /usr/bin/chromium by default.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const SOURCE_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const PAGE_DIR = process.env.ZEM_PAGE_DIR || join(SOURCE_DIR, "build-web");
const NODE_MODULES = resolve(
  process.env.ZEM_NODE_MODULES || join(SOURCE_DIR, "build-web-test", "node_modules"),
);

async function LoadPuppeteer() {
  let path;
  try {
    path = createRequire(join(NODE_MODULES, "noop.js")).resolve("puppeteer-core");
  } catch {
    throw new Error(`no puppeteer-core in ${NODE_MODULES} (make test installs it)`);
  }
  return (await import(pathToFileURL(path).href)).default;
}
const puppeteer = await LoadPuppeteer();

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".txt": "text/plain; charset=utf-8",
  ".mp4": "video/mp4",
  ".webm": "video/webm",
};

// Serves dir, and the files in extra ({"/path": string or Buffer}) from memory in their place; a
// path given as null is not found. Resolves to {url, close}.
export function StartServer(dir, extra = {}) {
  const root = resolve(dir);
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    if (Object.hasOwn(extra, path) && extra[path] !== null) {
      response.writeHead(200, {
        "Content-Type": CONTENT_TYPES[extname(path)] || "text/plain; charset=utf-8",
        "Cache-Control": "no-store",
      });
      response.end(extra[path]);
      return;
    }
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (
      Object.hasOwn(extra, path) ||
      !(file === root || file.startsWith(root + sep)) ||
      !existsSync(file) ||
      !statSync(file).isFile()
    ) {
      response.writeHead(404, { "Content-Type": "text/plain" });
      response.end("not found");
      return;
    }
    const body = readFileSync(file);
    const headers = {
      "Content-Type": CONTENT_TYPES[extname(file)] || "application/octet-stream",
      "Cache-Control": "no-store",
      "Accept-Ranges": "bytes",
    };
    // A browser reads a video's index where it lies, at the end as often as not, by a range.
    const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range || "");
    if (range && Number(range[1]) < body.length) {
      const start = Number(range[1]);
      const end = Math.min(range[2] ? Number(range[2]) : body.length - 1, body.length - 1);
      headers["Content-Range"] = `bytes ${start}-${end}/${body.length}`;
      response.writeHead(206, headers);
      response.end(body.subarray(start, end + 1));
      return;
    }
    response.writeHead(200, headers);
    response.end(body);
  });
  return new Promise((resolvePromise, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolvePromise({
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

export function ChromiumPath() {
  const path = process.env.CHROMIUM || "/usr/bin/chromium";
  if (!existsSync(path))
    throw new Error(`no browser at ${path}: apt-get install chromium (or set CHROMIUM)`);
  return path;
}

// A headless chromium with a profile of its own, removed again by close().
export async function LaunchBrowser({ args = [], width = 1600, height = 1000 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "zem-chromium-"));
  const flags = [
    "--headless=new",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    // A test's page in the background (another tab in front) must keep its timers at full speed,
    // as a window the user looks at beside another does.
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    // As a browser on the desktop has it: no sound before the user's first key or click.
    "--autoplay-policy=document-user-activation-required",
    `--user-data-dir=${profile}`,
    `--window-size=${width},${height}`,
    ...args,
  ];
  // Chromium's sandbox needs user namespaces that root does not get here.
  if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: ChromiumPath(),
      headless: true, // the flags above choose the new headless mode
      args: flags,
      ignoreDefaultArgs: ["--headless", "--user-data-dir"],
      defaultViewport: { width, height, deviceScaleFactor: 1 },
    });
  } catch (error) {
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  const close = async () => {
    await browser.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, profile, close };
}

// The browser's downloads go into a folder of their own, {dir}, until done() puts them back and
// removes it.
export async function CatchDownloads(browser) {
  const dir = mkdtempSync(join(tmpdir(), "zem-downloads-"));
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
  const done = async () => {
    await session.send("Browser.setDownloadBehavior", { behavior: "default" });
    await session.detach();
    rmSync(dir, { recursive: true, force: true });
  };
  return { dir, done };
}

// Collects what the page says on its console and what it throws, for the failure messages.
export function WatchPage(page) {
  const log = [];
  page.on("console", (message) => log.push(`console.${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => log.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => log.push(`request failed: ${request.url()}`));
  return log;
}

export function DecodeResult(json) {
  const outputs = {};
  for (const [name, base64] of Object.entries(json.outputs))
    outputs[name] = Buffer.from(base64, "base64");
  let audio = null;
  if (json.audio !== null) {
    const bytes = Buffer.from(json.audio, "base64");
    audio = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
  }
  return { ...json, outputs, audio };
}

// Runs a script on an open page (loaded with ?start=no) in virtual time and returns
// {status, message, frames, outputs: {name: Buffer}, saves, frameHashes, audio: Int16Array|null}.
// options: captureAudio, frameHashes, clock, adapter.
export async function RunScriptOn(page, script, options = {}, timeoutMs = 180000) {
  const json = await page.evaluate(
    (text, runOptions, ms) =>
      Promise.race([
        window.zem.runScriptAsJson(text, runOptions),
        new Promise((resolveTimeout) => setTimeout(() => resolveTimeout(null), ms)),
      ]),
    script,
    options,
    timeoutMs,
  );
  if (json === null) throw new Error(`the script did not end within ${timeoutMs / 1000} s`);
  return DecodeResult(json);
}

// A page of dir, loaded and waiting for window.zem; query as the address takes it.
export async function OpenPage(browser, url, query = "?start=no") {
  const page = await browser.newPage();
  const log = WatchPage(page);
  page.log = () => log.join("\n");
  await page.goto(`${url}index.html${query}`, { waitUntil: "load" });
  await page.waitForFunction(() => window.zem !== undefined, { timeout: 30000 });
  return page;
}

// Whether the page's folder has what a page needs, to fail with one clear line when it has not.
export function CheckPageDir(dir) {
  for (const name of [
    "index.html",
    "zem_web.js",
    "zem_audio_worklet.js",
    "zem.js",
    "zem.wasm",
    "zem.html",
  ]) {
    if (!existsSync(join(dir, name))) return `${join(dir, name)} is missing (make web builds it)`;
  }
  return null;
}
