#!/usr/bin/env node
// How soon the web page shows the program's first picture: a fresh headless chromium (1600x1000,
// as the js-dos comparison runs pages) opens build-web/index.html, and the time from navigation
// start to the first screencast frame with anything lit in the picture is taken, RUNS times.
// The page's own figure (when its first frame went into the canvas) is given beside it.
//
//   node bench/web_first_frame.mjs [RUNS]      after make web, with build-web-test's puppeteer-core
import { LaunchBrowser, PAGE_DIR, StartServer } from "../tests/web/browser.mjs";
import { ReadPng } from "../tests/web/png.mjs";

const runs = Number(process.argv[2] || 5);
const server = await StartServer(PAGE_DIR);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const screencast = [];
const inPage = [];
for (let run = 0; run < runs; run++) {
  const { browser, close } = await LaunchBrowser();
  try {
    const page = await browser.newPage();
    const session = await page.createCDPSession();
    const frames = [];
    session.on("Page.screencastFrame", (event) => {
      frames.push({ at: event.metadata.timestamp * 1000, data: event.data });
      session.send("Page.screencastFrameAck", { sessionId: event.sessionId }).catch(() => {});
    });
    await session.send("Page.startScreencast", { format: "png", everyNthFrame: 1 });
    await page.goto(`${server.url}index.html`);
    await page.waitForFunction(() => window.zem && window.zem.stats().framesRun > 20);
    await session.send("Page.stopScreencast");
    const { origin, firstDrawMs } = await page.evaluate(() => ({
      origin: performance.timeOrigin,
      firstDrawMs: window.zem.stats().firstDrawMs,
    }));
    // The first picture is the DOS prompt the program starts from: light text at the top left of
    // the canvas (at 80,86 and twice its size here), on the page's black.
    const lit = frames.find(({ at, data }) => {
      if (at < origin) return false;
      const png = ReadPng(Buffer.from(data, "base64"));
      const scale = png.width / 1600;
      if (png.pixel(2, 2) !== 0) return false;
      for (let y = 86; y < 86 + 32; y++) {
        for (let x = 80; x < 80 + 180; x++) {
          if ((png.pixel(Math.floor(x * scale), Math.floor(y * scale)) & 0xff) > 0x80) return true;
        }
      }
      return false;
    });
    if (!lit) throw new Error("no screencast frame showed the picture");
    screencast.push(lit.at - origin);
    inPage.push(firstDrawMs);
  } finally {
    await close();
  }
}
await server.close();
const shown = (values) => values.map((v) => v.toFixed(0)).join(", ");
console.log(`first picture on the screen (screencast): median ${median(screencast).toFixed(0)} ms (${shown(screencast)})`);
console.log(`first picture in the canvas (the page's clock): median ${median(inPage).toFixed(0)} ms (${shown(inPage)})`);
