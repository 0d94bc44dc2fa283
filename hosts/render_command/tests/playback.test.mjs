// Every container and codec pairing a browser can be expected to play, made by
// `tressil render` and played in Debian's Chromium through playwright-core: the
// video reaches HAVE_ENOUGH_DATA and presents frames. Served on localhost by
// this test, on a port of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const render = process.env.TRESSIL_RENDER;
const webFolder = process.env.TRESSIL_WEB;  // where npm installed playwright-core
const { chromium } = createRequire(join(webFolder, 'package.json'))('playwright-core');
const work = mkdtempSync(join(tmpdir(), 'tressil-playback-'));

const pairings = [
  { name: 'h264.mp4', codec: 'h264', type: 'video/mp4' },
  { name: 'vp9.webm', codec: 'vp9', type: 'video/webm' },
  { name: 'av1.webm', codec: 'av1', type: 'video/webm' },
  { name: 'av1.mp4', codec: 'av1', type: 'video/mp4' },
];

let server, origin, browser;

before(async () => {
  assert.ok(render && existsSync(render), `no tressil command at ${render}`);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=220:sample_rate=44100:duration=2',
    '-ac', '2', '-c:a', 'flac', '-y', join(work, 'song.flac')]);
  for (const p of pairings) {
    execFileSync(render, ['render', join(work, 'song.flac'), '--size', '320x180', '--video-codec', p.codec,
      '--seed', '1', '-q', '-o', join(work, p.name)]);
  }
  server = createServer((request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname.slice(1);
    const pairing = pairings.find((p) => p.name === name);
    if (name === '') {
      response.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>playback</title>');
    } else if (pairing) {
      response.writeHead(200, { 'Content-Type': pairing.type }).end(readFileSync(join(work, name)));
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
      '--disable-component-update', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

for (const p of pairings) {
  test(`${p.name} plays in Chromium`, async () => {
    const page = await browser.newPage();
    await page.goto(origin + '/');
    const played = await page.evaluate(async (name) => {
      const video = document.createElement('video');
      video.muted = true;
      document.body.append(video);
      const failed = new Promise((ok) => video.addEventListener('error', () => ok(`error ${video.error?.code}`)));
      const presented = new Promise((ok) => video.requestVideoFrameCallback(() => ok('presented')));
      video.src = '/' + name;
      await Promise.race([video.play(), failed]);
      const outcome = await Promise.race([presented, failed,
        new Promise((ok) => setTimeout(() => ok('no frame within 20 s'), 20000))]);
      return { outcome, readyState: video.readyState, frames: video.getVideoPlaybackQuality().totalVideoFrames,
        width: video.videoWidth };
    }, p.name);
    await page.close();
    assert.equal(played.outcome, 'presented', `${p.name}: ${JSON.stringify(played)}`);
    assert.equal(played.readyState, 4, `${p.name}: HAVE_ENOUGH_DATA`);
    assert.ok(played.frames > 0, `${p.name}: ${JSON.stringify(played)}`);
    assert.equal(played.width, 320);
  });
}
