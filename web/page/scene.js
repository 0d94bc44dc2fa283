// The module's core in WebAssembly: set-up, spectra in (a spectra file's record
// or the analysis of sample windows) and one frame out onto a canvas.
import createTressil from './tressil.js';

export const WINDOW = 512;  // samples of each channel the analysis takes
export const SPECTRA_RECORD = 512;  // bytes of one frame in a spectra file
export const BETWEEN = ['clear', 'keep', 'fade'];

export class Scene {
  static async load() {
    return new Scene(await createTressil());
  }

  constructor(module) {
    this.m = module;
    this.spectraAt = module._tressil_spectra();
    this.samplesAt = module._tressil_samples();
    this.recordAt = module._tressil_record();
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

  // Draws one frame at the canvas's size and puts it on the canvas.
  draw(canvas, context, between) {
    const { width, height } = canvas;
    const at = this.m._tressil_draw(width, height, BETWEEN.indexOf(between));
    if (!at) throw new Error(`no frame of ${width}x${height}`);
    const pixels = new Uint8ClampedArray(this.m.HEAPU8.buffer, at, width * height * 4);
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
  }
}
