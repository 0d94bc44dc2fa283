/*
 * Splits interleaved sound into two sides and resamples both in step, so one start_ and End()
 * serve both. Append grows the buffers, ForgetBefore trims their front and Window copies from what
 * remains.
 */
#include "hosts/common/analysis_track.h"

#include <algorithm>

namespace tressil::host {

AnalysisTrack::AnalysisTrack(int rate, int channels)
    : channels_(channels), leftRate_(rate), rightRate_(rate) {}

void AnalysisTrack::Append(const float* interleaved, std::int64_t frames) {
  sideLeft_.resize(static_cast<std::size_t>(frames));
  sideRight_.resize(static_cast<std::size_t>(frames));
  const int second = channels_ > 1 ? 1 : 0;
  for (std::int64_t i = 0; i < frames; ++i) {
    sideLeft_[i] = interleaved[i * channels_];
    sideRight_[i] = interleaved[i * channels_ + second];
  }
  leftRate_.Push(sideLeft_.data(), frames, left_);
  rightRate_.Push(sideRight_.data(), frames, right_);
}

void AnalysisTrack::ForgetBefore(std::int64_t sample) {
  // Clamped to End(): with start_ 100 and End() 300, a request for 500 drops 200 and start_
  // becomes 300.
  const std::int64_t drop = std::min(sample, End()) - start_;
  if (drop <= 0) return;
  left_.erase(left_.begin(), left_.begin() + drop);
  right_.erase(right_.begin(), right_.begin() + drop);
  start_ += drop;
}

void AnalysisTrack::Window(std::int64_t start, int size, float* left, float* right) const {
  const std::int64_t end = End();
  for (int i = 0; i < size; ++i) {
    const std::int64_t at = start + i;
    if (at < 0 || at >= end) {
      left[i] = right[i] = 0.0f;
      continue;
    }
    // The caller must not ask for forgotten samples, from 0 up to start_: the index would wrap.
    left[i] = left_[static_cast<std::size_t>(at - start_)];
    right[i] = right_[static_cast<std::size_t>(at - start_)];
  }
}

}  // namespace tressil::host
