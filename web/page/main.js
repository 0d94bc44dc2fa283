// The page: the scene on a canvas that fills the window, driven by a dropped or
// picked song or by live sound at 30 steps a second of audio time, or, with
// ?spectra=..., a fixed number of frames from a spectra file.
import { Scene, SPECTRA_RECORD } from './scene.js';
import { Song, SongError, LiveSound, LiveError, RATE } from './audio.js';
import { Recorder } from './recorder.js';

const STEPS_PER_SECOND = 30;
const SAMPLES_PER_STEP = RATE / STEPS_PER_SECOND;  // 1470, as tressil render's frame n is at n * rate / fps
const MAX_WIDTH = 3840, MAX_HEIGHT = 2160;
const STEPS_PER_DISPLAY_FRAME = 8;  // steps caught up on in one display frame; the rest in the next ones
const MOST_BEHIND = 60;  // steps behind the clock (a tab that was hidden) past which the scene jumps to it
const IDLE_MS = 3000;  // controls fade after this long without input while a source runs

const $ = (id) => document.getElementById(id);
const canvas = $('scene');
const context = canvas.getContext('2d', { alpha: false });
const root = document.documentElement;

function showError(text) {
  $('error-text').textContent = text;
  $('error').hidden = false;
  root.dataset.error = text;
}
function clearError() {
  $('error').hidden = true;
  delete root.dataset.error;
}

function parseSeed(text) {
  if (!/^\d{1,10}$/.test(text ?? '')) return null;
  const n = Number(text);
  return n <= 0xffffffff ? n : null;
}

// ?spectra=URL&seed=S&frames=N&size=WxH[&between=clear|keep]: exactly N
// frames, frame N left on a canvas of exactly W x H pixels.
const FIXED_USAGE = '?spectra=URL&seed=S&frames=N&size=WxH, and optionally &between=clear or keep';
async function runFixed(params) {
  root.classList.add('fixed-size');
  for (const key of params.keys()) {
    if (!['spectra', 'seed', 'frames', 'size', 'between'].includes(key)) {
      throw new Error(`unknown parameter “${key}”: the address takes ${FIXED_USAGE}.`);
    }
  }
  for (const key of ['spectra', 'seed', 'frames', 'size']) {
    if (!params.get(key)) throw new Error(`the address lacks ${key}: it takes ${FIXED_USAGE}.`);
  }
  const seed = parseSeed(params.get('seed'));
  const frames = /^\d{1,6}$/.test(params.get('frames')) ? Number(params.get('frames')) : NaN;
  const size = /^(\d{1,5})x(\d{1,5})$/.exec(params.get('size'));
  const between = params.get('between') ?? 'clear';
  const width = size ? Number(size[1]) : 0, height = size ? Number(size[2]) : 0;
  if (seed === null) throw new Error('seed must be a whole number from 0 to 4294967295.');
  if (!(frames >= 1 && frames <= 100000)) throw new Error('frames must be a whole number from 1 to 100000.');
  if (!size || width < 1 || height < 1 || width > 4096 || height > 4096) {
    throw new Error('size must be WxH, 1 to 4096 a side.');
  }
  if (between !== 'clear' && between !== 'keep') throw new Error('between must be clear or keep.');
  // Only a web address is fetched, relative to the page.
  const url = new URL(params.get('spectra'), location.href);
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error('spectra must be an http(s) address.');
  let response;
  try {
    response = await fetch(url);
  } catch (e) {
    throw new Error(`the spectra file ${url} could not be fetched: no answer from the server, or it refused ` +
      `the request (${e.message || e.name}).`);
  }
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

// The canvas size for the window: its device pixels, scaled down as one (both
// sides alike, so that spheres stay round) when it would pass the cap.
function canvasSize() {
  const ratio = window.devicePixelRatio || 1;
  const w = window.innerWidth * ratio, h = window.innerHeight * ratio;
  const scale = Math.min(1, MAX_WIDTH / w, MAX_HEIGHT / h);
  return {
    width: Math.max(1, Math.min(MAX_WIDTH, Math.round(w * scale))),
    height: Math.max(1, Math.min(MAX_HEIGHT, Math.round(h * scale))),
    cssWidth: window.innerWidth,
    cssHeight: window.innerHeight,
  };
}

function baseName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

class Player {
  constructor(scene) {
    this.scene = scene;
    this.source = null;
    this.step = -1;  // the last step drawn
    this.frames = 0;  // steps drawn in this scene
    this.skipped = 0;  // steps jumped over in this scene
    this.between = scene.betweenNames[0];
    this.seed = this.seedFromAddress() ?? this.newSeed();
    this.recorder = null;
    this.looping = false;
    this.dragging = false;  // the seek bar is held
    this.scene.setup(this.seed);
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

  // The scene as a new tressil render starts it: the module as at load, then
  // set-up with the seed.
  async freshScene() {
    this.scene = await Scene.load();
    this.scene.setup(this.seed);
    this.step = -1;
    this.frames = 0;
    this.skipped = 0;
  }

  // Stops what plays (and the clip being recorded, which is offered).
  stopSource() {
    this.finishRecording();
    if (this.source) {
      this.source.close();
      this.source.context.suspend();
    }
    this.source = null;
    document.body.classList.remove('has-source');
    this.publish();
  }

  use(source) {
    return this.serial(() => this.useNow(source));
  }

  async useNow(source) {
    this.stopSource();
    await this.freshScene();
    this.source = source;
    source.onend = () => (source instanceof Song ? this.ended() : this.stopSource());
    document.body.classList.add('has-source');
    await source.play();
    this.started();
  }

  started() {
    if (this.source?.playing) this.recorder?.resume();
    this.publish();
    this.loop();
  }

  // One change of what plays at a time: a key pressed while the sound clock is
  // being resumed waits for it, so that the two never interleave.
  serial(change) {
    this.changing = (this.changing ?? Promise.resolve()).then(change, change);
    return this.changing;
  }

  toggle() {
    return this.serial(() => this.toggleNow());
  }

  async toggleNow() {
    const s = this.source;
    if (!s) return;
    if (s.playing) {
      s.pause();
      this.paused();
      return;
    }
    if (s.ended) {
      // The same song again from the start: a fresh scene.
      s.rewind();
      await this.freshScene();
    }
    await s.play();
    this.started();
  }

  paused() {
    this.recorder?.pause();
    // Nothing plays: the sound card's clock need not run either.
    this.source?.context.suspend();
    this.publish();
  }

  ended() {
    this.catchUp();
    this.paused();
  }

  seekTo(seconds) {
    return this.serial(() => this.seekNow(seconds));
  }

  async seekNow(seconds) {
    const s = this.source;
    if (!(s instanceof Song)) return;
    await s.seek(seconds);
    this.step = Math.min(Math.floor(s.position() * STEPS_PER_SECOND), this.lastStep()) - 1;
    if (!s.ended) this.publish();
  }

  seekBy(seconds) {
    return this.serial(() => this.source instanceof Song && this.seekNow(this.source.position() + seconds));
  }

  // The last step of a song: its frame count in tressil render, less one.
  lastStep() {
    const d = this.source?.duration ?? Infinity;
    return Number.isFinite(d) ? Math.max(0, Math.ceil(d * STEPS_PER_SECOND) - 1) : Infinity;
  }

  drawStep(step, show) {
    const centre = this.source instanceof Song ? step * SAMPLES_PER_STEP : 0;
    const [left, right] = this.source.samples(centre);
    this.scene.useSamples(left, right);
    this.scene.draw(canvas, context, this.between, show);
    this.frames += 1;
  }

  // The steps the audio clock has reached since the last display frame, each
  // drawn once at the window's size as it is now, the last one shown.
  catchUp() {
    const s = this.source;
    if (!s) return;
    const target = Math.min(Math.floor(s.position() * STEPS_PER_SECOND), this.lastStep());
    if (target <= this.step) return;
    if (target - this.step > MOST_BEHIND) {
      this.skipped += target - this.step - 1;
      this.step = target - 1;
    }
    const size = canvasSize();
    if (canvas.width !== size.width || canvas.height !== size.height) {
      canvas.width = size.width;
      canvas.height = size.height;
    }
    // Until the next step, a resize leaves this frame at its own size.
    canvas.style.width = `${size.cssWidth}px`;
    canvas.style.height = `${size.cssHeight}px`;
    const last = Math.min(target, this.step + STEPS_PER_DISPLAY_FRAME);
    for (let n = this.step + 1; n <= last; ++n) this.drawStep(n, n === last);
    this.step = last;
    this.publish();
  }

  // One display frame after another while a source plays and the page is
  // seen; nothing is scheduled otherwise.
  loop() {
    if (this.looping) return;
    this.looping = true;
    const frame = () => {
      if (!this.source?.playing) {
        this.looping = false;
        return;
      }
      this.catchUp();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  startRecording() {
    const s = this.source;
    if (!s || this.recorder) return;
    const name = `${baseName(s.name)}-seed-${this.seed}.webm`;
    this.recorder = new Recorder(canvas, s, name, (blob, seconds, finished) => {
      const link = $('download');
      if (link.href) URL.revokeObjectURL(link.href);
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.textContent = `Download ${name} (${seconds.toFixed(1)} s${finished ? '' : ' so far'})`;
      link.hidden = false;
      root.dataset.recordingBytes = String(blob.size);
      root.dataset.recordingName = name;
      root.dataset.recordingFinished = String(finished);
    });
    if (!s.playing) this.recorder.pause();
    this.publish();
  }

  finishRecording() {
    if (!this.recorder) return;
    this.recorder.stop();
    this.recorder = null;
    this.publish();
  }

  publish() {
    const s = this.source;
    const state = !s ? 'idle' : s.playing ? 'playing' : s.ended ? 'ended' : 'paused';
    root.dataset.state = state;
    root.dataset.frames = String(this.frames);
    root.dataset.step = String(this.step);
    root.dataset.skipped = String(this.skipped);
    root.dataset.seed = String(this.seed);
    root.dataset.between = this.between;
    root.dataset.recording = this.recorder ? 'yes' : 'no';
    if (document.body.classList.contains('running') !== (state === 'playing')) {
      document.body.classList.toggle('running', state === 'playing');
      this.onrunning?.();
    }
    if (s instanceof Song) root.dataset.decodedRate = String(s.rate);
    if (s) {
      root.dataset.audioTime = s.position().toFixed(3);
      const first = this.scene.spectra()[0];
      let loudest = 0;
      for (let k = 1; k < first.length; ++k) if (first[k] > first[loudest]) loudest = k;
      root.dataset.loudestBin = String(loudest);
    }
    const play = $('play');
    play.disabled = !s;
    play.textContent = state === 'playing' ? 'Pause' : state === 'ended' ? 'Play again' : 'Play';
    for (const [id, name, word] of [['microphone', 'microphone', 'Microphone'], ['tab', 'tab audio', 'Tab audio']]) {
      const on = s instanceof LiveSound && s.name === name;
      $(id).setAttribute('aria-pressed', String(on));
      $(id).textContent = on ? `Stop ${word.toLowerCase()}` : word;
    }
    const seek = $('seek');
    const song = s instanceof Song ? s : null;
    seek.disabled = !song;
    if (song && !this.dragging) {
      seek.max = String(song.duration);
      seek.value = String(s.position());
    }
    $('between').textContent = `Between: ${this.between}`;
    const record = $('record');
    record.disabled = !s;
    record.textContent = this.recorder ? 'Stop recording' : 'Record';
    record.setAttribute('aria-pressed', String(!!this.recorder));
    const where = song ? `${formatTime(s.position())} / ${formatTime(s.duration)}` : s ? 'live' : '';
    const paused = s && !s.playing ? (state === 'ended' ? ' · ended' : ' · paused') : '';
    $('status').textContent = s ? `${s.name} · ${where}${paused} · seed ${this.seed}` : `seed ${this.seed}`;
  }
}

function formatTime(t) {
  const m = Math.floor(t / 60), sec = Math.floor(t % 60);
  return `${m}:${String(sec).padStart(2, '0')}`;
}

function describeLiveError(e, what) {
  if (e instanceof LiveError) return e.message;
  if (e.name === 'NotAllowedError' || e.name === 'SecurityError') {
    return `${what} was refused: allow it in the browser and try again.`;
  }
  if (e.name === 'NotFoundError' || e.name === 'OverconstrainedError') return `No ${what.toLowerCase()} was found.`;
  if (e.name === 'NotReadableError') return `${what} is in use by another program or could not be opened.`;
  if (e.name === 'NotSupportedError' || e.name === 'TypeError') return `This browser offers no ${what.toLowerCase()}.`;
  return `${what} could not be used (${e.message || e.name}).`;
}

async function runInteractive() {
  if (typeof AudioWorkletNode === 'undefined' || !window.AudioContext) {
    throw new Error('This browser lacks AudioWorklet, which the page needs to analyse sound. Try a current Chromium, Firefox or Safari.');
  }
  const player = new Player(await Scene.load());
  window.tressilPlayer = player;

  const busy = (text) => {
    root.dataset.busy = text ?? '';
    $('status').textContent = text ?? $('status').textContent;
  };
  const openFile = async (file) => {
    clearError();
    player.stopSource();
    busy(`decoding ${file.name}...`);
    let song;
    try {
      song = await Song.open(file);
    } catch (e) {
      busy(null);
      player.publish();
      showError(e instanceof SongError ? e.message : `“${file.name}” could not be read (${e.message || e.name}).`);
      return;
    }
    busy(null);
    await player.use(song);
  };
  const openLive = async (kind) => {
    clearError();
    const s = player.source;
    const name = kind === 'microphone' ? 'microphone' : 'tab audio';
    if (s instanceof LiveSound && s.name === name) {
      player.stopSource();
      return;
    }
    const what = kind === 'microphone' ? 'The microphone' : 'Tab audio';
    try {
      await player.use(await (kind === 'microphone' ? LiveSound.microphone() : LiveSound.tab()));
    } catch (e) {
      player.publish();
      showError(describeLiveError(e, what));
    }
  };

  $('open').addEventListener('click', () => $('file').click());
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
  $('microphone').addEventListener('click', () => openLive('microphone'));
  $('tab').addEventListener('click', () => openLive('tab'));
  $('play').addEventListener('click', () => player.toggle());
  $('between').addEventListener('click', () => cycleBetween());
  $('seed').addEventListener('click', () => player.reseed(player.newSeed()));
  $('record').addEventListener('click', () => toggleRecording());
  $('fullscreen').addEventListener('click', () => toggleFullscreen());
  $('help').addEventListener('click', () => toggleKeys());
  $('keys-close').addEventListener('click', () => toggleKeys(false));
  $('error-close').addEventListener('click', () => clearError());
  // A control pressed with a pointer gives the focus back, so that Space and
  // the arrows are the page's keys again; one pressed from the keyboard keeps it.
  $('controls').addEventListener('click', (e) => {
    if (e.detail > 0 && e.target instanceof HTMLButtonElement) e.target.blur();
  });

  // The seek bar: the song follows on release (a tap is a press and a
  // release); while held, the clock does not move it.
  const seek = $('seek');
  seek.addEventListener('input', () => {
    player.dragging = true;
  });
  seek.addEventListener('change', async () => {
    player.dragging = false;
    await player.seekTo(Number(seek.value));
  });

  const cycleBetween = () => {
    const names = player.scene.betweenNames;
    player.between = names[(names.indexOf(player.between) + 1) % names.length];
    player.publish();
  };
  const toggleRecording = () => {
    if (player.recorder) {
      player.finishRecording();
      return;
    }
    try {
      player.startRecording();
    } catch (e) {
      player.recorder = null;
      showError(`Recording is not available in this browser (${e.message || e.name}).`);
    }
  };
  const toggleFullscreen = () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (!root.requestFullscreen) showError('This browser offers no full screen to pages.');
    else root.requestFullscreen().catch((err) => showError(`Full screen was refused (${err.message}).`));
  };
  const toggleKeys = (show = $('keys').hidden) => {
    $('keys').hidden = !show;
    $('help').setAttribute('aria-expanded', String(show));
    if (show) $('keys-close').focus();
  };

  const keys = {
    ' ': () => player.toggle(),
    f: toggleFullscreen,
    ArrowLeft: () => player.seekBy(-5),
    ArrowRight: () => player.seekBy(5),
    b: cycleBetween,
    r: () => player.reseed(player.newSeed()),
    o: () => $('file').click(),
    m: () => openLive('microphone'),
    '?': () => toggleKeys(),
    Escape: () => {
      toggleKeys(false);
      clearError();
    },
  };
  window.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement && e.target.type !== 'range') return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const action = keys[e.key];
    if (!action) return;
    // Space and the arrows on a focused button or the bar stay the page's keys.
    if (e.key === ' ' && e.target instanceof HTMLButtonElement) return;
    if (e.target === seek && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) return;
    e.preventDefault();
    action();
  });
  window.addEventListener('hashchange', () => {
    const seed = player.seedFromAddress();
    if (seed !== null && seed !== player.seed) player.reseed(seed);
  });

  // Controls fade while a source runs and nothing is touched; any input brings
  // them back, and they stay while a pointer is down on them or they have focus.
  let idleTimer = 0, held = false;
  const wake = () => {
    document.body.classList.remove('idle');
    clearTimeout(idleTimer);
    if (!document.body.classList.contains('running')) return;
    idleTimer = setTimeout(() => {
      // Keyboard focus on a control keeps them; a tapped button's focus does not.
      const focused = document.activeElement;
      const keyboard = $('controls').contains(focused) && focused.matches(':focus-visible');
      if (!held && !keyboard) document.body.classList.add('idle');
    }, IDLE_MS);
  };
  player.onrunning = wake;
  for (const type of ['pointermove', 'pointerdown', 'pointerup', 'keydown', 'focusin']) {
    window.addEventListener(type, wake);
  }
  $('controls').addEventListener('pointerdown', () => (held = true));
  // A tap on faded controls only brings them back: the click it makes is not a press.
  let swallowClick = false;
  window.addEventListener('pointerdown', () => {
    swallowClick = document.body.classList.contains('idle');
  }, true);
  window.addEventListener('click', (e) => {
    if (swallowClick && $('controls').contains(e.target)) {
      e.preventDefault();
      e.stopPropagation();
    }
    swallowClick = false;
  }, true);
  window.addEventListener('pointerup', () => (held = false));
  window.addEventListener('pointercancel', () => (held = false));
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) player.loop();
  });
  wake();
  root.dataset.ready = '1';
}

async function start() {
  // The scripts run: the page is served.
  $('unserved').hidden = true;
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
