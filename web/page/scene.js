// The module's core in WebAssembly: set-up, spectra in (a spectra file's record
// or the analysis of sample windows) and one frame out onto a canvas. Each
// Scene is an instance of its own, its state as at load: a song started afresh
// gets a new one, as a new `tressil render` starts a new process.
import createTressil from './tressil.js';

export const WINDOW = 512;  // samples of each channel the analysis takes
export const SPECTRA_RECORD = 512;  // bytes of one frame in a spectra file

// The compiled module, fetched and compiled once; each instance is cheap.
let compiled = null;
function compile() {
  const url = new URL('tressil.wasm', import.meta.url);
  compiled ??= WebAssembly.compileStreaming(fetch(url)).catch(async () => {
    // A server that names .wasm files otherwise: compile from the bytes.
    const response = await fetch(url);
    if (!response.ok) throw new Error(`tressil.wasm could not be loaded (${response.status} ${response.statusText}).`);
    return WebAssembly.compile(await response.arrayBuffer());
  });
  return compiled;
}

// A new instance of the module, its state as at load.
async function instantiate() {
  const module = await compile();
  return createTressil({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(module, imports).then((instance) => done(instance, module));
      return {};
    },
  });
}

export class Scene {
  static async load() {
    return new Scene(await instantiate());
  }

  constructor(module) {
    this.m = module;
    this.spectraAt = module._tressil_spectra();
    this.samplesAt = module._tressil_samples();
    this.recordAt = module._tressil_record();
    // What happens between frames, by name, as the bridge numbers them.
    const names = module.UTF8ToString(module._tressil_between_names()).split(' ');
    this.betweenNames = names;
  }

  setup(seed) {
    this.m._tressil_setup(seed >>> 0);
  }

  // One record of a spectra file (512 bytes; fewer are padded with silence).
  useSpectra(bytes) {
    const heap = this.m.HEAPU8;
    heap.fill(0, this.spectraAt, this.spectraAt + SPECTRA_RECORD);
    heap.set(bytes.subarray(0, SPECTRA_RECORD), this.spectraAt);
    this.m._tressil_place_spectra();
  }

  // The 512 samples of each channel centred on the time heard, analysed as the
  // host analyses them.
  useSamples(left, right) {
    const heap = this.m.HEAPF32;
    const at = this.samplesAt >> 2;
    heap.set(left, at);
    heap.set(right, at + WINDOW);
    this.m._tressil_analyze();
  }

  // The two spectra the next frame reads (bytes 1028 and 1284 of the record).
  spectra() {
    const heap = this.m.HEAPU8;
    const first = this.recordAt + 1028, second = this.recordAt + 1284;
    return [heap.slice(first, first + 256), heap.slice(second, second + 256)];
  }

  // Steps the scene: one frame at the canvas's size, put on the canvas unless
  // `show` is false (a step caught up on, with a later one shown at once).
  draw(canvas, context, between, show = true) {
    const { width, height } = canvas;
    const mode = this.betweenNames.indexOf(between);
    if (mode < 0) throw new Error(`between must be one of ${this.betweenNames.join(', ')}.`);
    if (!this.m._tressil_draw(width, height, mode)) throw new Error(`no frame of ${width}x${height}`);
    if (show) context.putImageData(this.canvasImage(width, height), 0, 0);
  }

  // The last frame drawn (width x height) as RGBA, in an ImageData over the
  // module's memory: made again only when the frame moved there (a new size, or
  // the memory grown, which leaves the old view empty).
  canvasImage(width, height) {
    const at = this.m._tressil_canvas_pixels();
    const buffer = this.m.HEAPU8.buffer;
    const image = this.image;
    if (image && image.data.buffer === buffer && image.data.byteOffset === at && image.width === width &&
        image.height === height) {
      return image;
    }
    this.image = new ImageData(new Uint8ClampedArray(buffer, at, width * height * 4), width, height);
    return this.image;
  }
}

// The analysis copy of a song the browser decoded at its own rate, when that
// is not the analysis rate: channels 0 and 1 by the hosts' channel rule,
// resampled by the project's resampler as tressil render resamples them, in an
// instance of its own (a scene is made afresh for every start of a song).
const CHUNK_FRAMES = 65536;
export class AnalysisCopy {
  // `buffer`: an AudioBuffer. Gives the event loop a turn now and then, so that
  // the page can show its progress.
  static async make(buffer) {
    const m = await instantiate();
    const channels = Math.min(2, buffer.numberOfChannels);
    const input = m._tressil_track_begin(buffer.sampleRate, channels, CHUNK_FRAMES) >> 2;
    if (!input) throw new Error(`a sample rate of ${buffer.sampleRate} Hz cannot be analysed.`);
    const left = buffer.getChannelData(0), right = channels > 1 ? buffer.getChannelData(1) : null;
    let turn = performance.now();
    for (let from = 0; from < buffer.length; from += CHUNK_FRAMES) {
      const n = Math.min(CHUNK_FRAMES, buffer.length - from);
      const heap = m.HEAPF32;  // anew each time: memory may have grown
      if (!right) {
        heap.set(left.subarray(from, from + n), input);
      } else {
        for (let i = 0; i < n; ++i) {
          heap[input + 2 * i] = left[from + i];
          heap[input + 2 * i + 1] = right[from + i];
        }
      }
      m._tressil_track_append(n);
      if (performance.now() - turn > 100) {
        await new Promise((ok) => setTimeout(ok, 0));
        turn = performance.now();
      }
    }
    return new AnalysisCopy(m, m._tressil_track_finish());
  }

  constructor(module, length) {
    this.m = module;
    this.length = length;  // analysis samples, the resampler's tail included
  }

  // The `size` samples of each side from analysis sample `start` into `left`
  // and `right`; silence outside the sound.
  window(start, left, right) {
    const size = left.length;
    const at = this.m._tressil_track_window(start, size) >> 2;
    const heap = this.m.HEAPF32;
    left.set(heap.subarray(at, at + size));
    right.set(heap.subarray(at + size, at + 2 * size));
  }
}
