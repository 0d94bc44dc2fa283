/*
 * Loads a whole sound plus trailing silence into an analysis track, then cuts a window from it for
 * each record asked for.
 */
#include "hosts/common/held_sound_spectra.h"

#include <vector>

namespace tressil::host {

HeldSoundSpectra::HeldSoundSpectra(const float* interleaved, std::int64_t frames, int channels, int rate)
    : track_(rate, channels) {
  track_.Append(interleaved, frames);
  const std::vector<float> silence(static_cast<std::size_t>(kAnalysisTailFrames * channels), 0.0f);
  track_.Append(silence.data(), kAnalysisTailFrames);
}

void HeldSoundSpectra::RecordAround(std::int64_t centre, AudioRecord& record) {
  // Starts half a window before the centre, so a centre of 0 asks for negative positions.
  track_.Window(centre - kWindowSize / 2, kWindowSize, left_.data(), right_.data());
  spectra_.Analyze(left_.data(), right_.data(), record);
}

}  // namespace tressil::host
