// The page in Debian's Chromium, served on localhost by this test: the fixed
// mode's frames against `tressil render --format raw`, a dropped WAV made by
// ffmpeg playing on the audio clock, the microphone through Chromium's fake
// capture device, the keys, a recording, and no console errors. PulseAudio with
// a null sink is the sound server, started and stopped here by its process id.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, statSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
const site = process.env.TRESSIL_SITE;
const render = process.env.TRESSIL_RENDER;
const spectraFile = resolve(here, '../../tests/fixtures/music.spectra');
const work = mkdtempSync(join(tmpdir(), 'tressil-page-'));

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.spectra': 'application/octet-stream',
};

// Files of the site, and under /work/ this test's own; nothing outside them.
function serve(request, response) {
  const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  const [base, rest] = path.startsWith('/work/') ? [work, path.slice(6)] : [site, path.slice(1) || 'index.html'];
  const file = normalize(join(base, rest));
  if (!file.startsWith(base + sep) || !existsSync(file) || !statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  response.end(readFileSync(file));
}

let server, origin, pulse, pulseDir;

function run(command, args, env = process.env) {
  return execFileSync(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
}

before(async () => {
  assert.ok(site && existsSync(join(site, 'index.html')), `no site at ${site}`);
  assert.ok(render && existsSync(render), `no tressil command at ${render}: build the native preset first`);
  server = createServer(serve);
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  origin = `http://127.0.0.1:${server.address().port}`;
  // A sound server of our own with a null sink, so that the page's audio clock runs.
  pulseDir = mkdtempSync(join(tmpdir(), 'tressil-pulse-'));
  process.env.XDG_RUNTIME_DIR = pulseDir;
  pulse = spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '-n',
    '--load=module-native-protocol-unix', '--load=module-null-sink sink_name=tressil_test'], { stdio: 'ignore' });
  for (let i = 0; i < 100; ++i) {
    try {
      run('pactl', ['info']);
      break;
    } catch {
      await new Promise((ok) => setTimeout(ok, 100));
    }
  }
  run('pactl', ['set-default-sink', 'tressil_test']);
  copyFileSync(spectraFile, join(work, 'music.spectra'));
  // A tone at the centre of bin 16 (16 x 44100 / 512 Hz) for the song, and one
  // at bin 40 for the microphone, both made by ffmpeg.
  const tone = (hz, seconds, name) =>
    run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=${hz}:sample_rate=44100:duration=${seconds}`,
      '-af', 'volume=0.5', '-ac', '2', '-c:a', 'pcm_s16le', '-y', join(work, name)]);
  tone(16 * 44100 / 512, 20, 'song.wav');
  tone(40 * 44100 / 512, 30, 'microphone.wav');
  run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'anoisesrc=d=1', '-f', 'u8', '-y', join(work, 'not-audio.wav')]);
});

after(async () => {
  server?.close();
  if (pulse) {
    process.kill(pulse.pid, 'SIGTERM');
    await new Promise((ok) => (pulse.exitCode !== null ? ok() : pulse.once('exit', ok)));
  }
  rmSync(work, { recursive: true, force: true });
  if (pulseDir) rmSync(pulseDir, { recursive: true, force: true });
});

// Debian's Chromium, found on PATH.
function chromiumPath() {
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const candidate = join(dir || '.', 'chromium');
    if (existsSync(candidate)) return candidate;
  }
  throw new Error('chromium is not on PATH');
}

// A browser, a page and the console errors it logs.
async function open(extraArgs = []) {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', ...extraArgs],
  });
  const page = await browser.newPage({ viewport: { width: 480, height: 270 } });
  const errors = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  return { browser, page, errors };
}

// Frame N of tressil render, as RGB bytes, and the canvas's RGBA.
function renderedFrame({ size, seed, frames, between }) {
  const out = join(work, `frames-${size}-${seed}-${frames}-${between}.raw`);
  run(render, ['render', '--spectra', spectraFile, '--seed', String(seed), '--frames', String(frames),
    '--size', size, '--between', between, '--format', 'raw', '-q', '-o', out]);
  const [w, h] = size.split('x').map(Number);
  const all = readFileSync(out);
  assert.equal(all.length, w * h * 4 * frames);
  return all.subarray((frames - 1) * w * h * 4);
}

async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    const c = document.getElementById('scene');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

test('the fixed mode leaves tressil render\'s frame N on a canvas of its size', async () => {
  const { browser, page, errors } = await open();
  try {
    const cases = [
      { size: '64x48', seed: 1, frames: 1, between: 'clear' },
      { size: '97x61', seed: 20261222, frames: 75, between: 'keep' },
      { size: '320x180', seed: 7, frames: 130, between: 'clear' },
      { size: '640x360', seed: 4294967295, frames: 320, between: 'keep' },  // past the file's 300 records
    ];
    for (const c of cases) {
      const expected = renderedFrame(c);
      const query = new URLSearchParams({ spectra: '/work/music.spectra', ...c, seed: String(c.seed), frames: String(c.frames) });
      await page.goto(`${origin}/?${query}`);
      await page.waitForFunction((n) => document.documentElement.dataset.frames === String(n), c.frames);
      const [w, h] = c.size.split('x').map(Number);
      assert.deepEqual(await page.evaluate(() => [scene.width, scene.height]), [w, h], c.size);
      const rgba = await canvasPixels(page);
      let differing = 0;
      for (let i = 0; i < w * h; ++i) {
        const same = rgba[4 * i] === expected[4 * i + 2] && rgba[4 * i + 1] === expected[4 * i + 1] &&
          rgba[4 * i + 2] === expected[4 * i] && rgba[4 * i + 3] === 255;
        differing += same ? 0 : 1;
      }
      assert.equal(differing, 0, `${JSON.stringify(c)}: pixels that differ`);
      // Not a blank frame that would match anything blank.
      assert.ok(expected.some((b, i) => i % 4 !== 3 && b !== 0), `${c.size} frame is black`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});

const data = (page) => page.evaluate(() => ({ ...document.documentElement.dataset }));

// Drops a file of the test's on the page as a user's drag would.
async function drop(page, name) {
  const transfer = await page.evaluateHandle(async (url) => {
    const bytes = await (await fetch(url)).arrayBuffer();
    const t = new DataTransfer();
    t.items.add(new File([bytes], url.split('/').pop(), { type: 'audio/wav' }));
    return t;
  }, `/work/${name}`);
  await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
}

test('a dropped song plays, steps with the audio clock, pauses, records and goes full screen', async () => {
  const { browser, page, errors } = await open();
  try {
    await page.goto(`${origin}/#seed=99`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1');

    // A file the browser cannot decode: a message, and the page goes on.
    await page.setInputFiles('#file', join(work, 'not-audio.wav'));
    await page.waitForSelector('#error:not([hidden])');
    assert.match(await page.textContent('#error'), /could not be decoded/);

    await drop(page, 'song.wav');
    await page.waitForFunction(() => Number(document.documentElement.dataset.frames) > 30, null, { timeout: 10000 });
    let d = await data(page);
    assert.equal(d.state, 'playing');
    assert.equal(d.seed, '99');
    assert.equal(d.loudestBin, '16');
    // The step is the audio time in thirtieths of a second, give or take a
    // display frame; every step is drawn.
    assert.ok(Math.abs(Number(d.step) - Number(d.audioTime) * 30) <= 3, `step ${d.step} at ${d.audioTime} s`);
    assert.ok(Math.abs(Number(d.frames) - (Number(d.step) + 1)) <= 1, `${d.frames} frames by step ${d.step}`);

    // Space pauses: the clock and the frames stop.
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.documentElement.dataset.state === 'paused');
    const paused = await data(page);
    await page.waitForTimeout(500);
    d = await data(page);
    assert.equal(d.frames, paused.frames);
    assert.equal(d.audioTime, paused.audioTime);
    await page.keyboard.press(' ');
    await page.waitForFunction((f) => Number(document.documentElement.dataset.frames) > f + 10, Number(paused.frames));

    // Right seeks five seconds on; a resize draws at the new size.
    const before = Number((await data(page)).audioTime);
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction((t) => Number(document.documentElement.dataset.audioTime) > t + 4, before);
    await page.setViewportSize({ width: 400, height: 300 });
    await page.waitForFunction(() => scene.width === Math.round(400 * devicePixelRatio));
    const resized = Number((await data(page)).frames);
    await page.waitForFunction((f) => Number(document.documentElement.dataset.frames) > f, resized);

    // b cycles what happens between frames; r draws a new seed into the address.
    await page.keyboard.press('b');
    assert.equal((await data(page)).between, 'keep');
    await page.keyboard.press('r');
    const reseeded = await data(page);
    assert.notEqual(reseeded.seed, '99');
    assert.equal(new URL(page.url()).hash, `#seed=${reseeded.seed}`);

    // A recording of the canvas and the sound.
    await page.click('#record');
    await page.waitForTimeout(1500);
    await page.click('#record');
    await page.waitForFunction(() => Number(document.documentElement.dataset.recordingBytes) > 0);
    assert.equal(await page.isVisible('#download'), true);

    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});

test('the microphone through the fake capture device shows the tone\'s bin', async () => {
  const { browser, page, errors } = await open(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${join(work, 'microphone.wav')}`]);
  try {
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await page.click('#microphone');
    await page.waitForFunction(() => Number(document.documentElement.dataset.frames) > 20, null, { timeout: 10000 });
    await page.waitForFunction(() => document.documentElement.dataset.loudestBin === '40', null, { timeout: 5000 });
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});
