#!/usr/bin/env node
// How soon a page shows its first picture: a fresh headless chromium (1600x1000, as the js-dos
// comparison runs pages) opens DIR/PAGE (index.html), served or with --file as a file, and the
// time from navigation start to the first screencast frame with anything lit in the page's largest
// canvas is taken, RUNS times (the page's background must be black, as both pages' are). For the
// web page of the build (the default DIR) the page's own figure, when its first frame went into
// the canvas, is given beside it.
//
//   node bench/web_first_frame.mjs [--dir DIR] [--page PAGE] [--file] [RUNS]
//                                  after make web, with build-web-test's puppeteer-core; zem.html
//                                  with --file is the page in one file opened from the disk
import { join } from "node:path";
import { pathToFileURL } from "node:url";

import { LaunchBrowser, PAGE_DIR, StartServer } from "../tests/web/browser.mjs";
import { ReadPng } from "../tests/web/png.mjs";

const args = process.argv.slice(2);
// The value after a flag, taken out of the arguments.
const Flag = (name, fallback) => {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  return args.splice(at, 2)[1];
};
const dir = Flag("--dir", PAGE_DIR);
const pageName = Flag("--page", "index.html");
const asFile = args.includes("--file");
if (asFile) args.splice(args.indexOf("--file"), 1);
const runs = Number(args[0] || 5);
const ours = dir === PAGE_DIR;
const server = await StartServer(dir);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const screencast = [];
const inPage = [];

// Whether the frame shows anything lit (a channel above half) inside the box, in CSS pixels, on a
// page painted already: the browser's white before the first paint is no picture.
function Lit(png, box) {
  const scale = png.width / 1600;
  if (png.pixel(1, 1) !== 0) return false;
  for (let y = Math.floor(box.y); y < box.y + box.height; y += 1) {
    for (let x = Math.floor(box.x); x < box.x + box.width; x += 1) {
      const v = png.pixel(Math.floor(x * scale), Math.floor(y * scale));
      if (v >> 16 > 0x80 || ((v >> 8) & 0xff) > 0x80 || (v & 0xff) > 0x80) return true;
    }
  }
  return false;
}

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
    await page.goto(asFile ? pathToFileURL(join(dir, pageName)).href : `${server.url}${pageName}`);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await session.send("Page.stopScreencast");
    const { origin, box, firstDrawMs } = await page.evaluate(() => {
      const canvases = [...document.querySelectorAll("canvas")].map((c) =>
        c.getBoundingClientRect(),
      );
      const largest = canvases.sort((a, b) => b.width * b.height - a.width * a.height)[0];
      return {
        origin: performance.timeOrigin,
        box: largest && {
          x: largest.x,
          y: largest.y,
          width: largest.width,
          height: largest.height,
        },
        firstDrawMs: window.zem ? window.zem.stats().firstDrawMs : null,
      };
    });
    if (!box) throw new Error("the page has no canvas");
    const lit = frames.find(
      (frame) => frame.at >= origin && Lit(ReadPng(Buffer.from(frame.data, "base64")), box),
    );
    if (!lit) throw new Error("no screencast frame showed a picture");
    screencast.push(lit.at - origin);
    if (ours) inPage.push(firstDrawMs);
  } finally {
    await close();
  }
}
await server.close();
const shown = (values) => values.map((v) => v.toFixed(0)).join(", ");
console.log(
  `first picture on the screen (screencast): median ${median(screencast).toFixed(0)} ms (${shown(screencast)})`,
);
if (ours)
  console.log(
    `first picture in the canvas (the page's clock): median ${median(inPage).toFixed(0)} ms (${shown(inPage)})`,
  );
