#pragma once
// From sound to the module's audio record: for frame n, at time n / fps, a
// window of 512 samples of each channel centred there, turned into spectra.
// Left (channel 0) feeds the first spectrum, right (channel 1) the second; a
// mono source feeds both.

#include <array>
#include <cstdint>

#include "audio_feed.h"
#include "plugin/module_api.h"
#include "spectrum.h"

namespace tressil::host {

// Bytes the module may read end with the second spectrum; the rest stays zero.
inline constexpr int kAudioRecordBytes = 1540;
static_assert(kAudioRecordBytes >= tressil::kAudioFrameMinimumSize);
static_assert(tressil::kSecondSpectrumOffset + kSpectrumSize <= kAudioRecordBytes);

using AudioRecord = std::array<std::uint8_t, kAudioRecordBytes>;

// Per frame, the two spectra the module reads.
class SpectraInput {
 public:
  virtual ~SpectraInput() = default;
  // Frames come in order, 0, 1, 2, ...
  virtual void Next(std::int64_t frame, AudioRecord& record) = 0;
};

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
