// The native build beside the page, for what the page must match: the headless front end's outputs
// of a script, and the WAV file of its sound.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { SOURCE_DIR } from "./browser.mjs";

export const NATIVE_ZEM = process.env.ZEM_NATIVE || join(SOURCE_DIR, "build", "zem");

export function CheckNative() {
  return existsSync(NATIVE_ZEM) ? null : `${NATIVE_ZEM} is missing (make build builds it)`;
}

// Runs the script headless in a folder of its own; returns {files: {name: Buffer}, wav: Buffer|null}.
export function RunNative(scriptPath, { clock, wav = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "zem-native-"));
  const aside = mkdtempSync(join(tmpdir(), "zem-native-wav-"));
  try {
    const args = ["--frontend=headless", `--script=${scriptPath}`];
    if (clock) args.push(`--clock=${clock}`);
    if (wav) args.push(`--wav=${join(aside, "run.wav")}`);
    try {
      execFileSync(NATIVE_ZEM, args, { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
    } catch (error) {
      // A tour that ends in a key wait (status 3) is still a tour; its outputs are what counts.
      if (error.status !== 3) throw new Error(`native zem: ${String(error.stderr).trim()}`);
    }
    const files = {};
    for (const name of readdirSync(dir)) files[name] = readFileSync(join(dir, name));
    return { files, wav: wav ? readFileSync(join(aside, "run.wav")) : null };
  } finally {
    rmSync(dir, { recursive: true, force: true });
    rmSync(aside, { recursive: true, force: true });
  }
}

// The 16-bit samples of a WAV file's data chunk.
export function WavSamples(bytes) {
  if (bytes.toString("latin1", 0, 4) !== "RIFF" || bytes.toString("latin1", 8, 12) !== "WAVE") {
    throw new Error("not a WAV file");
  }
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString("latin1", at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === "data") {
      const data = bytes.subarray(at + 8, at + 8 + size);
      return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error("a WAV file without data");
}

export function Fnv1a(bytes) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of bytes) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return hash.toString(16).padStart(16, "0");
}

// The script line that presses a key the page handed the program, by the browser's name of it.
const SCRIPT_KEY_NAMES = {
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
  Enter: "enter",
  Escape: "esc",
  Backspace: "backspace",
  Tab: "tab",
  Home: "home",
  End: "end",
  F10: "f10",
  " ": "space",
};

// The native headless run of the keys a page took ([name, frame] as its stats give them), for
// frames frames: the hash of every frame, as the page's frame_hashes has them (index i for the
// frame boundary i + 1), and the files it wrote. The dumps go to the run's standard output.
export function RunNativeKeys(keysDelivered, frames, { clock } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "zem-native-keys-"));
  try {
    const byFrame = new Map();
    for (const [name, frame] of keysDelivered) {
      const line = `key ${SCRIPT_KEY_NAMES[name] || name}`;
      byFrame.set(frame, [...(byFrame.get(frame) || []), line]);
    }
    const lines = ["wait 1"];
    for (let frame = 1; frame <= frames; frame++) {
      lines.push(...(byFrame.get(frame) || []), "dump /dev/stdout", "wait 1");
    }
    writeFileSync(join(dir, "keys.txt"), lines.join("\n") + "\n");
    const args = ["--frontend=headless", `--script=${join(dir, "keys.txt")}`];
    if (clock) args.push(`--clock=${clock}`);
    // Through a pipe: node's own stdout for a child is a socket, which is no file to write into.
    const piped = ["-c", 'set -o pipefail; "$0" "$@" | cat', NATIVE_ZEM, ...args];
    let stdout;
    try {
      stdout = execFileSync("bash", piped, {
        cwd: dir,
        stdio: ["ignore", "pipe", "pipe"],
        maxBuffer: 1 << 30,
      });
    } catch (error) {
      if (error.status !== 3) throw new Error(`native zem: ${String(error.stderr).trim()}`);
      stdout = error.stdout;
    }
    // Each dump ends with its "frame N" line, which a frame's hash leaves out (frontends/host/
    // dump.h); what follows the last dump is the closing lines.
    const hashes = [];
    let start = 0;
    for (let at = stdout.indexOf("\nframe ", 0); at >= 0; at = stdout.indexOf("\nframe ", start)) {
      hashes.push(Fnv1a(stdout.subarray(start, at + 1)));
      start = stdout.indexOf("\n", at + 1) + 1;
    }
    const files = {};
    for (const name of readdirSync(dir))
      if (name !== "keys.txt") files[name] = readFileSync(join(dir, name));
    return { hashes, files };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The clock a given number of seconds later, in the form --clock takes.
function ClockPlus(clock, seconds) {
  const [date, time] = clock.split("T");
  const [year, month, day] = date.split("-").map(Number);
  const [hour, minute, second] = time.split(":").map(Number);
  const later = new Date(Date.UTC(year, month - 1, day, hour, minute, second + seconds));
  return later.toISOString().slice(0, 19);
}

// Whether bytes are the native zem.apl of the same keys, run from clock by nativeAt(clock). A
// stall the page skipped moved its DOS clock on by as long, and the file's time with it: by less
// than a second, the file is the native run's from the same clock or from a second later.
export function SameAsNativeApl(bytes, skippedMs, clock, nativeAt) {
  if (skippedMs >= 1000) throw new Error(`the page skipped ${skippedMs} ms of its clock`);
  const clocks = skippedMs > 0 ? [clock, ClockPlus(clock, 1)] : [clock];
  return clocks.some((at) => {
    const native = nativeAt(at);
    if (!native) throw new Error("the native run wrote no zem.apl");
    return Buffer.from(bytes).equals(native);
  });
}
