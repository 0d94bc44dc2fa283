// A clip of the canvas with the sound: MediaRecorder on the canvas's stream and
// an audio track from a destination the source is connected to (an unconnected
// destination gives an empty file), offered as WebM. Paused time is left out
// (the recorder pauses with the source), and the file gets its duration in the
// header, which MediaRecorder leaves out.

const TYPES = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm'];

export class Recorder {
  // done(blob, seconds, finished): the clip so far at each pause (a whole file
  // that the recording goes on from when the source plays again), and the
  // whole clip when it is finished.
  constructor(canvas, source, name, done) {
    const context = source.context;
    this.name = name;
    this.destination = context.createMediaStreamDestination();
    this.output = source.output;
    this.output.connect(this.destination);
    this.stream = canvas.captureStream(30);
    for (const track of this.destination.stream.getAudioTracks()) this.stream.addTrack(track);
    const type = TYPES.find((t) => MediaRecorder.isTypeSupported(t));
    this.chunks = [];
    this.recorded = 0;  // milliseconds before the current run
    this.runningSince = performance.now();
    this.media = new MediaRecorder(this.stream, type ? { mimeType: type } : undefined);
    this.done = done;
    this.offerOnData = false;
    this.media.ondataavailable = (e) => {
      if (e.data.size > 0) this.chunks.push(e.data);
      if (this.offerOnData && this.media.state === 'paused') this.offer(false);
      this.offerOnData = false;
    };
    this.media.onstop = () => this.offer(true);
    this.media.start(250);
  }

  get recording() {
    return this.media.state === 'recording';
  }

  async offer(finished) {
    const recorded = this.recorded;
    const blob = await withDuration(new Blob(this.chunks, { type: 'video/webm' }), recorded);
    // A clip so far that the finished one overtook is not offered.
    if (!finished && this.media.state === 'inactive') return;
    this.done(blob, recorded / 1000, finished);
  }

  // Leaves the time until resume() out; offers the clip so far.
  pause() {
    if (this.media.state !== 'recording') return;
    this.media.pause();
    this.recorded += performance.now() - this.runningSince;
    this.offerOnData = true;
    this.media.requestData();
  }

  resume() {
    if (this.media.state !== 'paused') return;
    this.runningSince = performance.now();
    this.media.resume();
  }

  // Ends the clip; the source may be closed at once after.
  stop() {
    if (this.media.state === 'inactive') return;
    if (this.media.state === 'recording') {
      this.media.pause();
      this.recorded += performance.now() - this.runningSince;
    }
    this.media.stop();
    try {
      this.output.disconnect(this.destination);
    } catch {
      // Already disconnected by the source's own close.
    }
    this.stream.getTracks().forEach((t) => t.stop());
  }
}

// EBML: an element's ID keeps its length marker, a size drops it.
function readVint(bytes, at, keepMarker) {
  const first = bytes[at];
  let length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
  if (length > 8) throw new Error('not EBML');
  let value = keepMarker ? first : first & (0xff >> length);
  let unknown = value === (0xff >> length);
  for (let i = 1; i < length; ++i) {
    value = value * 256 + bytes[at + i];
    unknown &&= bytes[at + i] === 0xff;
  }
  return { value, length, unknown: !keepMarker && unknown };
}

function sizeVint8(size) {
  const out = new Uint8Array(8);
  let v = size;
  for (let i = 7; i > 0; --i) {
    out[i] = v % 256;
    v = Math.floor(v / 256);
  }
  out[0] = 0x01;
  return out;
}

const SEGMENT = 0x18538067, INFO = 0x1549a966, DURATION = 0x4489, TIMECODE_SCALE = 0x2ad7b1;

// The clip with a Duration element in its segment's Info (in the file's
// timecode units), or as it was if it already has one or is not as expected.
export async function withDuration(blob, milliseconds) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  try {
    let at = 0;
    const header = readVint(bytes, at, true);
    const headerSize = readVint(bytes, at + header.length, false);
    at += header.length + headerSize.length + headerSize.value;
    const segmentId = readVint(bytes, at, true);
    if (segmentId.value !== SEGMENT) return blob;
    const segmentSize = readVint(bytes, at + segmentId.length, false);
    const segmentSizeAt = at + segmentId.length;
    let child = segmentSizeAt + segmentSize.length;
    while (child < bytes.length) {
      const id = readVint(bytes, child, true);
      const size = readVint(bytes, child + id.length, false);
      const body = child + id.length + size.length;
      if (id.value !== INFO) {
        if (size.unknown) return blob;
        child = body + size.value;
        continue;
      }
      let scale = 1e6;  // nanoseconds a timecode unit
      for (let e = body; e < body + size.value; ) {
        const eid = readVint(bytes, e, true);
        const esize = readVint(bytes, e + eid.length, false);
        const ebody = e + eid.length + esize.length;
        if (eid.value === DURATION) return blob;
        if (eid.value === TIMECODE_SCALE) {
          scale = 0;
          for (let i = 0; i < esize.value; ++i) scale = scale * 256 + bytes[ebody + i];
        }
        e = ebody + esize.value;
      }
      const duration = new Uint8Array(11);
      duration.set([0x44, 0x89, 0x88]);
      new DataView(duration.buffer).setFloat64(3, (milliseconds * 1e6) / scale);
      const parts = [];
      parts.push(bytes.subarray(0, segmentSizeAt));
      parts.push(segmentSize.unknown ? bytes.subarray(segmentSizeAt, segmentSizeAt + segmentSize.length)
        : sizeVint8(segmentSize.value + (8 - size.length) + duration.length));
      parts.push(bytes.subarray(segmentSizeAt + segmentSize.length, child + id.length));
      parts.push(sizeVint8(size.value + duration.length));
      parts.push(bytes.subarray(body, body + size.value), duration, bytes.subarray(body + size.value));
      return new Blob(parts, { type: blob.type });
    }
  } catch {
    // Not the layout expected: the clip as recorded.
  }
  return blob;
}
