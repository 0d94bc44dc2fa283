#pragma once
// The records of a sound held whole in memory: a song the live viewer plays, a
// file the page has decoded. The same path as `tressil render`'s analysis
// (SourceSpectra): the sound at any rate and channel count, its analysis copy
// by the channel rule at kAnalysisRate (AnalysisTrack), windows of kWindowSize
// samples centred on the frame's time, and their spectra (RecordSpectra); so
// the same samples give the same records in every host.

#include <array>
#include <cstdint>

#include "core/audio_record.h"
#include "hosts/common/analysis_track.h"
#include "hosts/common/frame_rate.h"
#include "hosts/common/record_spectra.h"

namespace tressil::host {

// Silence given after a sound, at its own rate: more than the resampler's taps
// reach at any rate a file may have, so that the tail is complete; past it the
// analysis copy is silence, as render's is.
inline constexpr std::int64_t kAnalysisTailFrames = 4096;

class HeldSoundSpectra {
 public:
  // `frames` interleaved frames of `channels` channels at `rate`.
  HeldSoundSpectra(const float* interleaved, std::int64_t frames, int channels, int rate);

  // The record whose windows are centred on analysis sample `centre` (the
  // time in seconds times kAnalysisRate); silence outside the sound.
  void RecordAround(std::int64_t centre, AudioRecord& record);

  // The record of frame `frame` of a video at `fps`, as `tressil render` makes it.
  void RecordOfFrame(FrameRate fps, std::int64_t frame, AudioRecord& record) {
    RecordAround(fps.SampleOf(frame, kAnalysisRate), record);
  }

  // Analysis samples the sound lasts, its resampler's tail included.
  std::int64_t Length() const { return track_.End(); }

 private:
  AnalysisTrack track_;
  RecordSpectra spectra_;
  std::array<float, kWindowSize> left_{};
  std::array<float, kWindowSize> right_{};
};

}  // namespace tressil::host
