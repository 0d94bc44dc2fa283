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

export class Scene {
  static async load() {
    const module = await compile();
    return new Scene(
      await createTressil({
        instantiateWasm(imports, done) {
          WebAssembly.instantiate(module, imports).then((instance) => done(instance, module));
          return {};
        },
      }),
    );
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
    const at = this.m._tressil_draw(width, height, mode);
    if (!at) throw new Error(`no frame of ${width}x${height}`);
    if (!show) return;
    const pixels = new Uint8ClampedArray(this.m.HEAPU8.buffer, at, width * height * 4);
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
  }
}
