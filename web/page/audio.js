// Sound for the scene: a song decoded and played by the browser, or the
// microphone; either way the 512 samples of each channel around the time being
// heard, at the host's fixed analysis rate.
import { WINDOW } from './scene.js';

export const RATE = 44100;  // the host's analysis rate; decodeAudioData resamples to it
const HALF = WINDOW / 2;

// A context at the analysis rate, created on the first user action that needs one.
let shared = null;
export function audioContext() {
  if (!shared) shared = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
  return shared;
}

// The window of `data` centred on sample `centre`, silence outside it.
function windowAt(data, centre, out) {
  out.fill(0);
  const start = centre - HALF;
  const from = Math.max(0, start), to = Math.min(data.length, start + WINDOW);
  if (to > from) out.set(data.subarray(from, to), from - start);
  return out;
}

export class Song {
  // Throws, with the browser's reason, for a file it cannot decode.
  static async open(file) {
    const context = audioContext();
    const bytes = await file.arrayBuffer();
    const buffer = await context.decodeAudioData(bytes);
    return new Song(context, buffer, file.name);
  }

  constructor(context, buffer, name) {
    this.context = context;
    this.buffer = buffer;
    this.name = name;
    this.output = context.createGain();
    this.output.connect(context.destination);
    this.left = buffer.getChannelData(0);
    this.right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : this.left;
    this.source = null;
    this.offset = 0;  // song time at startedAt
    this.startedAt = 0;
    this.playing = false;
    this.windows = [new Float32Array(WINDOW), new Float32Array(WINDOW)];
  }

  get duration() {
    return this.buffer.duration;
  }

  // The song time being heard: the context's clock less the output latency.
  position() {
    if (!this.playing) return this.offset;
    const latency = this.context.outputLatency || this.context.baseLatency || 0;
    const t = this.offset + (this.context.currentTime - latency - this.startedAt);
    return Math.min(Math.max(t, this.offset), this.duration);
  }

  async play() {
    if (this.playing) return;
    if (this.offset >= this.duration) this.offset = 0;
    await this.context.resume();
    this.source = this.context.createBufferSource();
    this.source.buffer = this.buffer;
    this.source.connect(this.output);
    this.source.onended = () => {
      if (this.source && this.position() >= this.duration - 0.05) this.pause();
    };
    this.startedAt = this.context.currentTime;
    this.source.start(0, this.offset);
    this.playing = true;
  }

  pause() {
    if (!this.playing) return;
    this.offset = this.position();
    this.playing = false;
    const source = this.source;
    this.source = null;
    source.onended = null;
    source.stop();
    source.disconnect();
  }

  async seek(seconds) {
    const wasPlaying = this.playing;
    this.pause();
    this.offset = Math.min(Math.max(0, seconds), this.duration);
    if (wasPlaying) await this.play();
  }

  // Both channels' windows around song sample `centre`.
  samples(centre) {
    return [windowAt(this.left, centre, this.windows[0]), windowAt(this.right, centre, this.windows[1])];
  }

  close() {
    this.pause();
    this.output.disconnect();
  }
}

// The microphone, unprocessed, its samples gathered by an AudioWorklet into the
// last second of each channel.
export class Microphone {
  // Throws a DOMException (NotAllowedError, NotFoundError, ...) when there is
  // no microphone to be had.
  static async open() {
    const context = audioContext();
    if (!context.audioWorklet) throw new Error('This browser has no AudioWorklet.');
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 2 },
    });
    try {
      await context.audioWorklet.addModule(new URL('capture-worklet.js', import.meta.url));
    } catch (e) {
      stream.getTracks().forEach((t) => t.stop());
      throw e;
    }
    return new Microphone(context, stream);
  }

  constructor(context, stream) {
    this.context = context;
    this.stream = stream;
    this.name = 'microphone';
    this.history = [new Float32Array(RATE), new Float32Array(RATE)];
    this.written = 0;  // samples received, per channel
    this.windows = [new Float32Array(WINDOW), new Float32Array(WINDOW)];
    this.input = context.createMediaStreamSource(stream);
    this.capture = new AudioWorkletNode(context, 'tressil-capture', { numberOfOutputs: 1, outputChannelCount: [1] });
    this.capture.port.onmessage = (e) => this.receive(e.data);
    this.input.connect(this.capture);
    // Pulled by the graph so that the worklet runs; it outputs silence.
    this.capture.connect(context.destination);
    // What a recording takes: the microphone's own sound.
    this.output = context.createGain();
    this.input.connect(this.output);
    this.startedAt = context.currentTime;
    this.playing = true;
  }

  receive([left, right]) {
    const n = left.length;
    for (let c = 0; c < 2; ++c) {
      const h = this.history[c], block = c === 0 ? left : right;
      const at = this.written % RATE;
      const first = Math.min(n, RATE - at);
      h.set(block.subarray(0, first), at);
      if (first < n) h.set(block.subarray(first), 0);
    }
    this.written += n;
  }

  get duration() {
    return Infinity;
  }

  position() {
    return this.context.currentTime - this.startedAt;
  }

  async play() {
    await this.context.resume();
    this.startedAt = this.context.currentTime - (this.pausedAt ?? 0);
    this.playing = true;
  }

  pause() {
    this.pausedAt = this.position();
    this.playing = false;
  }

  async seek() {}

  // The latest 512 samples of each channel, whatever the step asks for.
  samples() {
    for (let c = 0; c < 2; ++c) {
      const h = this.history[c], out = this.windows[c];
      const end = this.written;
      for (let i = 0; i < WINDOW; ++i) {
        const k = end - WINDOW + i;
        out[i] = k < 0 ? 0 : h[k % RATE];
      }
    }
    return this.windows;
  }

  close() {
    this.input.disconnect();
    this.capture.disconnect();
    this.capture.port.onmessage = null;
    this.stream.getTracks().forEach((t) => t.stop());
  }
}
