// The page in Debian's Chromium, served on localhost by this test, as people
// use it: the fixed mode's frames against `tressil render --format raw`, then
// one table of user journeys with songs made by ffmpeg (two songs in a row from
// a #seed link, each equal to tressil render's frame; the end and playing
// again; seeking near the end; resize storms; a phone with touch; a recording
// across a song change; live sound; errors; the page opened from disk). The
// journeys start with a user's click and run under the default autoplay
// policy. PulseAudio with a null sink is the sound server, started and
// stopped here by its process id.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, statSync, existsSync, writeFileSync } from 'node:fs';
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
  // A tone at the centre of bin 16 (16 x 44100 / 512 Hz) for the song, one at
  // bin 40 for the microphone, and two songs whose sound changes with time,
  // all made by ffmpeg.
  const make = (source, seconds, name) =>
    run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', source, '-t', String(seconds), '-ac', '2',
      '-c:a', 'pcm_s16le', '-y', join(work, name)]);
  make(`sine=frequency=${16 * 44100 / 512}:sample_rate=44100,volume=0.5`, 20, 'song.wav');
  make(`sine=frequency=${40 * 44100 / 512}:sample_rate=44100,volume=0.5`, 30, 'microphone.wav');
  make('aevalsrc=0.6*sin(2*PI*110*t)*abs(sin(2*PI*1.5*t))|0.5*sin(2*PI*2200*t)*abs(cos(2*PI*0.8*t)):s=44100', 12,
    'first.wav');
  make('aevalsrc=0.7*sin(2*PI*70*t)*(0.5+0.5*sin(2*PI*2*t))+0.2*sin(2*PI*5000*t)|0.6*sin(2*PI*440*t*(1+t/8)):s=44100',
    12, 'second.wav');
  make('aevalsrc=0.6*sin(2*PI*180*t)*abs(sin(2*PI*3*t)):s=44100', 2, 'short.wav');
  // The same kind of song at the other rates the analysis resamples from, and
  // in 5.1, with tones near the analysis rate's upper edge, where another
  // resampler than the project's would give other spectra.
  const wave = '0.5*sin(2*PI*21000*t)*abs(sin(2*PI*1.3*t))+0.4*sin(2*PI*120*t)';
  const other = '0.5*sin(2*PI*20500*t)+0.3*sin(2*PI*15000*t)*abs(cos(2*PI*2*t))';
  for (const [name, channels, rate, layout] of [['rate-48000.wav', `${wave}|${other}`, 48000, 'stereo'],
    ['rate-96000.wav', `${wave}|${other}`, 96000, 'stereo'],
    ['surround-48000.wav', `${wave}|${other}|0.4*sin(2*PI*300*t)|0.5*sin(2*PI*50*t)|${other}|${wave}`, 48000, '5.1']]) {
    run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `aevalsrc=${channels}:s=${rate}:c=${layout}`, '-t', '6',
      '-c:a', 'pcm_s16le', '-y', join(work, name)]);
  }
  run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'anoisesrc=d=1', '-f', 'u8', '-y', join(work, 'not-audio.wav')]);
  writeFileSync(join(work, 'empty.mp3'), '');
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

// A browser (its default autoplay policy), a page and the console errors it
// logs. Every requestAnimationFrame the page asks for is counted.
async function open({ args = [], context = { viewport: { width: 480, height: 270 } } } = {}) {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run', ...args],
  });
  const page = await browser.newPage({ acceptDownloads: true, ...context });
  await page.addInitScript(() => {
    const request = window.requestAnimationFrame.bind(window);
    window.frameRequests = 0;
    window.requestAnimationFrame = (f) => {
      window.frameRequests += 1;
      return request(f);
    };
  });
  const errors = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  return { browser, page, errors };
}

function readRaw(out, size, frames) {
  const [w, h] = size.split('x').map(Number);
  const all = readFileSync(out);
  assert.equal(all.length, w * h * 4 * frames);
  return all.subarray((frames - 1) * w * h * 4);
}

// Frame N of tressil render, as BGRA bytes, from a spectra file or a song.
function renderedFrame({ size, seed, frames, between = 'clear', song = null }) {
  const out = join(work, `frames-${song}-${size}-${seed}-${frames}-${between}.raw`);
  const input = song ? [join(work, song)] : ['--spectra', spectraFile];
  run(render, ['render', ...input, '--seed', String(seed), '--frames', String(frames), '--size', size,
    '--between', between, '--format', 'raw', '-q', '-y', '-o', out]);
  return readRaw(out, size, frames);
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

// Pixels of the canvas (RGBA) that differ from a frame of tressil render (BGRA).
function differing(rgba, expected) {
  let count = 0;
  for (let i = 0; i < expected.length / 4; ++i) {
    const same = rgba[4 * i] === expected[4 * i + 2] && rgba[4 * i + 1] === expected[4 * i + 1] &&
      rgba[4 * i + 2] === expected[4 * i] && rgba[4 * i + 3] === 255;
    count += same ? 0 : 1;
  }
  return count;
}

const data = (page) => page.evaluate(() => ({ ...document.documentElement.dataset }));
// Waits for `predicate` in the page; a timeout says what the page showed.
async function until(page, predicate, arg, timeout = 10000) {
  try {
    return await page.waitForFunction(predicate, arg, { timeout });
  } catch (e) {
    const shown = await page.evaluate(() => JSON.stringify(document.documentElement.dataset)).catch(() => '?');
    e.message += `\nthe page's data: ${shown}`;
    throw e;
  }
}

test('the fixed mode leaves tressil render\'s frame N on a canvas of its size, and says what is wrong', async () => {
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
      await until(page, (n) => document.documentElement.dataset.frames === String(n), c.frames);
      const [w, h] = c.size.split('x').map(Number);
      assert.deepEqual(await page.evaluate(() => [scene.width, scene.height]), [w, h], c.size);
      assert.equal(differing(await canvasPixels(page), expected), 0, `${JSON.stringify(c)}: pixels that differ`);
      // Not a blank frame that would match anything blank.
      assert.ok(expected.some((b, i) => i % 4 !== 3 && b !== 0), `${c.size} frame is black`);
    }
    assert.deepEqual(errors, []);

    // A closed port: no server answers.
    const closed = createServer();
    await new Promise((ok) => closed.listen(0, '127.0.0.1', ok));
    const nowhere = `http://127.0.0.1:${closed.address().port}/music.spectra`;
    await new Promise((ok) => closed.close(ok));
    const faults = [
      ['spectra=/work/music.spectra&seed=1&frames=2', /lacks size/],
      ['spectra=/work/music.spectra&size=64x48&frames=2', /lacks seed/],
      ['spectra=/work/music.spectra&seed=1&size=64x48&frames=2&speed=3', /unknown parameter “speed”/],
      ['spectra=/work/music.spectra&seed=1&size=64x48&frames=2.5', /frames must be/],
      ['spectra=/work/music.spectra&seed=1&size=5000x48&frames=2', /1 to 4096 a side/],
      ['spectra=/work/none.spectra&seed=1&size=64x48&frames=2', /404/],
      [`spectra=${encodeURIComponent(nowhere)}&seed=1&size=64x48&frames=2`, /could not be fetched: no answer/],
    ];
    for (const [query, message] of faults) {
      await page.goto(`${origin}/?${query}`);
      await page.waitForSelector('#error:not([hidden])');
      assert.match(await page.textContent('#error-text'), message, query);
    }
  } finally {
    await browser.close();
  }
});

async function visit(page, hash) {
  await page.goto(`${origin}/${hash}`);
  await until(page, () => document.documentElement.dataset.ready === '1');
}

// Picks a song with the Song… button and the file chooser, as a user does.
async function pick(page, name, { tap = false } = {}) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), tap ? page.tap('#open') : page.click('#open')]);
  await chooser.setFiles(join(work, name));
}
const playing = (page, steps = 20) =>
  until(page, (n) => document.documentElement.dataset.state === 'playing' &&
    Number(document.documentElement.dataset.step) >= n, steps);
// Space from the page itself (a focused button takes Space as a press).
async function key(page, name) {
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press(name);
}
async function pause(page) {
  await key(page, ' ');
  await until(page, () => document.documentElement.dataset.state !== 'playing');
  return data(page);
}

// The canvas now against tressil render SONG --seed N with as many frames as
// the page has stepped: the whole scene, every step drawn once.
async function assertRenderFrame(page, song, seed, what) {
  const d = await data(page);
  const [w, h] = await page.evaluate(() => [scene.width, scene.height]);
  const steps = Number(d.step) + 1;
  assert.equal(Number(d.frames), steps, `${what}: every step drawn once`);
  assert.equal(d.skipped, '0', what);
  const expected = renderedFrame({ size: `${w}x${h}`, seed, frames: steps, song });
  assert.equal(differing(await canvasPixels(page), expected), 0, `${what}: pixels that differ at step ${d.step}`);
}

const journeys = [
  {
    name: 'two songs in a row from a #seed link, and the same song again, each as tressil render draws it',
    async run(page) {
      await visit(page, '#seed=4242');
      for (const song of ['first.wav', 'second.wav', 'second.wav']) {
        await pick(page, song);
        await playing(page, 25);
        await pause(page);
        await assertRenderFrame(page, song, 4242, song);
      }
    },
  },
  {
    name: 'songs at 48 and 96 kHz and in 5.1 are analysed at their own rate, as tressil render analyses them',
    async run(page) {
      await visit(page, '#seed=96');
      for (const [song, rate] of [['rate-48000.wav', '48000'], ['rate-96000.wav', '96000'],
        ['surround-48000.wav', '48000']]) {
        await pick(page, song);
        await playing(page, 20);
        await pause(page);
        assert.equal((await data(page)).decodedRate, rate, song);
        await assertRenderFrame(page, song, 96, song);
      }
    },
  },
  {
    name: 'a song played to its end plays again from the start; a seek near the end stays there',
    async run(page) {
      await visit(page, '#seed=7');
      await pick(page, 'short.wav');
      await until(page, () => document.documentElement.dataset.state === 'ended');
      let d = await data(page);
      assert.equal(d.audioTime, '2.000');
      assert.equal(d.step, '59', 'the last of tressil render\'s 60 frames');
      assert.equal(await page.textContent('#play'), 'Play again');
      // Idle: nothing asked of the display while the song is over.
      const requests = await page.evaluate(() => window.frameRequests);
      await page.waitForTimeout(400);
      assert.equal(await page.evaluate(() => window.frameRequests), requests, 'frames requested at the end');
      await page.click('#play');
      await playing(page, 15);
      await pause(page);
      await assertRenderFrame(page, 'short.wav', 7, 'played again');
      // Five seconds on from 0.5 s of a 2 s song: the end, not the start.
      await key(page, ' ');
      await key(page, 'ArrowRight');
      await until(page, () => document.documentElement.dataset.state === 'ended');
      d = await data(page);
      assert.equal(d.audioTime, '2.000');
      await key(page, ' ');
      await playing(page, 5);
      assert.ok(Number((await data(page)).audioTime) < 1.5);
    },
  },
  {
    name: 'resize storms step the scene only with the clock; paused, the last frame stays unstretched',
    async run(page) {
      await visit(page, '#seed=11');
      await pick(page, 'first.wav');
      await playing(page, 5);
      for (let i = 0; i < 40; ++i) {
        await page.setViewportSize({ width: 400 + 7 * i, height: 220 + 3 * (i % 9) });
        await page.waitForTimeout(25);
      }
      await page.setViewportSize({ width: 480, height: 270 });
      await until(page, (f) => Number(document.documentElement.dataset.step) > f + 3, Number((await data(page)).step));
      await pause(page);
      await assertRenderFrame(page, 'first.wav', 11, 'after the storm');
      // Paused: a resize leaves the canvas as drawn, shown at its own size.
      const frames = (await data(page)).frames;
      await page.setViewportSize({ width: 400, height: 300 });
      await page.waitForTimeout(200);
      assert.deepEqual(await page.evaluate(() => [scene.width, scene.height, scene.style.width, scene.style.height,
        scene.getBoundingClientRect().width]), [480, 270, '480px', '270px', 480]);
      assert.equal((await data(page)).frames, frames);
      await key(page, ' ');
      await until(page, () => scene.width === 400 && scene.height === 300);
    },
  },
  {
    name: 'a phone: taps bring the controls back, the seek bar takes a tap, full screen, one scale at the cap',
    context: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true },
    async run(page) {
      await visit(page, '#seed=5');
      assert.equal(await page.isVisible('#hint .for-touch'), true);
      assert.equal(await page.isVisible('#controls'), true, 'controls before any song');
      await pick(page, 'song.wav', { tap: true });
      await playing(page, 10);
      // 1170x2532 device pixels: scaled as one to fit 2160 rows.
      const [w, h] = await page.evaluate(() => [scene.width, scene.height]);
      assert.equal(h, 2160);
      assert.ok(Math.abs(w / h - 390 / 844) < 0.002, `${w}x${h}`);
      // Untouched, the controls fade and take no taps; a tap brings them back.
      await until(page, () => getComputedStyle(document.getElementById('controls')).visibility === 'hidden', null, 6000);
      const seed = (await data(page)).seed;
      const box = await page.evaluate(() => JSON.parse(JSON.stringify(document.getElementById('seed').getBoundingClientRect())));
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      assert.equal((await data(page)).seed, seed, 'a faded button took the tap');
      await until(page, () => getComputedStyle(document.getElementById('controls')).visibility === 'visible');
      // A tap at three quarters of the bar seeks there (15 s of 20).
      const bar = await page.evaluate(() => JSON.parse(JSON.stringify(document.getElementById('seek').getBoundingClientRect())));
      await page.touchscreen.tap(bar.x + bar.width * 0.75, bar.y + bar.height / 2);
      await until(page, () => Math.abs(Number(document.documentElement.dataset.audioTime) - 15) < 1.5);
      await page.tap('#fullscreen');
      await until(page, () => document.fullscreenElement !== null);
    },
  },
  {
    name: 'a recording across a song change and a pause is offered, named, with its length and sound',
    async run(page) {
      await visit(page, '#seed=31');
      await pick(page, 'first.wav');
      await playing(page, 5);
      await page.click('#record');
      await page.waitForTimeout(1000);
      // A pause offers the clip so far, and the recording goes on after it.
      await pause(page);
      await until(page, () => document.documentElement.dataset.recordingFinished === 'false');
      assert.match(await page.textContent('#download'), /first-seed-31\.webm \(1\.\d s so far\)/);
      await page.waitForTimeout(1000);  // left out of the clip
      await key(page, ' ');
      await page.waitForTimeout(1000);
      await pick(page, 'second.wav');
      await until(page, () => document.documentElement.dataset.recordingFinished === 'true');
      await playing(page, 5);
      const d = await data(page);
      assert.equal(d.recording, 'no');
      assert.equal(d.recordingName, 'first-seed-31.webm');
      assert.equal(await page.textContent('#record'), 'Record');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
      assert.equal(download.suggestedFilename(), 'first-seed-31.webm');
      const clip = join(work, 'clip.webm');
      await download.saveAs(clip);
      const probe = JSON.parse(run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration:stream=codec_type',
        '-of', 'json', clip]).toString());
      const seconds = Number(probe.format.duration);
      assert.ok(seconds > 1.6 && seconds < 2.8, `a clip of ${seconds} s, for 2 s recorded and 1 s paused`);
      assert.deepEqual(probe.streams.map((s) => s.codec_type).sort(), ['audio', 'video']);
      // Its sound is the song's, not silence.
      const volume = spawnSync('ffmpeg', ['-hide_banner', '-i', clip, '-af', 'volumedetect', '-vn', '-f', 'null', '-'],
        { encoding: 'utf8' }).stderr;
      const peak = Number(/max_volume: (-?[\d.]+) dB/.exec(volume)?.[1]);
      assert.ok(peak > -20, `the clip's sound peaks at ${peak} dB`);
    },
  },
  {
    name: 'errors say their cause and close',
    async run(page) {
      await visit(page, '');
      for (const [file, message] of [['empty.mp3', /“empty.mp3” is empty/],
        ['not-audio.wav', /is not a sound file this browser decodes/]]) {
        await pick(page, file);
        await page.waitForSelector('#error:not([hidden])');
        assert.match(await page.textContent('#error-text'), message);
        await page.click('#error-close');
        assert.equal(await page.isVisible('#error'), false);
      }
      // The keys, listed on ? and closed with Escape; every control reached with Tab.
      await key(page, '?');
      assert.equal(await page.isVisible('#keys'), true);
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#keys'), false);
      await page.evaluate(() => document.activeElement?.blur());
      const reached = [];
      for (let i = 0; i < 7; ++i) {
        await page.keyboard.press('Tab');
        reached.push(await page.evaluate(() => document.activeElement.id));
      }
      assert.deepEqual(reached, ['open', 'microphone', 'tab', 'between', 'seed', 'fullscreen', 'help']);
      // Over plain http at another name than localhost, live sound cannot be had, and the page says why.
      await page.goto(origin.replace('127.0.0.1', 'tressil.test'));
      await until(page, () => document.documentElement.dataset.ready === '1');
      for (const button of ['#microphone', '#tab']) {
        await page.click(button);
        await page.waitForSelector('#error:not([hidden])');
        assert.match(await page.textContent('#error-text'), /needs a secure page: open it over https, or at http:\/\/localhost/);
        await page.keyboard.press('Escape');
      }
    },
    args: ['--host-resolver-rules=MAP tressil.test 127.0.0.1'],
  },
  {
    name: 'the microphone through the fake capture device shows the tone\'s bin and pauses',
    args: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
      '--use-file-for-fake-audio-capture=MICROPHONE'],
    async run(page) {
      await visit(page, '');
      await page.click('#microphone');
      await until(page, () => Number(document.documentElement.dataset.frames) > 20);
      await until(page, () => document.documentElement.dataset.loudestBin === '40', null, 5000);
      assert.equal(await page.textContent('#microphone'), 'Stop microphone');
      assert.equal(await page.textContent('#play'), 'Pause');
      await page.click('#play');
      assert.equal((await data(page)).state, 'paused');
      assert.equal(await page.textContent('#play'), 'Play');
      await page.click('#microphone');
      assert.equal((await data(page)).state, 'idle');
    },
  },
];

for (const journey of journeys) {
  test(journey.name, async () => {
    const args = (journey.args ?? []).map((a) => a.replace('MICROPHONE', join(work, 'microphone.wav')));
    const { browser, page, errors } = await open({ args, ...(journey.context ? { context: journey.context } : {}) });
    try {
      await journey.run(page);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
}

test('opened from disk, the page says in plain text that it must be served', async () => {
  const { browser, page } = await open();
  try {
    await page.goto(`file://${join(site, 'index.html')}`);
    await page.waitForTimeout(300);
    assert.equal(await page.isVisible('#unserved'), true);
    assert.match(await page.textContent('#unserved'), /must be served.*tressil web --open/s);
  } finally {
    await browser.close();
  }
});

// `tressil web` as a user starts it; its first line on standard output is the address.
function startWeb(args) {
  const child = spawn(render, ['web', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  const exited = new Promise((ok) => child.once('exit', (code, signal) => ok({ code, signal, err })));
  const address = new Promise((ok, fail) => {
    child.stdout.on('data', () => out.includes('\n') && ok(out.split('\n')[0]));
    exited.then(({ code }) => fail(new Error(`tressil web ended (${code}): ${err}`)));
  });
  address.catch(() => {});  // a start that is meant to fail is awaited through `exited`
  return { child, address, exited };
}

test('tressil web serves the site to Chromium on 127.0.0.1 and stops on SIGINT', async () => {
  const web = startWeb(['--port', '0', '--site', site]);
  const { browser, page, errors } = await open();
  try {
    const address = await web.address;
    assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    const wasm = await page.request.get(`${address}tressil.wasm`);
    assert.equal(wasm.headers()['content-type'], 'application/wasm');
    for (const [path, status] of [['index.html', 200], ['main.js', 200], ['none.js', 404]]) {
      assert.equal((await page.request.get(`${address}${path}`)).status(), status, path);
    }
    // Nothing above the site, however the climb is written (sent as is: a
    // browser would tidy the path first).
    for (const path of ['/../web/index.html', '/%2e%2e/site/index.html', '/.%2E/site/main.js']) {
      const answer = await new Promise((ok, fail) => {
        const socket = connect(Number(new URL(address).port), '127.0.0.1', () =>
          socket.end(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`));
        let text = '';
        socket.on('data', (d) => (text += d));
        socket.on('end', () => ok(text));
        socket.on('error', fail);
      });
      assert.match(answer, /^HTTP\/1\.1 404 /, path);
    }
    await page.goto(address);
    await until(page, () => document.documentElement.dataset.ready === '1');
    assert.equal(await page.isVisible('#unserved'), false);
    // The same port again: taken, said in one line, status 2.
    const again = startWeb(['--port', new URL(address).port, '--site', site]);
    const refused = await again.exited;
    assert.equal(refused.code, 2);
    assert.match(refused.err, /^tressil: port \d+ is in use; choose another with --port/);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    web.child.kill('SIGINT');
  }
  const { code, signal, err } = await web.exited;
  assert.deepEqual([code, signal], [0, null]);
  assert.match(err, /tressil: stopped\n$/);
});
