#pragma once
// The analysis copy of a sound, which every host's spectra are taken from:
// whatever the sound's rate and channel count, channel 0 feeds the left side
// and channel 1 the right (a mono sound feeds both): the channel rule; each
// side is resampled to kAnalysisRate by the project's own resampler. Made the
// same way from the same samples, it holds the same bits in every host.

#include <cstdint>
#include <vector>

#include "hosts/common/analysis_resampler.h"

namespace tressil::host {

class AnalysisTrack {
 public:
  // rate and channels: of the sound given to Append.
  AnalysisTrack(int rate, int channels);

  // Takes the next `frames` interleaved frames of the sound. Silence given
  // after the sound's end draws the resampler's tail out.
  void Append(const float* interleaved, std::int64_t frames);

  // One past the last analysis sample made so far (samples count from 0).
  std::int64_t End() const { return start_ + static_cast<std::int64_t>(left_.size()); }

  // Forgets the samples before `sample`: no later window will ask for them.
  void ForgetBefore(std::int64_t sample);

  // Copies `size` samples of each side from analysis sample `start`; those
  // before 0 are silence, those at or past End() too.
  void Window(std::int64_t start, int size, float* left, float* right) const;

  // Samples held: what the last windows need, or the whole sound when nothing is forgotten.
  std::int64_t Held() const { return static_cast<std::int64_t>(left_.size()); }

 private:
  int channels_;
  AnalysisResampler leftRate_;
  AnalysisResampler rightRate_;
  std::vector<float> left_;  // from start_
  std::vector<float> right_;
  std::int64_t start_ = 0;  // analysis sample of left_[0]
  std::vector<float> sideLeft_;
  std::vector<float> sideRight_;
};

}  // namespace tressil::host
