// Measures the page's frame time in Debian's Chromium: the fixed mode draws the
// fixture's spectra at each size, and the page reports the time its frames
// took (analysis-free: spectra in, frame on the canvas). Then the same frames
// drawn by the WebAssembly core alone, without the canvas: the module, the
// clearing between frames and the copy into RGBA (draw_ms).
//
//   node web/measure-frame-time.mjs SITE_FOLDER SPECTRA_FILE [FRAMES] [WxH...]
import { createServer } from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { join, extname, normalize, sep } from 'node:path';
import { chromium } from 'playwright-core';

const [site, spectra, framesText = '300', ...sizes] = process.argv.slice(2);
if (!site || !spectra || !existsSync(join(site, 'index.html')) || !existsSync(spectra)) {
  console.error('usage: node web/measure-frame-time.mjs SITE_FOLDER SPECTRA_FILE [FRAMES] [WxH...]');
  process.exit(2);
}
const frames = Number(framesText);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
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
for (const size of sizes.length ? sizes : ['1280x720', '1920x1080']) {
  const query = new URLSearchParams({ spectra: '/fixture.spectra', seed: '1', frames: String(frames), size });
  await page.goto(`${origin}/?${query}`);
  await page.waitForFunction(() => document.documentElement.dataset.frames, null, { timeout: 300000 });
  const ms = Number(await page.evaluate(() => document.documentElement.dataset.drawMs));
  const [width, height] = size.split('x').map(Number);
  const drawMs = await page.evaluate(async ({ frames, width, height }) => {
    const { Scene, SPECTRA_RECORD } = await import('./scene.js');
    const spectra = new Uint8Array(await (await fetch('/fixture.spectra')).arrayBuffer());
    const scene = await Scene.load();
    scene.setup(1);
    const started = performance.now();
    for (let n = 0; n < frames; ++n) {
      const at = n * SPECTRA_RECORD;
      scene.useSpectra(at < spectra.length ? spectra.subarray(at, at + SPECTRA_RECORD) : new Uint8Array(0));
      if (!scene.m._tressil_draw(width, height, 0)) throw new Error(`no frame of ${width}x${height}`);
    }
    return performance.now() - started;
  }, { frames, width, height });
  console.log(`size ${size} frames ${frames} mean_ms ${(ms / frames).toFixed(3)} draw_ms ${(drawMs / frames).toFixed(3)}`);
}
await browser.close();
server.close();
