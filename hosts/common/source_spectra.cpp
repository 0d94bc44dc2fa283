/*
 * Maps a frame to its sample position at kAnalysisRate, takes the window around it from the feed
 * and has both channels analysed into the record.
 */
#include "hosts/common/source_spectra.h"

namespace tressil::host {

SourceSpectra::SourceSpectra(AudioSource& source, FrameRate fps, std::int64_t trackLength, AudioSink* sink)
    : feed_(source, trackLength, sink), fps_(fps) {}

void SourceSpectra::Next(std::int64_t frame, AudioRecord& record) {
  const std::int64_t centre = fps_.SampleOf(frame, kAnalysisRate);
  // The first windows start before sample 0, as half of each lies ahead of its centre.
  feed_.Window(centre - kWindowSize / 2, kWindowSize, left_.data(), right_.data());
  analyzer_.Analyze(left_.data(), right_.data(), record);
}

}  // namespace tressil::host
