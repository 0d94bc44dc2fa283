// The page: the scene on a canvas that fills the window, driven by a dropped or
// picked song or by the microphone at 30 steps a second of audio time, or, with
// ?spectra=..., a fixed number of frames from a spectra file.
import { Scene, BETWEEN, SPECTRA_RECORD } from './scene.js';
import { Song, Microphone, RATE } from './audio.js';
import { Recorder } from './recorder.js';

const STEPS_PER_SECOND = 30;
const SAMPLES_PER_STEP = RATE / STEPS_PER_SECOND;  // 1470, as tressil render's frame n is at n * rate / fps
const MAX_WIDTH = 3840, MAX_HEIGHT = 2160;
const MAX_CATCH_UP = 4;  // steps drawn in one display frame before the rest are skipped

const $ = (id) => document.getElementById(id);
const canvas = $('scene');
const context = canvas.getContext('2d', { alpha: false });
const root = document.documentElement;

function showError(text) {
  const box = $('error');
  box.textContent = text;
  box.hidden = false;
}
function clearError() {
  $('error').hidden = true;
}

function parseSeed(text) {
  if (!/^\d{1,10}$/.test(text ?? '')) return null;
  const n = Number(text);
  return n <= 0xffffffff ? n : null;
}

// ?spectra=URL&seed=S&frames=N&size=WxH&between=clear|keep: exactly N frames,
// frame N left on a canvas of exactly W x H pixels.
async function runFixed(params) {
  root.classList.add('fixed-size');
  const seed = parseSeed(params.get('seed') ?? '0');
  const frames = Number(params.get('frames') ?? '1');
  const size = /^(\d{1,5})x(\d{1,5})$/.exec(params.get('size') ?? '640x480');
  const between = params.get('between') ?? 'clear';
  const width = size ? Number(size[1]) : 0, height = size ? Number(size[2]) : 0;
  if (seed === null) throw new Error('seed must be a whole number from 0 to 4294967295.');
  if (!Number.isInteger(frames) || frames < 1 || frames > 100000) throw new Error('frames must be from 1 to 100000.');
  if (!size || width < 1 || height < 1 || width > 4096 || height > 4096) {
    throw new Error('size must be WxH, 1 to 4096 a side.');
  }
  if (between !== 'clear' && between !== 'keep') throw new Error('between must be clear or keep.');
  // Only a web address is fetched, relative to the page.
  const url = new URL(params.get('spectra'), location.href);
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error('spectra must be an http(s) address.');
  const response = await fetch(url);
  if (!response.ok) throw new Error(`the spectra file could not be read (${response.status} ${response.statusText}).`);
  const spectra = new Uint8Array(await response.arrayBuffer());
  const scene = await Scene.load();
  canvas.width = width;
  canvas.height = height;
  scene.setup(seed);
  const started = performance.now();
  for (let n = 0; n < frames; ++n) {
    // Frames past the file's end get silent spectra, as tressil render gives them.
    const at = n * SPECTRA_RECORD;
    scene.useSpectra(at < spectra.length ? spectra.subarray(at, at + SPECTRA_RECORD) : new Uint8Array(0));
    scene.draw(canvas, context, between);
  }
  // The drawing alone, the spectra and the canvas included, for measurements.
  root.dataset.drawMs = (performance.now() - started).toFixed(1);
  root.dataset.frames = String(frames);
}

class Player {
  constructor(scene) {
    this.scene = scene;
    this.source = null;
    this.step = -1;  // the last step drawn
    this.frames = 0;  // frames drawn for this source
    this.between = 'clear';
    this.seed = this.seedFromAddress() ?? this.newSeed();
    this.recorder = null;
    this.lastImage = null;
    this.scene.setup(this.seed);
    this.fitCanvas();
    this.publish();
  }

  seedFromAddress() {
    return parseSeed(new URLSearchParams(location.hash.slice(1)).get('seed'));
  }

  newSeed() {
    const seed = crypto.getRandomValues(new Uint32Array(1))[0];
    history.replaceState(null, '', `#seed=${seed}`);
    return seed;
  }

  reseed(seed) {
    this.seed = seed;
    this.scene.setup(seed);
    this.publish();
  }

  // The canvas at the window's device pixels, at most 3840x2160.
  fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.min(MAX_WIDTH, Math.round(window.innerWidth * ratio)));
    const height = Math.max(1, Math.min(MAX_HEIGHT, Math.round(window.innerHeight * ratio)));
    if (canvas.width === width && canvas.height === height) return;
    canvas.width = width;
    canvas.height = height;
    if (this.source && !this.source.playing && this.frames > 0) {
      // Paused: the scene does not step; the last frame is shown at the new size.
      if (this.lastImage) context.drawImage(this.lastImage, 0, 0, width, height);
    } else if (this.source) {
      this.drawStep(Math.max(this.step, 0));
    }
  }

  async use(source) {
    if (this.source) this.source.close();
    this.recorder?.stop();
    this.source = source;
    document.body.classList.add('has-source');
    this.step = -1;
    this.frames = 0;
    $('play').disabled = !(source instanceof Song);
    $('record').disabled = false;
    await source.play();
    this.publish();
  }

  async toggle() {
    if (!this.source) return;
    if (this.source.playing) this.source.pause();
    else await this.source.play();
    this.publish();
  }

  async seekBy(seconds) {
    if (!(this.source instanceof Song)) return;
    await this.source.seek(this.source.position() + seconds);
    this.step = Math.floor(this.source.position() * STEPS_PER_SECOND) - 1;
    this.publish();
  }

  drawStep(step) {
    const centre = this.source instanceof Song ? step * SAMPLES_PER_STEP : 0;
    const [left, right] = this.source.samples(centre);
    this.scene.useSamples(left, right);
    this.scene.draw(canvas, context, this.between);
    this.frames += 1;
    this.lastImage = null;
  }

  // Called every display frame: the steps the audio clock has reached since
  // the last one, each drawn, so that keep and fade look as in tressil render.
  tick() {
    const s = this.source;
    if (s && s.playing) {
      const target = Math.floor(s.position() * STEPS_PER_SECOND);
      if (target > this.step) {
        const first = Math.max(this.step + 1, target - MAX_CATCH_UP + 1);
        for (let n = first; n <= target; ++n) this.drawStep(n);
        this.step = target;
        this.publish();
      }
    }
    // A song that ran out pauses itself.
    if (s && !s.playing && root.dataset.state === 'playing') this.publish();
  }

  keepLastImage() {
    if (this.lastImage || this.frames === 0) return;
    createImageBitmap(canvas).then((image) => (this.lastImage = image));
  }

  publish() {
    const s = this.source;
    root.dataset.state = !s ? 'idle' : s.playing ? 'playing' : 'paused';
    root.dataset.frames = String(this.frames);
    root.dataset.step = String(this.step);
    root.dataset.seed = String(this.seed);
    root.dataset.between = this.between;
    if (s) {
      root.dataset.audioTime = s.position().toFixed(3);
      const first = this.scene.spectra()[0];
      let loudest = 0;
      for (let k = 1; k < first.length; ++k) if (first[k] > first[loudest]) loudest = k;
      root.dataset.loudestBin = String(loudest);
    }
    if (s && !s.playing) this.keepLastImage();
    $('play').textContent = s && s.playing ? 'Pause' : 'Play';
    $('between').textContent = `Between: ${this.between}`;
    const where = s instanceof Song ? `${formatTime(s.position())} / ${formatTime(s.duration)}` : s ? 'live' : '';
    $('status').textContent = s ? `${s.name} · ${where} · seed ${this.seed}` : `seed ${this.seed}`;
  }
}

function formatTime(t) {
  const m = Math.floor(t / 60), sec = Math.floor(t % 60);
  return `${m}:${String(sec).padStart(2, '0')}`;
}

function describeMicrophoneError(e) {
  if (e.name === 'NotAllowedError' || e.name === 'SecurityError') return 'The microphone was refused: allow it in the browser and try again.';
  if (e.name === 'NotFoundError' || e.name === 'OverconstrainedError') return 'No microphone was found.';
  if (e.name === 'NotReadableError') return 'The microphone is in use by another program or could not be opened.';
  return `The microphone could not be used: ${e.message || e.name}.`;
}

async function runInteractive() {
  if (typeof AudioWorkletNode === 'undefined' || !window.AudioContext) {
    throw new Error('This browser lacks AudioWorklet, which the page needs to analyse sound. Try a current Chromium, Firefox or Safari.');
  }
  const player = new Player(await Scene.load());
  window.tressilPlayer = player;

  const openFile = async (file) => {
    clearError();
    let song;
    try {
      song = await Song.open(file);
    } catch (e) {
      showError(`“${file.name}” could not be decoded by this browser (${e.message || e.name}). Try MP3, AAC/M4A, Ogg, Opus, FLAC or WAV.`);
      return;
    }
    await player.use(song);
  };

  $('file').addEventListener('change', (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (file) openFile(file);
  });
  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    const file = e.dataTransfer?.files?.[0];
    if (file) openFile(file);
  });
  $('microphone').addEventListener('click', async () => {
    clearError();
    try {
      await player.use(await Microphone.open());
    } catch (e) {
      showError(describeMicrophoneError(e));
    }
  });
  $('play').addEventListener('click', () => player.toggle());
  $('between').addEventListener('click', () => cycleBetween());
  $('seed').addEventListener('click', () => player.reseed(player.newSeed()));
  $('record').addEventListener('click', () => toggleRecording());

  const cycleBetween = () => {
    player.between = BETWEEN[(BETWEEN.indexOf(player.between) + 1) % BETWEEN.length];
    player.publish();
  };
  const toggleRecording = () => {
    if (player.recorder) {
      player.recorder.stop();
      return;
    }
    if (!player.source) return;
    try {
      player.recorder = new Recorder(canvas, player.source, (blob) => {
        player.recorder = null;
        $('record').textContent = 'Record';
        const link = $('download');
        if (link.href) URL.revokeObjectURL(link.href);
        link.href = URL.createObjectURL(blob);
        link.hidden = false;
        root.dataset.recordingBytes = String(blob.size);
      });
      $('record').textContent = 'Stop recording';
    } catch (e) {
      player.recorder = null;
      showError(`Recording is not available in this browser (${e.message || e.name}).`);
    }
  };

  window.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === ' ') {
      e.preventDefault();
      player.toggle();
    } else if (e.key === 'f') {
      if (document.fullscreenElement) document.exitFullscreen();
      else root.requestFullscreen().catch((err) => showError(`Full screen was refused (${err.message}).`));
    } else if (e.key === 'ArrowLeft') {
      player.seekBy(-5);
    } else if (e.key === 'ArrowRight') {
      player.seekBy(5);
    } else if (e.key === 'b') {
      cycleBetween();
    } else if (e.key === 'r') {
      player.reseed(player.newSeed());
    }
  });
  window.addEventListener('hashchange', () => {
    const seed = player.seedFromAddress();
    if (seed !== null && seed !== player.seed) player.reseed(seed);
  });
  window.addEventListener('resize', () => player.fitCanvas());

  let idleTimer = 0;
  window.addEventListener('pointermove', () => {
    document.body.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => document.body.classList.add('idle'), 3000);
  });

  const frame = () => {
    player.tick();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  root.dataset.ready = '1';
}

async function start() {
  if (typeof WebAssembly !== 'object') {
    showError('This browser cannot run WebAssembly, which the scene is made in.');
    return;
  }
  const params = new URLSearchParams(location.search);
  try {
    if (params.has('spectra')) await runFixed(params);
    else await runInteractive();
  } catch (e) {
    showError(e.message || String(e));
  }
}

start();
