// The web page's host for the program: shows its frames on a canvas, paces it by the page's clock,
// plays its sound through Web Audio, hands it the browser's keys, offers its file as a download,
// and runs scripts in virtual time for tests. The program (compiled with Emscripten, ASYNCIFY)
// reaches this file only through its calls (frontends/web/page.h and page_library.js), and this
// file never calls into the program: it answers when the program asks, at its frame boundaries.

// The build's version line (made by the build beside the page): at the end of the bar, and in
// window.zem.version.
import { ZEM_VERSION } from "./zem_version.js";

export const FRAME_WIDTH = 720;
export const FRAME_HEIGHT = 400;
// A VGA monitor spread the 400 lines over the full height of its 4:3 tube: 720s x 540s at scale s.
const ASPECT_HEIGHT = 540;
export const OPL_RATE_HZ = 49716;
// Text mode 3: 900 x 449 dots of 28.322 MHz a frame, 70.087 frames a second.
const DOTS_PER_FRAME = 900 * 449;
const DOT_CLOCK_HZ = 28322000;
export const FRAME_MS = (DOTS_PER_FRAME * 1000) / DOT_CLOCK_HZ;
// A stall is made up by at most this many frames run back to back; beyond, the clock skips ahead.
const MAX_CATCH_UP_FRAMES = 3;
// However far behind it is, the program gives the browser its turn this often.
const MAX_BUSY_MS = 30;
// In virtual time the program runs flat out, yielding this often so that the page stays alive.
const VIRTUAL_SLICE_MS = 10;
// The sound buffer: what the page keeps queued, and the most it holds.
const DEFAULT_AUDIO_BUFFER_MS = 50;
const AUDIO_CAPACITY = 16384;

const NOTICE_SOUND = "PRESS A KEY OR CLiCK FOR SOUND";
const NOTICE_AGAIN = "PRESS A KEY OR CLiCK TO START AGAiN";
const NOTICE_SOUND_TOUCH = "TAP FOR SOUND";
const NOTICE_AGAIN_TOUCH = "TAP TO START AGAiN";
const NOTICE_NO_SOUND = "NO SOUND iN THiS BROWSER";
const NOTICE_SCRIPT = "RUNNiNG A SCRiPT: CLiCK OR HOLD ESC TO STOP iT";

// ---------------------------------------------------------------- picture

// The canvas holds the frame at 720x400; CSS shows it scaled, nearest-neighbour, centred on black:
// at a whole-number scale of device pixels where one fills most of the stage, else fitted to the
// stage with every text cell the same whole number of device pixels wide and tall, so that each
// character is drawn alike wherever it stands and the 9-dot cells stay crisp.
class Display {
  constructor(stage, canvas) {
    this.stage = stage;
    this.canvas = canvas;
    this.canvas.width = FRAME_WIDTH;
    this.canvas.height = FRAME_HEIGHT;
    this.context = canvas.getContext("2d", { alpha: false });
    this.image = this.context.createImageData(FRAME_WIDTH, FRAME_HEIGHT);
    this.pixels = new Uint32Array(this.image.data.buffer);
    this.pixels.fill(0xff000000);
    this.dirty = new Uint8Array(FRAME_HEIGHT);
    this.anyDirty = false;
    this.drawPending = false;
    this.aspect43 = false;
    this.fit = null; // true or false once the user chose; null: as the stage's size has it
    this.fitting = false;
    this.scale = 1;
    this.framesPresented = 0;
    this.framesDrawn = 0;
    this.rowsUploaded = 0;
    // performance.now() of the first frame presented and drawn, for the start-up figures.
    this.firstPresentMs = null;
    this.firstDrawMs = null;
    this.onFirstDraw = null;
  }

  // pixels: the program's frame in the canvas's own order (bytes red, green, blue, alpha);
  // rowChanged: a flag per row.
  present(pixels, rowChanged) {
    for (let y = 0; y < FRAME_HEIGHT; y++) {
      if (!rowChanged[y]) continue;
      const first = y * FRAME_WIDTH;
      this.pixels.set(pixels.subarray(first, first + FRAME_WIDTH), first);
      this.dirty[y] = 1;
      this.anyDirty = true;
    }
    this.framesPresented++;
    if (this.firstPresentMs === null) {
      // The first picture goes up at once rather than at the next display refresh.
      this.firstPresentMs = performance.now();
      this.draw();
      return;
    }
    if (this.anyDirty && !this.drawPending) {
      this.drawPending = true;
      requestAnimationFrame(() => this.draw());
    }
  }

  // Once per display refresh at most, whatever the program's frame rate: the rows that changed.
  draw() {
    this.drawPending = false;
    if (!this.anyDirty) return;
    let y = 0;
    while (y < FRAME_HEIGHT) {
      if (!this.dirty[y]) {
        y++;
        continue;
      }
      const top = y;
      while (y < FRAME_HEIGHT && this.dirty[y]) this.dirty[y++] = 0;
      this.context.putImageData(this.image, 0, 0, 0, top, FRAME_WIDTH, y - top);
      this.rowsUploaded += y - top;
    }
    this.anyDirty = false;
    this.framesDrawn++;
    if (this.firstDrawMs === null) {
      this.firstDrawMs = performance.now();
      if (this.onFirstDraw) this.onFirstDraw();
    }
  }

  setAspect43(on) {
    this.aspect43 = on;
    this.layout();
  }

  setFit(on) {
    this.fit = on;
    this.layout();
  }

  layout() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.floor(this.stage.clientWidth * ratio);
    const height = Math.floor(this.stage.clientHeight * ratio);
    const heightPerScale = this.aspect43 ? ASPECT_HEIGHT : FRAME_HEIGHT;
    const whole = Math.min(Math.floor(width / FRAME_WIDTH), Math.floor(height / heightPerScale));
    const most = Math.min(width / FRAME_WIDTH, height / heightPerScale);
    this.fitting = this.fit !== null ? this.fit : whole < FIT_BELOW * most;
    let shownWidth = FRAME_WIDTH * Math.max(1, whole);
    let shownHeight = heightPerScale * Math.max(1, whole);
    if (this.fitting) [shownWidth, shownHeight] = FittedSize(width, height, heightPerScale);
    this.scale = shownWidth / FRAME_WIDTH;
    const left = Math.max(0, Math.floor((width - shownWidth) / 2));
    const top = Math.max(0, Math.floor((height - shownHeight) / 2));
    const style = this.canvas.style;
    style.width = `${shownWidth / ratio}px`;
    style.height = `${shownHeight / ratio}px`;
    style.left = `${left / ratio}px`;
    style.top = `${top / ratio}px`;
  }
}

// A whole scale is used while it fills at least this much of what the stage could show.
const FIT_BELOW = 0.8;

// The largest picture of 80x25 cells, each the same whole number of device pixels, that fits
// width x height; a cell keeps the frame's proportions (9 by 16, or 9 by 21.6 in 4:3) to the
// nearest device pixel.
function FittedSize(width, height, heightPerScale) {
  const cellRatio = (heightPerScale / FRAME_HEIGHT) * (16 / 9);
  let cellWidth = Math.max(1, Math.floor(width / 80));
  let cellHeight = Math.max(1, Math.round(cellWidth * cellRatio));
  if (cellHeight * 25 > height) {
    cellHeight = Math.max(1, Math.floor(height / 25));
    cellWidth = Math.max(1, Math.min(cellWidth, Math.round(cellHeight / cellRatio)));
  }
  return [cellWidth * 80, cellHeight * 25];
}

// ---------------------------------------------------------------- time

// Paces the program at 70.087 frames a second of the page's clock, whatever the display's refresh.
// Each wait ends with the milliseconds of the page's time the machine did not run (a stall it does
// not make up, or the time the page was hidden), which the program keeps its DOS clock on.
class FrameClock {
  constructor() {
    this.due = null; // when the next frame boundary is due, performance.now() time
    this.lastYield = performance.now();
    this.parked = null; // the program's wake-up while the page is hidden
    this.hiddenAt = 0;
    this.framesRun = 0;
    this.framesLate = 0;
    this.skips = 0;
    this.skippedMs = 0; // the page's time the machine did not run, which its DOS clock was moved on by
  }

  wait(wakeUp) {
    this.framesRun++;
    const now = performance.now();
    if (document.hidden) {
      this.parked = wakeUp;
      this.hiddenAt = now;
      return;
    }
    this.due = this.due === null ? now + FRAME_MS : this.due + FRAME_MS;
    let skippedMs = 0;
    if (now - this.due > MAX_CATCH_UP_FRAMES * FRAME_MS) {
      // Too far behind to catch up without the fades running fast: on from now.
      skippedMs = now - this.due;
      this.due = now;
      this.skips++;
      this.skippedMs += Math.round(skippedMs);
    }
    const delay = this.due - now;
    if (delay > 0) {
      setTimeout(() => this.wake(wakeUp, 0), delay);
      return;
    }
    this.framesLate++;
    if (now - this.lastYield < MAX_BUSY_MS) {
      wakeUp(Math.round(skippedMs));
    } else {
      setTimeout(() => this.wake(wakeUp, Math.round(skippedMs)), 0);
    }
  }

  wake(wakeUp, skippedMs) {
    this.lastYield = performance.now();
    wakeUp(skippedMs);
  }

  // Back from hidden: on from now, with no burst of frames to catch up.
  visibilityChanged() {
    if (document.hidden || !this.parked) return;
    const wakeUp = this.parked;
    this.parked = null;
    this.due = null;
    this.skips++;
    const hiddenMs = Math.round(performance.now() - this.hiddenAt);
    this.skippedMs += hiddenMs;
    this.wake(wakeUp, hiddenMs);
  }
}

// A script's time: every frame at once, with a breath for the page every few milliseconds.
class VirtualClock {
  constructor() {
    this.lastYield = performance.now();
    this.framesRun = 0;
    this.channel = new MessageChannel();
    this.pending = null;
    this.channel.port1.onmessage = () => {
      const wakeUp = this.pending;
      this.pending = null;
      this.lastYield = performance.now();
      wakeUp(0);
    };
  }

  wait(wakeUp) {
    this.framesRun++;
    if (performance.now() - this.lastYield < VIRTUAL_SLICE_MS) {
      wakeUp(0);
      return;
    }
    // A message comes back without setTimeout's clamping of nested timers.
    this.pending = wakeUp;
    this.channel.port2.postMessage(0);
  }

  visibilityChanged() {}
}

// ---------------------------------------------------------------- sound

// Plays the program's stream: an AudioWorklet fed by messages (a ScriptProcessor where there is no
// worklet), started by the first key or click, as browsers require. Until then, and where the
// browser has no Web Audio, the stream is made and dropped at its real rate, so that the song keeps
// its place beside the picture.
class AudioOut {
  // workletUrl: the module zem_audio_worklet.js, from wherever the page has it.
  constructor(bufferMs, workletUrl) {
    this.workletUrl = workletUrl;
    this.targetSamples = Math.round((bufferMs * OPL_RATE_HZ) / 1000);
    this.state = "waiting"; // waiting, starting, running, suspended, unavailable
    this.context = null;
    this.node = null;
    this.ring = null; // the ScriptProcessor fallback's own ring
    this.kind = null;
    this.generation = 0;
    this.sent = 0;
    this.consumed = 0;
    this.reportAt = 0;
    this.underruns = 0;
    this.overflows = 0;
    this.underrunsBefore = 0;
    this.overflowsBefore = 0;
    this.dropped = 0;
    this.dropClock = null;
    this.dropFraction = 0;
    this.onStateChange = null;
    this.captured = null; // every sample the program sent, when a test asks for them
  }

  // From a key or click handler, whose gesture lets the context run.
  start() {
    // A context made before any gesture (?sound=at_once, or on Esc, which is no gesture to the
    // browser) may not run yet; the next key or click lets it.
    if (this.state === "starting" && this.context && this.context.state === "suspended") {
      this.context.resume().catch(() => {});
      return;
    }
    if (this.state !== "waiting") return;
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) {
      this.setState("unavailable");
      return;
    }
    this.setState("starting");
    try {
      // At the FM chip's own rate the browser does the resampling to the device, better than we
      // could; where that rate is refused, the ring resamples.
      this.context = new AudioContextClass({ sampleRate: OPL_RATE_HZ, latencyHint: "interactive" });
    } catch (error) {
      this.context = new AudioContextClass({ latencyHint: "interactive" });
    }
    this.connect().catch((error) => {
      console.warn("zem: no sound:", error);
      this.setState("unavailable");
    });
  }

  async connect() {
    const context = this.context;
    if (!(await this.connectWorklet(context))) {
      const { SampleRing } = await import(this.workletUrl);
      this.ring = new SampleRing(
        OPL_RATE_HZ,
        context.sampleRate,
        AUDIO_CAPACITY,
        this.primeSamples(),
      );
      this.node = context.createScriptProcessor(1024, 0, 1);
      this.node.onaudioprocess = (event) => {
        this.ring.fill(event.outputBuffer.getChannelData(0));
        this.report({
          generation: this.generation,
          consumed: this.ring.read,
          underruns: this.ring.underruns,
          overflows: this.ring.overflows,
        });
      };
      this.kind = "scriptprocessor";
    }
    this.node.connect(context.destination);
    if (context.state !== "running") await context.resume();
    this.reset();
    this.setState(document.hidden ? "suspended" : "running");
  }

  // False where the browser has no AudioWorklet or will not load the module (some browsers refuse
  // one from a page opened as a file).
  async connectWorklet(context) {
    if (!context.audioWorklet || typeof AudioWorkletNode !== "function") return false;
    try {
      await context.audioWorklet.addModule(this.workletUrl);
    } catch (error) {
      console.warn("zem: no audio worklet, playing through a ScriptProcessor:", error);
      return false;
    }
    this.node = new AudioWorkletNode(context, "zem-audio", {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: {
        inputRateHz: OPL_RATE_HZ,
        capacity: AUDIO_CAPACITY,
        primeSamples: this.primeSamples(),
      },
    });
    this.node.port.onmessage = (event) => this.report(event.data);
    this.kind = "worklet";
    return true;
  }

  // Playing starts (and starts again after an underrun) a little short of the full buffer, which the
  // page only estimates.
  primeSamples() {
    return Math.round(this.targetSamples * 0.75);
  }

  setState(state) {
    this.state = state;
    if (this.onStateChange) this.onStateChange(state);
  }

  report(data) {
    if (data.generation !== this.generation) return;
    this.consumed = data.consumed;
    this.reportAt = performance.now();
    this.underruns = this.underrunsBefore + data.underruns;
    this.overflows = this.overflowsBefore + data.overflows;
  }

  // Drops what is queued: after a pause the program goes on from now, not from the old samples.
  reset() {
    this.generation++;
    this.sent = 0;
    this.consumed = 0;
    this.reportAt = performance.now();
    this.underrunsBefore = this.underruns;
    this.overflowsBefore = this.overflows;
    if (this.ring) this.ring.reset();
    else if (this.node) this.node.port.postMessage({ reset: this.generation });
  }

  // Samples queued and not yet played, by the last report and the time since.
  buffered() {
    if (this.state !== "running") return 0;
    const since = ((performance.now() - this.reportAt) / 1000) * OPL_RATE_HZ;
    return Math.max(0, this.sent - Math.min(this.sent, this.consumed + since));
  }

  wanted() {
    if (this.state === "running")
      return Math.max(0, Math.ceil(this.targetSamples - this.buffered()));
    if (this.state === "suspended") return 0;
    // Nothing to play into yet: the real rate, to be dropped.
    const now = performance.now();
    if (this.dropClock === null) this.dropClock = now;
    const exact = ((now - this.dropClock) / 1000) * OPL_RATE_HZ + this.dropFraction;
    this.dropClock = now;
    const count = Math.min(Math.floor(exact), OPL_RATE_HZ / 10);
    this.dropFraction = Math.min(exact - count, 1);
    return count;
  }

  push(samples) {
    if (this.captured) this.captured.push(new Int16Array(samples));
    if (this.state !== "running") {
      this.dropped += samples.length;
      return;
    }
    if (this.ring) {
      this.ring.write(samples);
    } else {
      const copy = new Int16Array(samples);
      this.node.port.postMessage(copy, [copy.buffer]);
    }
    this.sent += samples.length;
  }

  visibilityChanged() {
    if (!this.context || (this.state !== "running" && this.state !== "suspended")) return;
    if (document.hidden) {
      this.setState("suspended");
      this.context.suspend();
    } else {
      this.context.resume().then(() => {
        this.reset();
        this.setState("running");
      });
    }
  }

  latencyMs() {
    if (!this.context) return null;
    const device = (this.context.baseLatency || 0) + (this.context.outputLatency || 0);
    return (this.buffered() / OPL_RATE_HZ + device) * 1000;
  }

  stats() {
    return {
      state: this.state,
      kind: this.kind,
      contextRateHz: this.context ? this.context.sampleRate : null,
      underruns: this.underruns,
      overflows: this.overflows,
      bufferedMs: (this.buffered() / OPL_RATE_HZ) * 1000,
      latencyMs: this.latencyMs(),
      samplesSent: this.sent,
      samplesPlayed: this.consumed,
      samplesDropped: this.dropped,
    };
  }
}

// In a script's virtual time the program sends exactly the samples of the time it has run; they
// are kept when asked for.
class VirtualAudio {
  constructor(capture) {
    this.capture = capture;
    this.chunks = [];
    this.count = 0;
  }

  wanted() {
    return 0;
  }

  push(samples) {
    this.count += samples.length;
    if (this.capture) this.chunks.push(new Int16Array(samples));
  }

  samples() {
    const all = new Int16Array(this.count);
    let at = 0;
    for (const chunk of this.chunks) {
      all.set(chunk, at);
      at += chunk.length;
    }
    return all;
  }

  visibilityChanged() {}
}

// ---------------------------------------------------------------- files

// Offers bytes as a download. With ?save=picker, and where the browser has a file picker, the user
// picks the place and the page hears whether the file was written.
async function SaveFile(name, bytes, method) {
  if (method === "picker" && typeof window.showSaveFilePicker === "function") {
    try {
      const handle = await window.showSaveFilePicker({ suggestedName: name });
      const writable = await handle.createWritable();
      await writable.write(bytes);
      await writable.close();
      return 1;
    } catch (error) {
      console.warn(`zem: ${name} not saved:`, error);
      return 0;
    }
  }
  try {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.style.display = "none";
    document.body.append(link);
    link.click();
    link.remove();
    // The browser has read the URL by the time the click has been handled; a minute is generous.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    return 2;
  } catch (error) {
    console.warn(`zem: ${name} not offered:`, error);
    return 0;
  }
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function Crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

async function Zlib(bytes) {
  if (typeof CompressionStream === "function") {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }
  // Stored blocks: larger, but any PNG reader takes them.
  const blocks = Math.max(1, Math.ceil(bytes.length / 65535));
  const out = new Uint8Array(2 + bytes.length + blocks * 5 + 4);
  out[0] = 0x78;
  out[1] = 0x01;
  let at = 2;
  for (let b = 0; b < blocks; b++) {
    const chunk = bytes.subarray(b * 65535, Math.min(bytes.length, (b + 1) * 65535));
    out[at++] = b === blocks - 1 ? 1 : 0;
    out[at++] = chunk.length & 0xff;
    out[at++] = chunk.length >>> 8;
    out[at++] = ~chunk.length & 0xff;
    out[at++] = (~chunk.length >>> 8) & 0xff;
    out.set(chunk, at);
    at += chunk.length;
  }
  let a = 1;
  let s = 0;
  for (let i = 0; i < bytes.length; i++) {
    a = (a + bytes[i]) % 65521;
    s = (s + a) % 65521;
  }
  new DataView(out.buffer).setUint32(at, ((s << 16) | a) >>> 0);
  return out;
}

// The frame as an 8-bit RGB PNG, as the program's own screenshots are.
export async function EncodePng(pixels, width, height) {
  const raw = new Uint8Array(height * (1 + width * 3));
  for (let y = 0, at = 0; y < height; y++) {
    raw[at++] = 0; // no filter
    for (let x = 0; x < width; x++) {
      const v = pixels[y * width + x];
      raw[at++] = (v >>> 16) & 0xff;
      raw[at++] = (v >>> 8) & 0xff;
      raw[at++] = v & 0xff;
    }
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 2, 0, 0, 0], 8);
  const chunks = [
    ["IHDR", header],
    ["IDAT", await Zlib(raw)],
    ["IEND", new Uint8Array(0)],
  ];
  const size = 8 + chunks.reduce((sum, [, data]) => sum + 12 + data.length, 0);
  const png = new Uint8Array(size);
  const out = new DataView(png.buffer);
  png.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let at = 8;
  for (const [type, data] of chunks) {
    out.setUint32(at, data.length);
    const typed = new Uint8Array(4 + data.length);
    for (let i = 0; i < 4; i++) typed[i] = type.charCodeAt(i);
    typed.set(data, 4);
    png.set(typed, at + 4);
    out.setUint32(at + 8 + data.length, Crc32(typed));
    at += 12 + data.length;
  }
  return png;
}

// The first bytes of a response, at most limit + 1 of them: enough to tell that it has more than
// limit, without taking in whatever size a hostile address names.
async function ReadAtMost(response, limit) {
  const most = limit + 1;
  if (!response.body) return new Uint8Array(await response.arrayBuffer()).slice(0, most);
  const reader = response.body.getReader();
  const chunks = [];
  let count = 0;
  while (count < most) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    count += value.length;
  }
  reader.cancel().catch(() => {});
  const bytes = new Uint8Array(Math.min(count, most));
  let at = 0;
  for (const chunk of chunks) {
    const part = chunk.subarray(0, bytes.length - at);
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

// ---------------------------------------------------------------- one run of the program

// What the page asks of a run at its next frame boundary (zem_quit_requested).
const QUIT = { none: 0, end: 1, stoppedByClick: 2, stoppedByEsc: 3 };

// The object the program's calls reach (Module.zemHost): one per run, interactive or scripted.
// script: null for a person at the keyboard, else {text} (a test's) or {url} (the address's, which
// the program fetches). options: clock, adapter (the machine's settings), captureAudio,
// frameHashes (a script's record).
class Run {
  constructor(page, script, options) {
    this.page = page;
    this.script = script;
    this.options = options;
    this.clock = script === null ? new FrameClock() : new VirtualClock();
    this.audioOut = script === null ? page.audio : new VirtualAudio(Boolean(options.captureAudio));
    this.quit = QUIT.none;
    this.fetchedData = "";
    this.outputs = {};
    this.pendingOutputs = [];
    this.saves = [];
    this.frameHashes = [];
    this.frameTimes = [];
    this.dumpWaiters = [];
    this.ended = false;
    this.finished = new Promise((resolve) => (this.finish = resolve));
    if (script === null) {
      page.audio.dropClock = null;
      page.audio.captured = options.captureAudio ? [] : null;
    }
  }

  // A run that a newer one has replaced is not woken again; it stays asleep until it is collected.
  current() {
    return this.page.run === this;
  }

  // ---- the program's calls (page_library.js)
  present(pixels, rowChanged) {
    if (this.current()) this.page.display.present(pixels, rowChanged);
  }
  waitFrame(wakeUp) {
    if (this.current()) this.clock.wait(wakeUp);
  }
  audioWanted() {
    return this.audioOut.wanted();
  }
  audio(samples) {
    this.audioOut.push(samples);
  }
  takeKey() {
    return this.script === null ? this.page.keys.take(this.clock.framesRun) : null;
  }
  quitRequested() {
    return this.quit;
  }
  // The bytes at url, at most limit of them (limit + 1 tells the program it was too large); the
  // program takes them, or why there are none, with fetched().
  async fetch(url, limit) {
    this.fetchedData = "";
    try {
      const response = await fetch(new URL(url, location.href));
      if (!response.ok) {
        this.fetchedData = `${response.status} ${response.statusText}`.trim();
        return -1;
      }
      this.fetchedData = await ReadAtMost(response, limit);
      return this.fetchedData.length;
    } catch (error) {
      this.fetchedData = `the browser could not fetch it (${error.message || error})`;
      return -1;
    }
  }
  fetched() {
    return this.fetchedData;
  }
  pageQuery() {
    return location.search;
  }
  async saveFile(name, bytes) {
    let result;
    if (this.script !== null) {
      this.outputs[name] = bytes;
      result = 1;
    } else {
      result = await SaveFile(name, bytes, this.page.options.save);
    }
    this.saves.push({ name, length: bytes.length, result });
    return result;
  }
  option(name) {
    const value = {
      clock: this.options.clock,
      adapter: this.options.adapter,
      frame_hashes: this.options.frameHashes ? "1" : null,
      script: this.script && this.script.url,
    }[name];
    return value === undefined || value === null ? null : String(value);
  }
  scriptText() {
    return this.script && typeof this.script.text === "string" ? this.script.text : null;
  }
  output(name, bytes) {
    if (name === "dump" && this.dumpWaiters.length > 0) {
      const text = new TextDecoder().decode(bytes);
      for (const resolve of this.dumpWaiters.splice(0)) resolve(text);
      return;
    }
    this.outputs[name] = bytes;
  }
  outputScreenshot(name, pixels) {
    this.outputs[name] = null; // in its place among the outputs until it is encoded
    this.pendingOutputs.push(
      EncodePng(pixels, FRAME_WIDTH, FRAME_HEIGHT).then((png) => (this.outputs[name] = png)),
    );
  }
  dumpRequested() {
    return this.dumpWaiters.length > 0;
  }
  frameHash(hex) {
    this.frameHashes.push(hex);
    // In real time, when each frame came, to tell the pace of the program by its own frames.
    if (this.script === null) this.frameTimes.push(performance.now());
  }
  exit(status, message) {
    if (this.ended) return;
    this.ended = true;
    for (const resolve of this.dumpWaiters.splice(0)) resolve(null);
    Promise.all(this.pendingOutputs).then(() =>
      this.finish({
        status,
        message,
        frames: this.clock.framesRun,
        outputs: this.outputs,
        saves: this.saves,
        frameHashes: this.frameHashes,
        audio: this.audioOut instanceof VirtualAudio ? this.audioOut.samples() : null,
        audioSamples: this.audioOut instanceof VirtualAudio ? this.audioOut.count : null,
      }),
    );
  }

  // The screen as a dump (the text the headless front end writes), at the program's next frame.
  requestDump() {
    if (this.ended) return Promise.resolve(null);
    return new Promise((resolve) => this.dumpWaiters.push(resolve));
  }

  // The run cannot go on, or never started (the program could not be loaded): message says why.
  abort(message) {
    if (this.ended) return;
    this.ended = true;
    for (const resolve of this.dumpWaiters.splice(0)) resolve(null);
    this.finish({
      status: -1,
      message,
      frames: this.clock.framesRun,
      outputs: this.outputs,
      saves: this.saves,
      frameHashes: this.frameHashes,
      audio: null,
      audioSamples: null,
    });
  }
}

// ---------------------------------------------------------------- keys

// The keys the browser names that the program has a key for (frontends/web/web_keys.cpp turns
// them into the PC's); any single character is offered too, and the program takes those it has a
// code for.
const NAMED_KEYS = new Set([
  "Escape",
  "Esc",
  "Enter",
  "Backspace",
  "Tab",
  "ArrowUp",
  "Up",
  "ArrowDown",
  "Down",
  "ArrowLeft",
  "Left",
  "ArrowRight",
  "Right",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  "Insert",
  "Delete",
  "Del",
  "F1",
  "F2",
  "F3",
  "F4",
  "F5",
  "F6",
  "F7",
  "F8",
  "F9",
  "F10",
  "F11",
  "F12",
]);
// Where KeyboardEvent.key says "Unidentified" (some virtual keyboards), the physical key still
// says which named key it was.
const NAMED_CODES = new Map([
  ["NumpadEnter", "Enter"],
  ["Escape", "Escape"],
  ["Enter", "Enter"],
  ["Backspace", "Backspace"],
  ["Tab", "Tab"],
  ["ArrowUp", "ArrowUp"],
  ["ArrowDown", "ArrowDown"],
  ["ArrowLeft", "ArrowLeft"],
  ["ArrowRight", "ArrowRight"],
  ["Home", "Home"],
  ["End", "End"],
  ["PageUp", "PageUp"],
  ["PageDown", "PageDown"],
  ["Insert", "Insert"],
  ["Delete", "Delete"],
]);
// The browser keeps its own full screen and developer tools keys; the program hears them too.
const BROWSER_KEEPS = new Set(["F11", "F12"]);

// What a keydown means to the page:
//   { kind: "key", name, preventDefault }   a key for the program, by the browser's name
//   { kind: "fullscreen" }                   Alt+Enter
//   { kind: "ignore" }                       Alt+Enter held down
//   null                                     not the program's
export function KeyAction(event) {
  if (event.isComposing || event.keyCode === 229) return null;
  let key = event.key;
  if (key === "Unidentified" || key === undefined) key = NAMED_CODES.get(event.code);
  if (key === undefined) return null;
  if (key === "Enter" && event.altKey && !event.ctrlKey && !event.metaKey) {
    // Holding the keys must not flicker between window and full screen.
    return event.repeat ? { kind: "ignore" } : { kind: "fullscreen" };
  }
  // Ctrl, Alt and Meta combinations are the browser's; AltGr still types, though some systems
  // report it as Ctrl+Alt.
  const altGraph = event.getModifierState && event.getModifierState("AltGraph");
  if ((event.ctrlKey || event.altKey || event.metaKey) && !altGraph) return null;
  if (NAMED_KEYS.has(key))
    return { kind: "key", name: key, preventDefault: !BROWSER_KEEPS.has(key) };
  if ([...key].length === 1) return { kind: "key", name: key, preventDefault: true };
  return null;
}

class KeyQueue {
  constructor() {
    this.names = [];
    this.log = []; // the last keys handed to the program, [name, frame], for tests
  }
  push(name) {
    // The BIOS buffer drops keys beyond its 15; the program asks at every frame, so more than
    // that here is only a burst of typing.
    if (this.names.length < 64) this.names.push(name);
  }
  // The next key, taken by the program at the given frame.
  take(frame) {
    if (this.names.length === 0) return null;
    const name = this.names.shift();
    this.log.push([name, frame]);
    if (this.log.length > 256) this.log.splice(0, this.log.length - 256);
    return name;
  }
  // A new run: nothing typed for the last one reaches it, and its log starts empty.
  clear() {
    this.names.length = 0;
    this.log.length = 0;
  }
}

// ---------------------------------------------------------------- touch

// How a finger drives the program, on a device whose primary pointer is coarse (a phone, a
// tablet): the keys as buttons, a swipe on the picture as Up and Down a text row of travel at a
// time (the pager and the lists follow the finger), a tap on it as Enter, a two-finger tap or the
// browser's back as Esc. Each key sent ticks, where the device can.
const TAP_MS = 500; // longer, and a touch that did not move is no tap
const TAP_SLOP_PX = 12; // CSS pixels a tap may wander
const REPEAT_DELAY_MS = 400; // a held arrow repeats, as a keyboard's does
const REPEAT_EVERY_MS = 90;
const TICK_MS = 8;

class TouchControls {
  // send(name, mayRestart): hands a key to the page, as the keyboard's keydown would (and starts an
  // ended program again, unless told not to); true when the program took it.
  constructor(stage, buttons, typing, send) {
    this.stage = stage;
    this.typing = typing;
    this.send = send;
    this.touches = new Map(); // pointerId -> {x, y, stepY}: where it went down, its last row step
    this.gesture = null; // {startMs, fingers, moved}: the touches since the first finger went down
    this.repeat = null;
    this.backArmed = false;
    this.coarse = window.matchMedia("(pointer: coarse)");
    for (const button of buttons) this.wireButton(button);
    stage.addEventListener("pointerdown", (event) => this.fingerDown(event));
    stage.addEventListener("pointermove", (event) => this.fingerMove(event));
    stage.addEventListener("pointerup", (event) => this.fingerUp(event, true));
    stage.addEventListener("pointercancel", (event) => this.fingerUp(event, false));
    window.addEventListener("popstate", () => this.back());
  }

  // A key sent by a finger.
  key(name) {
    if (this.send(name) && navigator.vibrate) navigator.vibrate(TICK_MS);
  }

  wireButton(button) {
    const name = button.dataset.key;
    const stopRepeat = () => {
      clearTimeout(this.repeat);
      this.repeat = null;
    };
    // On the press, not the click: no delay, no focus taken from the text input.
    button.addEventListener("pointerdown", (event) => {
      event.preventDefault();
      this.armBack();
      if (!name) return; // the keyboard button acts on its click, which lets it show the keyboard
      this.key(name);
      if (!name.startsWith("Arrow")) return;
      stopRepeat();
      const again = () => {
        this.key(name);
        this.repeat = setTimeout(again, REPEAT_EVERY_MS);
      };
      this.repeat = setTimeout(again, REPEAT_DELAY_MS);
    });
    for (const type of ["pointerup", "pointercancel", "pointerleave"])
      button.addEventListener(type, stopRepeat);
    if (!name) button.addEventListener("click", () => this.typing.toggle());
  }

  fingerDown(event) {
    if (event.pointerType !== "touch") return;
    // No mouse events after it: the phone's keyboard stays up while the picture is tapped.
    event.preventDefault();
    this.armBack();
    if (this.touches.size === 0)
      this.gesture = { startMs: event.timeStamp, fingers: 0, moved: false };
    this.touches.set(event.pointerId, { x: event.clientX, y: event.clientY, stepY: event.clientY });
    this.gesture.fingers = Math.max(this.gesture.fingers, this.touches.size);
  }

  fingerMove(event) {
    const touch = this.touches.get(event.pointerId);
    if (!touch) return;
    if (Math.hypot(event.clientX - touch.x, event.clientY - touch.y) > TAP_SLOP_PX)
      this.gesture.moved = true;
    if (this.gesture.fingers > 1) return;
    // A text row of the picture as it is shown, in CSS pixels.
    const row = Math.max(8, this.stage.firstElementChild.getBoundingClientRect().height / 25);
    while (Math.abs(event.clientY - touch.stepY) >= row) {
      const up = event.clientY < touch.stepY;
      this.gesture.moved = true;
      touch.stepY += up ? -row : row;
      this.key(up ? "ArrowDown" : "ArrowUp");
    }
  }

  fingerUp(event, lifted) {
    if (!this.touches.delete(event.pointerId) || this.touches.size > 0) return;
    const gesture = this.gesture;
    this.gesture = null;
    if (!lifted || gesture.moved || event.timeStamp - gesture.startMs > TAP_MS) return;
    // The click that follows a tap is the page's too (it starts the sound, or the program again).
    this.key(gesture.fingers > 1 ? "Escape" : "Enter");
  }

  // The browser's back (a button, a gesture) is Esc while the program runs: the page keeps one
  // entry of its own in the history to take it. Browsers let a page add one only after a touch.
  armBack() {
    if (this.backArmed || !this.coarse.matches) return;
    this.backArmed = true;
    history.pushState({ zem: "back" }, "");
  }

  back() {
    if (!this.backArmed) return;
    this.backArmed = false;
    // Once the program has ended, back leaves the page as it would any other.
    if (this.send("Escape", false)) {
      if (navigator.vibrate) navigator.vibrate(TICK_MS);
      this.armBack();
    }
  }
}

// The phone's own keyboard types into a text input that nobody sees; what it puts there, or takes
// away, becomes the keys that would have done it, and the input is emptied again. Keyboards that
// compose a word (predictions, corrections) are followed as they go: a correction comes out as
// Backspaces and the new letters, as a typist would have made it.
const TYPING_REST = "  "; // what the input holds between keys, so that Backspace has something to take

class TypingInput {
  // send(name): hands a key to the page.
  constructor(element, send) {
    this.element = element;
    this.send = send;
    this.value = TYPING_REST;
    element.value = TYPING_REST;
    element.addEventListener("input", (event) => this.changed(event.isComposing));
    element.addEventListener("compositionend", () => this.changed(false));
  }

  toggle() {
    if (document.activeElement === this.element) {
      this.element.blur();
      return;
    }
    this.element.focus({ preventScroll: true });
    const end = this.element.value.length;
    this.element.setSelectionRange(end, end);
  }

  changed(composing) {
    const now = this.element.value;
    const before = this.value;
    let same = 0;
    while (same < now.length && same < before.length && now[same] === before[same]) same++;
    for (let i = same; i < before.length; i++) this.send("Backspace");
    for (const character of now.slice(same)) this.send(character === "\n" ? "Enter" : character);
    this.value = now;
    if (!composing) this.rest();
  }

  rest() {
    this.value = TYPING_REST;
    this.element.value = TYPING_REST;
  }
}

// ---------------------------------------------------------------- the page

// How long Esc must be held to stop a running script: a press alone is not meant for it.
const ESC_HELD_MS = 500;

class Page {
  constructor(options) {
    this.options = options;
    this.startMs = performance.now();
    this.programLoadedMs = null;
    this.root = document.getElementById("zem-page");
    this.stage = document.getElementById("stage");
    this.display = new Display(this.stage, document.getElementById("screen"));
    this.notice = document.getElementById("notice");
    this.coarse = window.matchMedia("(pointer: coarse)");
    this.keys = new KeyQueue();
    this.audio = new AudioOut(options.audioBufferMs, options.worklet);
    this.audio.onStateChange = () => this.showNotice();
    this.run = null;
    this.lastResult = null;
    this.factory = options.factory;
    this.escHeld = null;
    this.display.setAspect43(options.aspect43);
    this.wire();
    // Browsers let a page play sound after the user's first key or click. With ?sound=at_once the
    // page tries as soon as its first frame is up, where the browser lets it (a setting, a kiosk):
    // not before, since the browser's first audio context takes it tens of milliseconds to make.
    if (options.soundAtOnce) this.display.onFirstDraw = () => this.audio.start();
    this.showNotice();
  }

  wire() {
    const layout = () => this.display.layout();
    // The stage's size changes with the window, full screen and the bar under it; the device
    // pixel ratio with the browser's zoom, which a resize event tells.
    if (typeof ResizeObserver === "function") new ResizeObserver(layout).observe(this.stage);
    window.addEventListener("resize", layout);
    document.addEventListener("fullscreenchange", () => {
      layout();
      this.lockKeys();
    });
    window.addEventListener("keydown", (event) => this.keyDown(event));
    window.addEventListener("keyup", (event) => {
      if (event.key === "Escape") this.escReleased();
    });
    // Any click lets the sound start; one on the picture also starts an ended program again, or
    // stops a running script.
    document.addEventListener("pointerdown", () => this.audio.start());
    this.stage.addEventListener("click", () => this.gesture(QUIT.stoppedByClick));
    document.addEventListener("visibilitychange", () => {
      if (this.run) this.run.clock.visibilityChanged();
      this.audio.visibilityChanged();
    });
    window.addEventListener("pagehide", () => this.requestQuit());
    this.coarse.addEventListener("change", () => this.showNotice());
    this.wireButtons();
    this.wireTouch();
  }

  // The bar's buttons. A button keeps no focus: Enter and Space are the program's keys, not clicks
  // on it.
  wireButtons() {
    const button = (id, action) => {
      const element = document.getElementById(id);
      if (!element) return null;
      element.addEventListener("click", () => {
        action();
        element.blur();
        this.stage.focus({ preventScroll: true });
      });
      return element;
    };
    button("fullscreen", () => this.toggleFullscreen());
    const aspect = button("aspect", () => {
      this.display.setAspect43(!this.display.aspect43);
      this.showLayout();
    });
    const fit = button("fit", () => {
      this.display.setFit(!this.display.fitting);
      this.showLayout();
    });
    this.layoutButtons = { aspect, fit };
    if (typeof ResizeObserver === "function")
      new ResizeObserver(() => this.showLayout()).observe(this.stage);
    this.showLayout();
  }

  // The buttons say what the picture does now; the page's layout knows its proportions.
  showLayout() {
    const { aspect, fit } = this.layoutButtons;
    if (aspect) aspect.setAttribute("aria-pressed", String(this.display.aspect43));
    if (fit) fit.setAttribute("aria-pressed", String(this.display.fitting));
    this.root.classList.toggle("aspect43", this.display.aspect43);
  }

  wireTouch() {
    const typingElement = document.getElementById("typing");
    const send = (name, mayRestart = true) => this.touchKey(name, mayRestart);
    this.typing = typingElement ? new TypingInput(typingElement, send) : null;
    const buttons = [...document.querySelectorAll("[data-key], #keyboard")];
    this.touch = new TouchControls(this.stage, buttons, this.typing, send);
  }

  interactive() {
    return !this.run || this.run.script === null;
  }

  // A key from a touch or the phone's keyboard, as the keyboard's keydown hands one over; it may
  // start an ended program again instead. True when it reached the program.
  touchKey(name, mayRestart) {
    if (!this.interactive() || (mayRestart && this.gesture())) return false;
    if (!this.run || this.run.ended) return false;
    this.keys.push(name);
    return true;
  }

  keyDown(event) {
    const action = KeyAction(event);
    if (!this.interactive()) {
      if (action) event.preventDefault();
      if (action && action.name === "Escape" && this.escHeld === null)
        this.escHeld = setTimeout(() => this.stopScript(QUIT.stoppedByEsc), ESC_HELD_MS);
      return;
    }
    // The key that starts the program again is not one for it.
    if (this.gesture()) {
      if (action) event.preventDefault();
      return;
    }
    if (!action) return;
    if (action.kind === "fullscreen") {
      event.preventDefault();
      this.toggleFullscreen();
    } else if (action.kind === "ignore") {
      event.preventDefault();
    } else if (action.kind === "key") {
      // F11 and F12 reach the program and the browser both.
      if (action.preventDefault) event.preventDefault();
      if (this.run && !this.run.ended) this.keys.push(action.name);
    }
  }

  escReleased() {
    clearTimeout(this.escHeld);
    this.escHeld = null;
  }

  // A key or click: lets the sound start, and starts an ended program again (true when it did);
  // a click on a running script's picture stops it.
  gesture(stop = null) {
    this.audio.start();
    if (stop !== null && !this.interactive()) this.stopScript(stop);
    if (this.run && this.run.ended && this.run.script === null && this.restartOnGesture) {
      this.start();
      return true;
    }
    return false;
  }

  stopScript(how) {
    this.escReleased();
    if (this.run && this.run.script !== null && !this.run.ended) this.run.quit = how;
  }

  toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (this.root.requestFullscreen) {
      this.root.requestFullscreen({ navigationUI: "hide" }).catch((error) => {
        console.warn("zem: no full screen:", error);
      });
    }
  }

  // In full screen Esc belongs to the program; holding it leaves full screen, as browsers offer
  // with a keyboard lock.
  lockKeys() {
    if (!navigator.keyboard || !navigator.keyboard.lock) return;
    if (document.fullscreenElement) navigator.keyboard.lock(["Escape"]).catch(() => {});
    else navigator.keyboard.unlock();
  }

  // The one line under the picture: why a run ended or never started, in its own words, or what
  // the user may do now.
  noticeText() {
    const run = this.run;
    const touch = this.coarse.matches;
    const result = this.lastResult;
    if (run && run.ended && result && result.status !== 0 && result.message) return result.message;
    if (run && run.ended && run.script === null) return touch ? NOTICE_AGAIN_TOUCH : NOTICE_AGAIN;
    if (run && !run.ended && run.script !== null) return NOTICE_SCRIPT;
    if (!this.interactive()) return "";
    if (["waiting", "starting"].includes(this.audio.state))
      return touch ? NOTICE_SOUND_TOUCH : NOTICE_SOUND;
    if (this.audio.state === "unavailable") return NOTICE_NO_SOUND;
    return "";
  }

  showNotice() {
    const text = this.noticeText();
    this.notice.textContent = text;
    this.notice.hidden = text === "";
    this.root.classList.toggle("noticed", text !== "");
  }

  async load() {
    if (!this.factory) {
      const module = await import(this.programUrl());
      this.factory = module.default;
      this.programLoadedMs = performance.now();
    }
    return this.factory;
  }

  // Starts the program; a script runs in virtual time and its promise gives what it made.
  async begin(script, options = {}) {
    if (this.run && !this.run.ended) {
      this.run.quit = QUIT.end;
      // A program that quits at its next wait ends within a frame; one that does not is left.
      await Promise.race([this.run.finished, new Promise((r) => setTimeout(r, 500))]);
    }
    this.keys.clear();
    this.restartOnGesture = false;
    const run = new Run(this, script, { ...this.options.machine, ...options });
    this.run = run;
    this.showNotice();
    this.instantiate(run);
    const result = await run.finished;
    if (run === this.run) {
      this.lastResult = result;
      // Nothing more will come; what is queued is dropped, and no underrun counted for it.
      if (run.script === null) this.audio.reset();
      this.showNotice();
      // Keys still held from the program's last moments must not start it again at once.
      setTimeout(() => (this.restartOnGesture = true), 250);
    }
    return result;
  }

  // The program for this run; what keeps it from starting (a file missing or broken) ends the run
  // with a line naming the file.
  async instantiate(run) {
    let factory;
    try {
      factory = await this.load();
    } catch (error) {
      run.abort(`cannot load ${this.programName()}: ${error.message || error}`);
      return;
    }
    const compiled = this.compiledProgram();
    const wasmName = this.programName().replace(/\.js$/, ".wasm");
    const programUrl = this.options.program ? this.programUrl() : location.href;
    factory({
      zemHost: run,
      locateFile: (path) => new URL(path, programUrl).href,
      instantiateWasm: (imports, receive) => {
        compiled
          .then((module) =>
            WebAssembly.instantiate(module, imports).then((i) => receive(i, module)),
          )
          .catch((error) => run.abort(`cannot load ${wasmName}: ${WasmTrouble(error)}`));
        return {};
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => run.abort(`the program stopped: ${what}`),
    }).catch((error) => run.abort(`the program stopped: ${error.message || error}`));
  }

  // The program's wasm, compiled once for every run: by the page's own early start where it made
  // one, else here; a server that does not say application/wasm gets the slower way.
  compiledProgram() {
    if (!this.compiled) {
      const early = Promise.resolve(this.options.compiled);
      if (!this.options.program) {
        // All in one file: there is nothing to fetch again.
        this.compiled = early;
        return this.compiled;
      }
      const url = new URL(this.options.program.replace(/\.js$/, ".wasm"), import.meta.url).href;
      const fetched = () =>
        fetch(url).then((response) => {
          if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
          return response.arrayBuffer();
        });
      this.compiled = early
        .then((module) => module || Promise.reject(new Error("not compiled early")))
        .catch(() => fetched().then((bytes) => WebAssembly.compile(bytes)));
    }
    return this.compiled;
  }

  programName() {
    return this.options.program ? this.options.program.replace(/^.*\//, "") : "zem.js";
  }

  // The program's module, beside this one.
  programUrl() {
    return new URL(this.options.program, import.meta.url).href;
  }

  start(options) {
    return this.begin(null, options);
  }

  runScript(text, options) {
    return this.begin({ text: String(text) }, options);
  }

  // A script the address names: the program fetches it and says why when it cannot.
  runScriptAt(url, options) {
    return this.begin({ url }, options);
  }

  requestQuit() {
    if (this.run) this.run.quit = QUIT.end;
  }

  requestDump() {
    return this.run ? this.run.requestDump() : Promise.resolve(null);
  }

  stats() {
    const run = this.run;
    return {
      mode: !run ? "none" : run.script === null ? "interactive" : "script",
      ended: run ? run.ended : false,
      framesRun: run ? run.clock.framesRun : 0,
      framesLate: run && run.clock.framesLate !== undefined ? run.clock.framesLate : 0,
      clockSkips: run && run.clock.skips !== undefined ? run.clock.skips : 0,
      clockSkippedMs: run && run.clock.skippedMs !== undefined ? run.clock.skippedMs : 0,
      framesPresented: this.display.framesPresented,
      framesDrawn: this.display.framesDrawn,
      rowsUploaded: this.display.rowsUploaded,
      startMs: this.startMs,
      programLoadedMs: this.programLoadedMs,
      firstPresentMs: this.display.firstPresentMs,
      firstDrawMs: this.display.firstDrawMs,
      scale: this.display.scale,
      aspect43: this.display.aspect43,
      fit: this.display.fitting,
      audio: this.audio.stats(),
      notice: this.notice.hidden ? "" : this.notice.textContent,
      keysDelivered: this.keys.log.slice(),
      frameHashes: run ? run.frameHashes.slice() : [],
      frameTimes: run ? run.frameTimes.slice() : [],
      saves: run ? run.saves.slice() : [],
    };
  }
}

// Why the program's wasm could not be had: what the server said, or that what came is no program.
function WasmTrouble(error) {
  const broken =
    error instanceof WebAssembly.CompileError || error instanceof WebAssembly.LinkError;
  return broken ? `it is broken (${error.message})` : error.message || String(error);
}

function Base64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// The page's entry: reads its options from the address, offers window.zem to tests, and starts
// the program. The program checks the address as a whole (frontends/web/page_options.cpp) and
// refuses to start on what it does not take, so the values are only read here.
//   ?clock=1997-07-05T09:05:07  the DOS date and time at power-on (else the browser's local time)
//   ?adapter=NAME               the adapter the video BIOS reports (vga, ega, cga, mda, ...)
//   ?aspect=4:3                 the picture as a VGA monitor showed it
//   ?save=picker                the browser's file picker for zem.apl, where it has one
//   ?audio_ms=N                 the sound queued ahead (50 ms; 30 to 250)
//   ?sound=at_once              sound without waiting for a key or click, where the browser allows
//   ?script=URL                 a script, run in virtual time; &capture_audio=1 keeps the sound,
//                               &frame_hashes=1 the hash of each frame's dump
//   ?start=no                   load without running (a test then calls window.zem)
// program: the program's module (its .wasm beside it), or none where factory and compiled are
// given (the page in one file); factory: its default export where the page imported it already;
// compiled: a promise of its compiled wasm where the page started that early; worklet: the
// address of zem_audio_worklet.js where it is not beside this module.
export function StartPage({ program = null, factory = null, compiled = null, worklet = null }) {
  const query = new URLSearchParams(location.search);
  const options = {
    program,
    factory,
    compiled,
    worklet: worklet || new URL("./zem_audio_worklet.js", import.meta.url).href,
    aspect43: query.get("aspect") === "4:3",
    save: query.get("save") || "download",
    audioBufferMs: Number(query.get("audio_ms")) || DEFAULT_AUDIO_BUFFER_MS,
    soundAtOnce: query.get("sound") === "at_once",
    machine: { clock: query.get("clock"), adapter: query.get("adapter") },
  };
  const page = new Page(options);
  // What a test may do with the page; every result is plain data, bytes as Uint8Array.
  //   runScript(text, {captureAudio, frameHashes, clock, adapter}) -> promise of
  //     {status, message, frames, outputs: {name: bytes}, saves, frameHashes, audio, audioSamples}
  //   start({clock, adapter}), requestQuit(), requestDump() -> promise of the screen's dump text
  window.zem = {
    runScript: (text, runOptions) => page.runScript(text, runOptions),
    // The same, with bytes as base64 strings, for a test driver that moves results as JSON.
    runScriptAsJson: async (text, runOptions) =>
      ResultAsJson(await page.runScript(text, runOptions)),
    lastResultAsJson: () => (page.lastResult ? ResultAsJson(page.lastResult) : null),
    start: (runOptions) => page.start(runOptions),
    requestQuit: () => page.requestQuit(),
    requestDump: () => page.requestDump(),
    // The samples an interactive run with {captureAudio: true} sent so far, as base64.
    capturedAudioAsBase64: () => {
      const chunks = page.audio.captured || [];
      const all = new Int16Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
      let at = 0;
      for (const chunk of chunks) {
        all.set(chunk, at);
        at += chunk.length;
      }
      return Base64(new Uint8Array(all.buffer));
    },
    stats: () => page.stats(),
    frameMs: FRAME_MS,
    version: ZEM_VERSION,
  };
  const version = document.createElement("span");
  version.id = "version";
  version.textContent = ZEM_VERSION;
  version.style.color = "#555";
  document.getElementById("bar").append(version);
  const scriptUrl = query.get("script");
  if (scriptUrl !== null) {
    window.zem.done = page.runScriptAt(scriptUrl, {
      captureAudio: query.get("capture_audio") === "1",
      frameHashes: query.get("frame_hashes") === "1",
    });
  } else if (query.get("start") !== "no") {
    window.zem.done = page.start();
  }
  return page;
}

function ResultAsJson(result) {
  const outputs = {};
  for (const [name, bytes] of Object.entries(result.outputs)) outputs[name] = Base64(bytes);
  return {
    status: result.status,
    message: result.message,
    frames: result.frames,
    outputs,
    saves: result.saves,
    frameHashes: result.frameHashes,
    audioSamples: result.audioSamples,
    audio: result.audio ? Base64(new Uint8Array(result.audio.buffer)) : null,
  };
}
