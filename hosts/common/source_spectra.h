#pragma once
// From sound to the module's audio record: for frame n, at time n / fps, a
// window of 512 samples of each channel centred there, turned into spectra.
// Left (channel 0) feeds the first spectrum, right (channel 1) the second; a
// mono source feeds both. The windows are taken from a copy of the sound at
// one rate, kAnalysisRate, whatever the file's, so that a bin always spans the
// same frequencies and a song looks the same at 44.1, 48 or 96 kHz.

#include <array>
#include <cstdint>

#include "hosts/common/audio_feed.h"
#include "hosts/common/frame_rate.h"
#include "hosts/common/record_spectra.h"
#include "hosts/common/spectra_input.h"

namespace tressil::host {

class SourceSpectra final : public SpectraInput {
 public:
  // trackLength and sink: as for AudioFeed.
  SourceSpectra(AudioSource& source, FrameRate fps, std::int64_t trackLength, AudioSink* sink);

  void Next(std::int64_t frame, AudioRecord& record) override;
  // Passes the rest of the sound track on.
  void Finish() { feed_.Finish(); }

 private:
  AudioFeed feed_;
  RecordSpectra analyzer_;
  FrameRate fps_;
  std::array<float, kWindowSize> left_{};
  std::array<float, kWindowSize> right_{};
};

}  // namespace tressil::host
