/*
 * Centres a window of sound on each frame's time and fills the record's two spectra, one per
 * channel.
 */
#include "hosts/common/analysis.h"

namespace tressil::host {

AudioAnalysis::AudioAnalysis(AudioSource& source, int fps, std::int64_t trackLength, AudioSink* sink)
    : feed_(source, trackLength, sink), rate_(source.SampleRate()), fps_(fps) {}

void AudioAnalysis::Next(std::int64_t frame, AudioRecord& record) {
  const std::int64_t centre = frame * rate_ / fps_;
  // Frame 0 is centred on sample 0, so half its window precedes the sound.
  feed_.Window(centre - kWindowSize / 2, kWindowSize, left_.data(), right_.data());
  analyzer_.Analyze(left_.data(), record.data() + tressil::kFirstSpectrumOffset);
  analyzer_.Analyze(right_.data(), record.data() + tressil::kSecondSpectrumOffset);
}

}  // namespace tressil::host
