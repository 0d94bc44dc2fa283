/*
 * Averages each frame's channels into one left and one right sample; mono is handled apart, since
 * its right side would have 1 / 2 = 0 channels to divide by.
 */
#include "hosts/common/stereo_fold.h"

#include <cstddef>

namespace tressil::host {

void FoldToStereo(const float* interleaved, std::int64_t frames, int channels, float* stereo) {
  if (channels == 1) {
    for (std::int64_t i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = interleaved[i];
    return;
  }
  // Three channels count (3 + 1) / 2 = 2 left and 3 / 2 = 1 right.
  const float leftShare = 1.0f / static_cast<float>((channels + 1) / 2);
  const float rightShare = 1.0f / static_cast<float>(channels / 2);
  for (std::int64_t i = 0; i < frames; ++i) {
    const float* frame = interleaved + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
    float left = 0.0f, right = 0.0f;
    for (int c = 0; c + 1 < channels; c += 2) {
      left += frame[c];
      right += frame[c + 1];
    }
    if (channels % 2 != 0) left += frame[channels - 1];
    stereo[2 * i] = left * leftShare;
    stereo[2 * i + 1] = right * rightShare;
  }
}

}  // namespace tressil::host
