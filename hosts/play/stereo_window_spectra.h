#pragma once
// Spectra from samples held in memory: a song being played, or the latest
// samples captured, at the live rate. The same window and scale as `tressil
// render`: kWindowSize frames of each of the two channels, silence outside the
// samples given.

#include <array>
#include <cstdint>

#include "core/audio_record.h"
#include "hosts/common/source_spectra.h"

namespace tressil::host {

class StereoWindowSpectra {
 public:
  // stereo: `frames` interleaved left/right frames. Analyses the window that
  // starts at frame `start` (which may lie before 0 or past the end) into the
  // record's two spectra.
  void Analyse(const float* stereo, std::int64_t frames, std::int64_t start, AudioRecord& record);

 private:
  RecordSpectra analyzer_;
  std::array<float, kWindowSize> left_{};
  std::array<float, kWindowSize> right_{};
};

}  // namespace tressil::host
