/*
 * Splits one window of interleaved stereo into a buffer per channel and hands both to the
 * analyser, which fills the record.
 */
#include "hosts/play/stereo_window_spectra.h"

namespace tressil::host {

void StereoWindowSpectra::Analyse(const float* stereo, std::int64_t frames, std::int64_t start,
                                  AudioRecord& record) {
  for (int i = 0; i < kWindowSize; ++i) {
    const std::int64_t frame = start + i;
    // With start at -2, the first two entries are silence and the third is frame 0.
    const bool inside = frame >= 0 && frame < frames;
    left_[i] = inside ? stereo[2 * frame] : 0.0f;
    right_[i] = inside ? stereo[2 * frame + 1] : 0.0f;
  }
  analyzer_.Analyze(left_.data(), right_.data(), record);
}

}  // namespace tressil::host
