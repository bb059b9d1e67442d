#!/usr/bin/env node
// Runs a script on the web page in headless chromium and writes its outputs (dumps, screenshots,
// the application file) into a folder, as the headless front end writes them beside it.
//
//   node tests/web/run_script.mjs SCRIPT OUT_DIR [--clock=YYYY-MM-DDTHH:MM:SS] [--page=DIR]
//
// Exits with the program's status (3: the script ended while the program waited for a key), or 1
// with one line saying what went wrong.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";

import {
  CheckPageDir,
  LaunchBrowser,
  OpenPage,
  PAGE_DIR,
  RunScriptOn,
  StartServer,
} from "./browser.mjs";

function Fail(message, status = 1) {
  console.error(`run_script: ${message}`);
  process.exit(status);
}

const positional = [];
const options = {};
let pageDir = PAGE_DIR;
for (const arg of process.argv.slice(2)) {
  if (arg.startsWith("--clock=")) options.clock = arg.slice("--clock=".length);
  else if (arg.startsWith("--page=")) pageDir = arg.slice("--page=".length);
  else positional.push(arg);
}
if (positional.length !== 2)
  Fail("usage: run_script.mjs SCRIPT OUT_DIR [--clock=...] [--page=DIR]", 2);
const [scriptPath, outDir] = positional;
const missing = CheckPageDir(pageDir);
if (missing) Fail(missing);
let script;
try {
  script = readFileSync(scriptPath, "utf8");
} catch (error) {
  Fail(`cannot read ${scriptPath}: ${error.message}`);
}

const server = await StartServer(pageDir);
const { browser, close } = await LaunchBrowser();
let result;
try {
  const page = await OpenPage(browser, server.url);
  result = await RunScriptOn(page, script, options);
} catch (error) {
  await close();
  await server.close();
  Fail(error.message.split("\n")[0]);
}
await close();
await server.close();
mkdirSync(outDir, { recursive: true });
for (const [name, bytes] of Object.entries(result.outputs)) {
  // A script names files; they all land in the one folder.
  writeFileSync(join(outDir, basename(name)), bytes);
}
const names = Object.keys(result.outputs).join(", ") || "none";
console.log(`run_script: status ${result.status} after ${result.frames} frames; outputs: ${names}`);
if (result.status !== 0)
  Fail(
    result.message || `the program ended with status ${result.status}`,
    result.status > 0 ? result.status : 1,
  );
