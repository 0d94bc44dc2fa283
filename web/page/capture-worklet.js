// Passes each block of microphone samples to the page: the first two channels
// (a mono input twice), copied, since the engine reuses its buffers.
class Capture extends AudioWorkletProcessor {
  process(inputs) {
    const input = inputs[0];
    if (input && input.length > 0) {
      const left = input[0].slice();
      const right = (input[1] || input[0]).slice();
      this.port.postMessage([left, right], [left.buffer, right.buffer]);
    }
    return true;
  }
}
registerProcessor('tressil-capture', Capture);
