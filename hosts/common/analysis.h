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
#include "hosts/common/spectra_input.h"
#include "hosts/common/spectrum.h"

namespace tressil::host {

// The one rate every host analyses at: bin k spans k × 44100 / 512 Hz.
inline constexpr int kAnalysisRate = 44100;

// A window of kWindowSize samples of each side at kAnalysisRate to the two
// spectra of an audio record; what a live viewer calls for each frame it shows.
class RecordAnalyzer {
 public:
  void Analyze(const float* left, const float* right, AudioRecord& record);

 private:
  SpectrumAnalyzer analyzer_;
};

class AudioAnalysis final : public SpectraInput {
 public:
  // trackLength and sink: as for AudioFeed.
  AudioAnalysis(AudioSource& source, FrameRate fps, std::int64_t trackLength, AudioSink* sink);

  void Next(std::int64_t frame, AudioRecord& record) override;
  // Passes the rest of the sound track on.
  void Finish() { feed_.Finish(); }

 private:
  AudioFeed feed_;
  RecordAnalyzer analyzer_;
  FrameRate fps_;
  std::array<float, kWindowSize> left_{};
  std::array<float, kWindowSize> right_{};
};

}  // namespace tressil::host
