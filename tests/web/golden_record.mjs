// The golden record of a tour (tests/golden/NAME.golden for the script NAME.txt), read as the
// native tests read it (tests/golden_record.h): named values, one a line (frames, status, file:NAME
// with the hash of a screenshot's pixels or of any other file's bytes), then the hash of every
// frame in order, a run of N identical frames as "HASH x N".
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { SOURCE_DIR } from "./browser.mjs";
import { Fnv1a } from "./native.mjs";

export const GOLDEN_DIR = join(SOURCE_DIR, "tests", "golden");

// The tours: every script in tests/golden, by name.
export function Tours() {
  return readdirSync(GOLDEN_DIR)
    .filter((name) => name.endsWith(".txt"))
    .map((name) => name.slice(0, -4))
    .sort();
}

// {values: {name: value}, frames: [hash, one a frame]}
export function ReadRecord(tour) {
  const values = {};
  const frames = [];
  for (const line of readFileSync(join(GOLDEN_DIR, `${tour}.golden`), "utf8").split("\n")) {
    const run = /^([0-9a-f]{16})(?: x ([0-9]+))?$/.exec(line);
    if (run) {
      for (let n = Number(run[2] || 1); n > 0; n--) frames.push(run[1]);
      continue;
    }
    const space = line.indexOf(" ");
    if (space >= 0) values[line.slice(0, space)] = line.slice(space + 1);
  }
  return { values, frames };
}

// The hash the record keeps of a screenshot (as png.mjs reads it): FNV-1a over the red, green and
// blue bytes of each pixel, row by row.
export function PixelHash(png) {
  const rgb = Buffer.alloc(png.width * png.height * 3);
  for (let y = 0, at = 0; y < png.height; y++) {
    for (let x = 0; x < png.width; x++, at += 3) {
      const pixel = png.pixel(x, y);
      rgb[at] = (pixel >> 16) & 0xff;
      rgb[at + 1] = (pixel >> 8) & 0xff;
      rgb[at + 2] = pixel & 0xff;
    }
  }
  return Fnv1a(rgb);
}
