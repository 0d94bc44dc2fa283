#pragma once
// Any number of channels to two, for a sound track or a speaker that takes
// stereo: even channels to the left, odd ones to the right, each side the mean
// of its own, so that pairs recorded as left and right stay so and nothing
// clips; a mono channel goes to both sides. (The analysis reads channels 0 and
// 1 instead: see analysis_channels.h.)

#include <cstdint>

namespace tressil::host {

// `frames` frames of `channels` interleaved channels to `frames` stereo frames.
void FoldToStereo(const float* interleaved, std::int64_t frames, int channels, float* stereo);

}  // namespace tressil::host
