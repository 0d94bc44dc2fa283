#include "hosts/common/held_sound_spectra.h"

#include <vector>

namespace tressil::host {
namespace {

// Silence after the sound, at its own rate: more than the resampler's taps
// reach at any rate a file may have, so that the tail is complete; past it the
// analysis copy is silence, as render's is.
constexpr std::int64_t kTailFrames = 4096;

}  // namespace

HeldSoundSpectra::HeldSoundSpectra(const float* interleaved, std::int64_t frames, int channels, int rate)
    : track_(rate, channels) {
  track_.Append(interleaved, frames);
  const std::vector<float> silence(static_cast<std::size_t>(kTailFrames * channels), 0.0f);
  track_.Append(silence.data(), kTailFrames);
}

void HeldSoundSpectra::RecordAround(std::int64_t centre, AudioRecord& record) {
  track_.Window(centre - kWindowSize / 2, kWindowSize, left_.data(), right_.data());
  spectra_.Analyze(left_.data(), right_.data(), record);
}

}  // namespace tressil::host
