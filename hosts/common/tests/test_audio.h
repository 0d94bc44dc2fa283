#pragma once
// Sounds made for the tests, and a source that serves them from memory.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "hosts/common/audio_source.h"
#include "hosts/common/channel_spectrum.h"

namespace tressil::host::testing {

class MemorySource final : public AudioSource {
 public:
  MemorySource(std::vector<float> interleaved, int channels, int rate)
      : samples_(std::move(interleaved)), channels_(channels), rate_(rate) {}
  int Channels() const override { return channels_; }
  int SampleRate() const override { return rate_; }
  std::int64_t Length() const override { return static_cast<std::int64_t>(samples_.size()) / channels_; }
  std::int64_t Read(float* out, std::int64_t frames) override {
    const std::int64_t count = std::min(frames, Length() - position_);
    std::copy_n(samples_.begin() + position_ * channels_, count * channels_, out);
    position_ += count;
    return count;
  }

 private:
  std::vector<float> samples_;
  int channels_;
  int rate_;
  std::int64_t position_ = 0;
};

// One channel of a sine.
inline std::vector<float> Sine(double hz, double amplitude, int rate, std::int64_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames));
  for (std::int64_t i = 0; i < frames; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
  }
  return out;
}

// Channels side by side into frames.
inline std::vector<float> Interleave(const std::vector<std::vector<float>>& channels) {
  std::vector<float> out;
  out.reserve(channels.size() * channels[0].size());
  for (std::size_t i = 0; i < channels[0].size(); ++i) {
    for (const auto& channel : channels) out.push_back(channel[i]);
  }
  return out;
}

// The centre frequency of bin k of the analysis.
inline double BinHz(int k, int rate) { return static_cast<double>(k) * rate / kWindowSize; }

}  // namespace tressil::host::testing
