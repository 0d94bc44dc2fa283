#pragma once
// From sound to the module's audio record: for frame n, at time n / fps, a
// window of 512 samples of each channel centred there, turned into spectra.
// Left (channel 0) feeds the first spectrum, right (channel 1) the second; a
// mono source feeds both.

#include <array>
#include <cstdint>

#include "hosts/common/audio_feed.h"
#include "hosts/common/spectra_input.h"
#include "hosts/common/spectrum.h"

namespace tressil::host {

class AudioAnalysis final : public SpectraInput {
 public:
  // trackLength and sink: as for AudioFeed.
  AudioAnalysis(AudioSource& source, int fps, std::int64_t trackLength, AudioSink* sink);

  void Next(std::int64_t frame, AudioRecord& record) override;
  // Passes the rest of the sound track on.
  void Finish() { feed_.Finish(); }

 private:
  AudioFeed feed_;
  SpectrumAnalyzer analyzer_;
  std::int64_t rate_;
  std::int64_t fps_;
  std::array<float, kWindowSize> left_{};
  std::array<float, kWindowSize> right_{};
};

}  // namespace tressil::host
