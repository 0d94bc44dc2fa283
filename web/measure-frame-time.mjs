// Measures the page's frame time in Debian's Chromium, at each size over the
// fixture's spectra, with the seed frame_timer takes by default (the same
// frames as its figures):
// - page_ms: the fixed mode's own figure, its N frames drawn and put on the
//   canvas one after another, divided by N (the mean);
// - medians per frame, in the page, of the module alone drawing over the last
//   frame as frame_timer does (module_ms), the page's clearing and the module
//   (draw_ms), the copy into RGBA (copy_ms), putImageData (put_ms) and the
//   whole step: spectra in, frame drawn, copied and put on the canvas (frame_ms).
// With --native FRAME_TIMER it runs that native frame_timer on the two-lane
// kernel (the page's) before each browser run, and prints the ratios of the
// medians; --runs N repeats the pair N times, alternating.
//
//   node web/measure-frame-time.mjs [--native FRAME_TIMER] [--runs N] SITE_FOLDER SPECTRA_FILE [FRAMES] [WxH...]
import { createServer } from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join, extname, normalize, sep } from 'node:path';
import { chromium } from 'playwright-core';

const SEED = 20261222;  // frame_timer's default
const args = process.argv.slice(2);
let native = null, runs = 1, badOption = false;
while (!badOption && args[0]?.startsWith('--')) {
  const [option, value] = args.splice(0, 2);
  if (option === '--native' && value) native = value;
  else if (option === '--runs' && /^[1-9]\d*$/.test(value ?? '')) runs = Number(value);
  else badOption = true;
}
const [site, spectra, framesText = '300', ...sizeList] = args;
const frames = Number(framesText);
const sizes = sizeList.length ? sizeList : ['1280x720', '1920x1080'];
if (badOption || !site || !spectra || !existsSync(join(site, 'index.html')) || !existsSync(spectra) ||
    !(frames >= 1) || sizes.some((s) => !/^\d+x\d+$/.test(s)) || (native && !existsSync(native))) {
  console.error('usage: node web/measure-frame-time.mjs [--native FRAME_TIMER] [--runs N] SITE_FOLDER SPECTRA_FILE ' +
    '[FRAMES] [WxH...]');
  process.exit(2);
}
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
// Served cross-origin isolated, so that the page's clock reads to microseconds
// (otherwise to a tenth of a millisecond).
const isolated = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
const server = createServer((request, response) => {
  for (const [name, value] of Object.entries(isolated)) response.setHeader(name, value);
  const path = new URL(request.url, 'http://localhost').pathname;
  if (path === '/fixture.spectra') return response.end(readFileSync(spectra));
  const file = normalize(join(site, path.slice(1) || 'index.html'));
  if (!file.startsWith(site + sep) || !existsSync(file)) return response.writeHead(404).end();
  response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  response.end(readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;
const executablePath = (process.env.PATH ?? '').split(':').map((d) => join(d, 'chromium')).find((p) => existsSync(p));
const browser = await chromium.launch({ executablePath });
const page = await browser.newPage();

// The browser's figures for one size.
async function measurePage(size) {
  const query = new URLSearchParams({ spectra: '/fixture.spectra', seed: String(SEED), frames: String(frames), size });
  await page.goto(`${origin}/?${query}`);
  await page.waitForFunction(() => document.documentElement.dataset.frames, null, { timeout: 300000 });
  const pageMs = Number(await page.evaluate(() => document.documentElement.dataset.drawMs)) / frames;
  const [width, height] = size.split('x').map(Number);
  const medians = await page.evaluate(async ({ frames, width, height, seed }) => {
    const { Scene, SPECTRA_RECORD } = await import('./scene.js');
    const spectra = new Uint8Array(await (await fetch('/fixture.spectra')).arrayBuffer());
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d', { alpha: false });
    const median = (list) => list.sort((a, b) => a - b)[list.length >> 1];
    const spectraOf = (n) => {
      const at = (n % Math.max(1, Math.floor(spectra.length / SPECTRA_RECORD))) * SPECTRA_RECORD;
      return spectra.subarray(at, at + SPECTRA_RECORD);
    };
    const run = async (between, phases) => {
      const scene = await Scene.load();
      scene.setup(seed);
      const mode = scene.betweenNames.indexOf(between);
      const times = phases.map(() => []);
      for (let n = 0; n < frames; ++n) {
        const t = [performance.now()];
        scene.useSpectra(spectraOf(n));
        t.push(performance.now());
        if (!scene.m._tressil_draw(width, height, mode)) throw new Error(`no frame of ${width}x${height}`);
        t.push(performance.now());
        if (phases.length > 1) {
          const image = scene.canvasImage(width, height);
          t.push(performance.now());
          context.putImageData(image, 0, 0);
          t.push(performance.now());
        }
        phases.forEach(([from, to], i) => times[i].push(t[to] - t[from]));
      }
      return times.map(median);
    };
    const [module] = await run('keep', [[1, 2]]);
    const [draw, copy, put, frame] = await run('clear', [[1, 2], [2, 3], [3, 4], [0, 4]]);
    return { module, draw, copy, put, frame };
  }, { frames, width, height, seed: SEED });
  return { pageMs, ...medians };
}

// The native two-lane kernel's median for one size.
function measureNative(size) {
  const line = execFileSync(native, ['--spectra', spectra, '--frames', String(frames), '--seed', String(SEED),
    '--lanes', '2', size], { encoding: 'utf8' });
  return Number(/median_ms (\S+)/.exec(line)[1]);
}

const f = (v) => v.toFixed(3);
for (let r = 0; r < runs; ++r) {
  for (const size of sizes) {
    const nativeMs = native ? measureNative(size) : null;
    const m = await measurePage(size);
    let line = `size ${size} frames ${frames} seed ${SEED} page_ms ${f(m.pageMs)} module_ms ${f(m.module)} ` +
      `draw_ms ${f(m.draw)} copy_ms ${f(m.copy)} put_ms ${f(m.put)} frame_ms ${f(m.frame)}`;
    if (native) {
      line += ` native_ms ${f(nativeMs)} module/native ${(m.module / nativeMs).toFixed(2)}` +
        ` frame/native ${(m.frame / nativeMs).toFixed(2)}`;
    }
    console.log(line);
  }
}
await browser.close();
server.close();
