// The native build beside the page, for what the page must match: the headless front end's outputs
// of a script, and the WAV file of its sound.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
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
