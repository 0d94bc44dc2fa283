// A clip of the canvas with the sound: MediaRecorder on the canvas's stream and
// an audio track from a destination the source is connected to (an unconnected
// destination gives an empty file), offered as WebM.
export class Recorder {
  constructor(canvas, source, done) {
    const context = source.context;
    this.destination = context.createMediaStreamDestination();
    this.source = source;
    source.output.connect(this.destination);
    const stream = canvas.captureStream(30);
    for (const track of this.destination.stream.getAudioTracks()) stream.addTrack(track);
    const type = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm'].find((t) =>
      MediaRecorder.isTypeSupported(t),
    );
    this.chunks = [];
    this.media = new MediaRecorder(stream, type ? { mimeType: type } : undefined);
    this.media.ondataavailable = (e) => {
      if (e.data.size > 0) this.chunks.push(e.data);
    };
    this.media.onstop = () => {
      this.source.output.disconnect(this.destination);
      stream.getTracks().forEach((t) => t.stop());
      done(new Blob(this.chunks, { type: 'video/webm' }));
    };
    this.media.start(250);
  }

  stop() {
    if (this.media.state !== 'inactive') this.media.stop();
  }
}
