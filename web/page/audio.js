// Sound for the scene: a song decoded and played by the browser, or live sound
// (the microphone, another tab's); either way the 512 samples of each channel
// around the time being heard, at the host's fixed analysis rate.
import { WINDOW, AnalysisCopy } from './scene.js';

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

// What a file's first bytes say it is, for a message when it does not decode.
export function sniffFormat(bytes) {
  const text = (at, n) => String.fromCharCode(...bytes.subarray(at, at + n));
  const has = (word) => {
    const limit = Math.min(bytes.length, 1 << 16) - word.length;
    outer: for (let i = 0; i <= limit; ++i) {
      for (let k = 0; k < word.length; ++k) if (bytes[i + k] !== word.charCodeAt(k)) continue outer;
      return true;
    }
    return false;
  };
  if (text(0, 4) === 'RIFF' && text(8, 4) === 'WAVE') return 'WAV';
  if (text(0, 4) === 'fLaC') return 'FLAC';
  if (text(0, 4) === 'OggS') return has('OpusHead') ? 'Opus in Ogg' : has('vorbis') ? 'Vorbis in Ogg' : 'Ogg';
  if (text(4, 4) === 'ftyp') {
    if (has('alac')) return 'ALAC in an MP4/M4A file';
    if (has('ac-3') || has('ec-3')) return 'AC-3 in an MP4/M4A file';
    return has('mp4a') ? 'AAC in an MP4/M4A file' : 'an MP4/M4A file';
  }
  if (text(0, 4) === 'FORM' && (text(8, 4) === 'AIFF' || text(8, 4) === 'AIFC')) return 'AIFF';
  if (bytes[0] === 0x30 && bytes[1] === 0x26 && bytes[2] === 0xb2 && bytes[3] === 0x75) return 'WMA';
  if (text(0, 4) === 'MAC ') return 'APE';
  if (text(0, 4) === 'wvpk') return 'WavPack';
  if (bytes[0] === 0x1a && bytes[1] === 0x45 && bytes[2] === 0xdf && bytes[3] === 0xa3) return 'WebM/Matroska';
  if (text(0, 3) === 'ID3' || (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0)) return 'MP3';
  return null;
}

// The sample rate a file's header gives, where the page can read it (WAV,
// FLAC, MP3, Ogg Vorbis and Opus, AAC and ALAC in MP4/M4A); null otherwise.
export function sniffRate(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at, n) => String.fromCharCode(...bytes.subarray(at, at + n));
  const find = (word, from = 0, limit = 1 << 20) => {
    const end = Math.min(bytes.length, limit) - word.length;
    outer: for (let i = from; i <= end; ++i) {
      for (let k = 0; k < word.length; ++k) if (bytes[i + k] !== word.charCodeAt(k)) continue outer;
      return i;
    }
    return -1;
  };
  const sane = (rate) => (rate >= 3000 && rate <= 768000 ? rate : null);
  try {
    if (text(0, 4) === 'RIFF' && text(8, 4) === 'WAVE') {
      for (let at = 12; at + 8 <= bytes.length; ) {
        const size = view.getUint32(at + 4, true);
        if (text(at, 4) === 'fmt ') return sane(view.getUint32(at + 12, true));
        at += 8 + size + (size & 1);
      }
      return null;
    }
    if (text(0, 4) === 'fLaC') return sane((bytes[18] << 12) | (bytes[19] << 4) | (bytes[20] >> 4));
    if (text(0, 4) === 'OggS') {
      if (find('OpusHead', 0, 1 << 12) >= 0) return 48000;  // Opus always decodes at 48 kHz
      const at = find('\x01vorbis', 0, 1 << 12);
      return at >= 0 ? sane(view.getUint32(at + 12, true)) : null;
    }
    if (text(4, 4) === 'ftyp') {
      // The audio sample entry: its rate is a 16.16 number 28 bytes after its type.
      for (const type of ['mp4a', 'alac']) {
        const at = find(type, 8, bytes.length);
        if (at >= 0 && at + 30 <= bytes.length) return sane(view.getUint16(at + 28));
      }
      return null;
    }
    let at = 0;
    if (text(0, 3) === 'ID3') {
      at = 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]) + (bytes[5] & 0x10 ? 10 : 0);
    }
    for (const end = Math.min(bytes.length - 4, at + 65536); at < end; ++at) {
      if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) continue;
      const version = (bytes[at + 1] >> 3) & 3, layer = (bytes[at + 1] >> 1) & 3, index = (bytes[at + 2] >> 2) & 3;
      if (version === 1 || layer === 0 || index === 3 || (bytes[at + 2] >> 4) === 15) continue;
      return [[11025, 12000, 8000], null, [22050, 24000, 16000], [44100, 48000, 32000]][version][index];
    }
  } catch {
    // A header cut short: the rate is not known.
  }
  return null;
}

// A file the page cannot use, with the reason in words.
export class SongError extends Error {}

export class Song {
  // Throws a SongError saying why for a file that is empty or that the
  // browser cannot decode.
  static async open(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length === 0) throw new SongError(`“${file.name}” is empty (0 bytes).`);
    const format = sniffFormat(bytes);
    const context = audioContext();
    // At the file's own rate where its header says it, so that the analysis
    // copy is made by the project's resampler, as tressil render makes it;
    // else at the analysis rate, resampled by the browser.
    const rate = sniffRate(bytes);
    let buffer = null;
    if (rate && rate !== RATE) {
      try {
        buffer = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice().buffer);
      } catch {
        buffer = null;
      }
    }
    try {
      buffer ??= await context.decodeAudioData(bytes.slice().buffer);
    } catch (e) {
      const what = format ? `${format}, which this browser does not decode` : 'not a sound file this browser decodes';
      throw new SongError(`“${file.name}” is ${what}. MP3, AAC/M4A, Ogg Vorbis, Opus, FLAC and WAV play here; ` +
        `tressil render takes the rest.`);
    }
    let copy = null;
    if (buffer.sampleRate !== RATE) {
      try {
        copy = await AnalysisCopy.make(buffer);
      } catch {
        // No memory for the copy (an hours-long file at a high rate): the
        // browser's resampling, at the analysis rate.
        buffer = await context.decodeAudioData(bytes.slice().buffer);
      }
    }
    return new Song(context, buffer, file.name, copy);
  }

  // copy: the analysis copy, for a buffer at another rate than the analysis
  // rate; at the analysis rate the resampler changes nothing, and channels 0
  // and 1 are the copy.
  constructor(context, buffer, name, copy = null) {
    this.context = context;
    this.buffer = buffer;
    this.name = name;
    this.copy = copy;
    this.output = context.createGain();
    this.output.connect(context.destination);
    this.left = buffer.getChannelData(0);
    this.right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : this.left;
    this.source = null;
    this.offset = 0;  // song time at startedAt
    this.startedAt = 0;
    this.playing = false;
    this.onend = null;  // called when the song plays to its end
    this.windows = [new Float32Array(WINDOW), new Float32Array(WINDOW)];
  }

  get duration() {
    return this.buffer.duration;
  }

  get ended() {
    return !this.playing && this.offset >= this.duration;
  }

  // The song time being heard: the context's clock less the output latency.
  position() {
    if (!this.playing) return this.offset;
    const latency = this.context.outputLatency || this.context.baseLatency || 0;
    const t = this.offset + (this.context.currentTime - latency - this.startedAt);
    return Math.min(Math.max(t, this.offset), this.duration);
  }

  // From where it is; an ended song stays at its end (the caller starts it over).
  async play() {
    if (this.playing || this.ended) return;
    await this.context.resume();
    // A seek to the end, or another play, while the clock was being resumed.
    if (this.playing || this.ended) return;
    this.source = this.context.createBufferSource();
    this.source.buffer = this.buffer;
    this.source.connect(this.output);
    // The buffer ran out: the song is at its end, whatever the clock says.
    this.source.onended = () => {
      this.stopSource();
      this.offset = this.duration;
      this.onend?.();
    };
    this.startedAt = this.context.currentTime;
    this.source.start(0, this.offset);
    this.playing = true;
  }

  stopSource() {
    this.playing = false;
    const source = this.source;
    this.source = null;
    if (!source) return;
    source.onended = null;
    source.stop();
    source.disconnect();
  }

  pause() {
    if (!this.playing) return;
    this.offset = this.position();
    this.stopSource();
  }

  // To `seconds`, never past the end: a seek there ends the song.
  async seek(seconds) {
    const wasPlaying = this.playing;
    this.pause();
    this.offset = Math.min(Math.max(0, seconds), this.duration);
    if (this.ended) this.onend?.();
    else if (wasPlaying) await this.play();
  }

  // From the start again.
  rewind() {
    this.pause();
    this.offset = 0;
  }

  // The sample rate the song was decoded at.
  get rate() {
    return this.buffer.sampleRate;
  }

  // Both sides' windows around analysis sample `centre`.
  samples(centre) {
    const [left, right] = this.windows;
    if (this.copy) {
      this.copy.window(centre - HALF, left, right);
      return this.windows;
    }
    return [windowAt(this.left, centre, left), windowAt(this.right, centre, right)];
  }

  close() {
    this.pause();
    this.output.disconnect();
  }
}

// Why live sound cannot be had, in words.
export class LiveError extends Error {}

let captureLoaded = null;
function loadCapture(context) {
  if (!context.audioWorklet) {
    throw new LiveError('This browser has no AudioWorklet, which the page needs to analyse live sound.');
  }
  captureLoaded ??= context.audioWorklet.addModule(new URL('capture-worklet.js', import.meta.url)).catch((e) => {
    captureLoaded = null;
    throw e;
  });
  return captureLoaded;
}

// Live sound, unprocessed, its samples gathered by an AudioWorklet into the
// last second of each channel: the microphone, or what another tab plays.
export class LiveSound {
  static needsSecurePage(what) {
    if (window.isSecureContext && navigator.mediaDevices) return;
    throw new LiveError(`${what} needs a secure page: open it over https, or at http://localhost or ` +
      'http://127.0.0.1 (tressil web serves it there).');
  }

  // Throws a LiveError, or the browser's DOMException (NotAllowedError,
  // NotFoundError, ...), when there is no microphone to be had.
  static async microphone() {
    LiveSound.needsSecurePage('The microphone');
    const context = audioContext();
    await loadCapture(context);
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 2 },
    });
    return new LiveSound(context, stream, 'microphone');
  }

  // Another tab's sound, shared through the browser's screen-sharing prompt
  // (the video it insists on is not used).
  static async tab() {
    LiveSound.needsSecurePage('Tab audio');
    if (!navigator.mediaDevices.getDisplayMedia) throw new LiveError('This browser offers no tab audio to pages.');
    const context = audioContext();
    await loadCapture(context);
    const stream = await navigator.mediaDevices.getDisplayMedia({
      video: true,
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    });
    if (stream.getAudioTracks().length === 0) {
      stream.getTracks().forEach((t) => t.stop());
      throw new LiveError('No sound was shared: pick a tab and tick its “share audio” box (this browser or ' +
        'system may offer sound only from tabs).');
    }
    return new LiveSound(context, stream, 'tab audio');
  }

  constructor(context, stream, name) {
    this.context = context;
    this.stream = stream;
    this.name = name;
    this.history = [new Float32Array(RATE), new Float32Array(RATE)];
    this.written = 0;  // samples received, per channel
    this.windows = [new Float32Array(WINDOW), new Float32Array(WINDOW)];
    this.input = context.createMediaStreamSource(new MediaStream(stream.getAudioTracks()));
    this.capture = new AudioWorkletNode(context, 'tressil-capture', { numberOfOutputs: 1, outputChannelCount: [1] });
    this.capture.port.onmessage = (e) => this.receive(e.data);
    this.input.connect(this.capture);
    // Pulled by the graph so that the worklet runs; it outputs silence.
    this.capture.connect(context.destination);
    // What a recording takes: the sound itself.
    this.output = context.createGain();
    this.input.connect(this.output);
    this.startedAt = context.currentTime;
    this.pausedAt = 0;
    this.playing = true;
    this.onend = null;  // called when the browser stops the sharing
    for (const track of stream.getAudioTracks()) track.addEventListener('ended', () => this.onend?.());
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

  get ended() {
    return false;
  }

  position() {
    return this.playing ? this.context.currentTime - this.startedAt : this.pausedAt;
  }

  async play() {
    await this.context.resume();
    this.startedAt = this.context.currentTime - this.pausedAt;
    this.playing = true;
  }

  pause() {
    if (!this.playing) return;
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
    this.onend = null;
    this.input.disconnect();
    this.capture.disconnect();
    this.output.disconnect();
    this.capture.port.onmessage = null;
    this.stream.getTracks().forEach((t) => t.stop());
  }
}
