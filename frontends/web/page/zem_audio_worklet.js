// The sound's last stage: a ring of the program's samples (mono, 16-bit, at the FM chip's rate),
// played at the audio context's rate. Loaded as the AudioWorklet's module; the page imports the
// same file for SampleRing when it has to fall back to a ScriptProcessor.

// 4-point Hermite interpolation between x0 and x1, t in [0, 1). At t = 0 it is x0 exactly, so a
// context that runs at the input's own rate plays the samples unchanged.
function Hermite(xm1, x0, x1, x2, t) {
  const c1 = 0.5 * (x1 - xm1);
  const c2 = xm1 - 2.5 * x0 + 2 * x1 - 0.5 * x2;
  const c3 = 0.5 * (x2 - xm1) + 1.5 * (x0 - x1);
  return ((c3 * t + c2) * t + c1) * t + x0;
}

export class SampleRing {
  // inputRateHz: the samples' rate; outputRateHz: the rate read; capacity: samples kept at most;
  // primeSamples: how many must be waiting before playing starts, and again after an underrun.
  constructor(inputRateHz, outputRateHz, capacity, primeSamples) {
    this.step = inputRateHz / outputRateHz;
    this.buffer = new Float32Array(capacity);
    this.capacity = capacity;
    this.prime = Math.min(primeSamples, capacity - 4);
    this.reset();
    this.underruns = 0;
    this.overflows = 0;
  }

  reset() {
    this.written = 0; // samples ever written
    this.read = 0; // samples ever consumed: the one under the read position is buffer[read]
    this.phase = 0;
    this.playing = false;
    this.buffer.fill(0);
  }

  available() {
    return this.written - this.read;
  }

  // Takes int16 samples; what does not fit is dropped and counted.
  write(samples) {
    // One sample behind the read position stays for the interpolation.
    const room = this.capacity - 2 - this.available();
    const count = Math.min(samples.length, Math.max(0, room));
    if (count < samples.length) this.overflows++;
    for (let i = 0; i < count; i++) {
      this.buffer[(this.written + i) % this.capacity] = samples[i] / 32768;
    }
    this.written += count;
  }

  at(index) {
    return this.buffer[((index % this.capacity) + this.capacity) % this.capacity];
  }

  // Fills out (a Float32Array) at the output rate; silence while priming or short of samples.
  fill(out) {
    const needed = Math.ceil(out.length * this.step + this.phase) + 2;
    if (!this.playing && this.available() >= Math.max(this.prime, needed)) this.playing = true;
    if (this.playing && this.available() < needed) {
      this.underruns++;
      this.playing = false;
    }
    if (!this.playing) {
      out.fill(0);
      return;
    }
    for (let i = 0; i < out.length; i++) {
      const r = this.read;
      out[i] = Hermite(this.at(r - 1), this.at(r), this.at(r + 1), this.at(r + 2), this.phase);
      this.phase += this.step;
      const whole = Math.floor(this.phase);
      this.read += whole;
      this.phase -= whole;
    }
  }
}

if (typeof AudioWorkletProcessor !== "undefined") {
  // How often the page hears how far playing has got: every 8 render quanta, about 21 ms.
  const REPORT_QUANTA = 8;

  class ZemAudioProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const o = options.processorOptions;
      // sampleRate is the context's, a global of the worklet's scope.
      this.ring = new SampleRing(o.inputRateHz, sampleRate, o.capacity, o.primeSamples);
      this.quanta = 0;
      // Bumped by each reset, so that the page can tell reports from before it.
      this.generation = 0;
      this.port.onmessage = (event) => {
        if (event.data instanceof Int16Array) {
          this.ring.write(event.data);
        } else if (typeof event.data.reset === "number") {
          this.ring.reset();
          this.generation = event.data.reset;
        }
      };
    }

    process(inputs, outputs) {
      const channels = outputs[0];
      this.ring.fill(channels[0]);
      for (let c = 1; c < channels.length; c++) channels[c].set(channels[0]);
      if (++this.quanta % REPORT_QUANTA === 0) {
        this.port.postMessage({
          generation: this.generation,
          consumed: this.ring.read,
          underruns: this.ring.underruns,
          overflows: this.ring.overflows,
          playing: this.ring.playing,
        });
      }
      return true;
    }
  }

  registerProcessor("zem-audio", ZemAudioProcessor);
}
