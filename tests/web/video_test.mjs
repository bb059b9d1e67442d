// The videos the native program records, played by Chromium in a <video> element: each one's
// length, and a frame drawn from it into a canvas, against the headless screenshot of that frame.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { LaunchBrowser, StartServer, WatchPage } from "./browser.mjs";
import { CheckNative, NATIVE_ZEM } from "./native.mjs";
import { ReadPng } from "./png.mjs";

const FRAME_S = (900 * 449) / 28322000;
// The opening, the bar moved and pulsing, and the way out; the screenshot in the middle of it.
const SHOT_FRAME = 200;
const SCRIPT = `wait ${SHOT_FRAME}\nscreenshot shot.png\nkey down\nwait 100\nkey esc\nwait 250\n`;

let dir;
let server;
let browser;
let closeBrowser;

before(async () => {
  const missing = CheckNative();
  if (missing) throw new Error(missing);
  dir = mkdtempSync(join(tmpdir(), "zem-video-"));
  writeFileSync(join(dir, "tour.txt"), SCRIPT);
  for (const name of ["run.mp4", "run.webm"])
    execFileSync(
      NATIVE_ZEM,
      [
        "--frontend=headless",
        "--script=tour.txt",
        "--clock=1997-07-15T21:00:00",
        `--video=${name}`,
      ],
      { cwd: dir, stdio: ["ignore", "ignore", "pipe"] },
    );
  server = await StartServer(dir);
  ({ browser, close: closeBrowser } = await LaunchBrowser());
});

after(async () => {
  await closeBrowser?.();
  await server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// PSNR of an RGBA picture against an RGB one of the same size.
function Psnr(rgba, rgb) {
  let error = 0;
  for (let i = 0, j = 0; j < rgb.length; i += 4, j += 3)
    for (let c = 0; c < 3; ++c) error += (rgba[i + c] - rgb[j + c]) ** 2;
  return error === 0 ? 99 : 10 * Math.log10((255 * 255 * rgb.length) / error);
}

for (const name of ["run.mp4", "run.webm"]) {
  test(`${name} plays in a <video>, its length and its frames the run's`, async () => {
    const page = await browser.newPage();
    const log = WatchPage(page);
    try {
      await page.goto(server.url + name);
      const shown = await page.evaluate(
        async (seconds) => {
          const video = document.querySelector("video");
          video.muted = true;
          if (video.readyState < 1) await new Promise((done) => (video.onloadedmetadata = done));
          video.currentTime = seconds;
          await new Promise((done) => (video.onseeked = done));
          const canvas = document.createElement("canvas");
          canvas.width = video.videoWidth;
          canvas.height = video.videoHeight;
          const context = canvas.getContext("2d");
          context.drawImage(video, 0, 0);
          const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
          return {
            duration: video.duration,
            width: video.videoWidth,
            height: video.videoHeight,
            pixels: Array.from(pixels),
          };
        },
        (SHOT_FRAME - 0.5) * FRAME_S,
      );
      assert.equal(shown.width, 1440, log.join("\n"));
      assert.equal(shown.height, 800);
      // The program ends a little before the script's last wait: its own count of frames.
      const want = Number(
        execFileSync(
          "ffprobe",
          ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", join(dir, name)],
          { encoding: "utf8" },
        ),
      );
      assert.ok(Math.abs(shown.duration - want) < 0.05, `${shown.duration} s against ${want} s`);
      // The screenshot taken at frame SHOT_FRAME, each pixel two by two as the video has it.
      const shot = ReadPng(readFileSync(join(dir, "shot.png")));
      const scaled = new Uint8Array(1440 * 800 * 3);
      for (let y = 0; y < 800; ++y)
        for (let x = 0; x < 1440; ++x) {
          const rgb = shot.pixel(x >> 1, y >> 1);
          scaled.set([rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff], (y * 1440 + x) * 3);
        }
      const psnr = Psnr(Uint8Array.from(shown.pixels), scaled);
      assert.ok(psnr >= 40, `frame ${SHOT_FRAME} drawn from the video: PSNR ${psnr.toFixed(1)} dB`);
    } finally {
      await page.close();
    }
  });
}
