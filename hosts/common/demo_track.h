#pragma once
// The built-in demo: about 20 seconds of stereo music made in code (kick, snare,
// hats, a bass line, chords and an arpeggio), so that a fresh machine renders
// something real with no file at hand. Deterministic: the same samples every run.

#include <cstdint>
#include <memory>
#include <vector>

namespace tressil::host {

class DemoVoice;

class DemoTrack {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 2;

  DemoTrack();
  ~DemoTrack();
  DemoTrack(const DemoTrack&) = delete;
  DemoTrack& operator=(const DemoTrack&) = delete;

  // Sample frames in the whole track.
  static std::int64_t Length();

  // Writes up to `frames` interleaved stereo frames from where the last call
  // stopped; returns how many (0 at the end).
  std::int64_t Render(float* interleaved, std::int64_t frames);

 private:
  void StartStep(std::int64_t step);

  std::int64_t position_ = 0;
  std::int64_t nextStep_ = 0;
  std::vector<std::unique_ptr<DemoVoice>> voices_;
  std::uint32_t noiseState_ = 0x9E3779B9u;
};

}  // namespace tressil::host
