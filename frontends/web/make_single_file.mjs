#!/usr/bin/env node
// Writes zem.html: the whole page in one file, for those who keep productions as files (an
// archive, a USB stick, a double-click) and have no server to run the page of many files from.
//
//   node frontends/web/make_single_file.mjs DIR     DIR: the built page (index.html, zem.js, ...)
//
// It is index.html with the page's loading (between its zem:load and zem:start marks) replaced by
// one module that holds the rest: the program's wasm deflated and in base64, and the scripts as
// texts, each made a module of its own in memory when the page opens (the page's imports of its
// own modules, "./NAME.js", pointed at theirs). The audio worklet is a data: address, which
// browsers take from a page opened as a file. Prints its size and the page's.
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync, gzipSync } from "node:zlib";

const dir = process.argv[2];
if (!dir || process.argv.length > 3) {
  console.error("usage: make_single_file.mjs DIR");
  process.exit(2);
}
const read = (name) => readFileSync(join(dir, name));

// A text as a JavaScript string that no </script> inside it can end early.
const Literal = (text) => JSON.stringify(String(text)).replace(/</g, "\\u003c");

const wasm = deflateSync(read("zem.wasm"), { level: 9 }).toString("base64");
const page = read("zem_web.js").toString("utf8");
// The modules zem_web.js imports from beside it, by the name it imports them by.
const imported = {};
for (const [, name] of page.matchAll(/^import [^;]* from "\.\/([\w.]+\.js)";$/gm))
  imported[`./${name}`] = read(name).toString("utf8");
const worklet = `data:text/javascript;base64,${read("zem_audio_worklet.js").toString("base64")}`;

const loader = `<script type="module">
  // The page in one file: nothing is fetched, so it runs from a file as it does from a server.
  const WASM = ${Literal(wasm)};
  const PAGE = ${Literal(page)};
  const IMPORTED = ${Literal(JSON.stringify(imported))};
  const PROGRAM = ${Literal(read("zem.js"))};
  const WORKLET = ${Literal(worklet)};

  function Say(text) {
    const notice = document.getElementById("notice");
    notice.textContent = text;
    notice.hidden = false;
    document.getElementById("zem-page").classList.add("noticed");
  }

  const Module = (text) => URL.createObjectURL(new Blob([text], { type: "text/javascript" }));

  async function CompileProgram() {
    if (typeof DecompressionStream !== "function")
      throw new Error("this browser cannot unpack it (it has no DecompressionStream)");
    const text = atob(WASM);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
    return WebAssembly.compile(await new Response(stream).arrayBuffer());
  }

  // Compiling starts at once; the page says what went wrong with it when it instantiates.
  const compiled = CompileProgram();
  compiled.catch(() => {});
  try {
    let source = PAGE;
    for (const [name, text] of Object.entries(JSON.parse(IMPORTED)))
      source = source.replaceAll(\`from "\${name}"\`, \`from "\${Module(text)}"\`);
    const [{ StartPage }, { default: factory }] = await Promise.all([
      import(Module(source)),
      import(Module(PROGRAM)),
    ]);
    StartPage({ factory, compiled, worklet: WORKLET });
  } catch (error) {
    Say("cannot start the page: " + (error.message || error));
  }
</script>`;

// The marked part of index.html, with its marks.
function Marked(html, name) {
  const start = html.indexOf(`<!-- zem:${name} -->`);
  const end = html.indexOf(`<!-- /zem:${name} -->`);
  if (start < 0 || end < start) throw new Error(`index.html has no zem:${name} part`);
  return html.slice(start, end + `<!-- /zem:${name} -->`.length);
}

let html = read("index.html").toString("utf8");
html = html.replace(Marked(html, "load"), "");
html = html.replace(Marked(html, "start"), () => loader);
const bytes = Buffer.from(html, "utf8");
writeFileSync(join(dir, "zem.html.part"), bytes);
renameSync(join(dir, "zem.html.part"), join(dir, "zem.html"));
// The two ways of having the page, in bytes and as a server would send them compressed.
const thousands = (n) => n.toLocaleString("en-US");
const Sizes = (files) =>
  `${thousands(files.reduce((sum, file) => sum + file.length, 0))} bytes ` +
  `(${thousands(files.reduce((sum, file) => sum + gzipSync(file, { level: 9 }).length, 0))} gzip'd)`;
const pageFiles = [
  "index.html",
  "zem_web.js",
  ...Object.keys(imported).map((name) => name.slice(2)),
  "zem_audio_worklet.js",
  "zem.js",
  "zem.wasm",
];
console.log(`the page: ${Sizes(pageFiles.map(read))} in ${pageFiles.length} files`);
console.log(`zem.html: ${Sizes([bytes])}`);
