#pragma once
// Frames a second as a fraction, num / den: 30, 24000/1001, 30000/1001.

#include <cstdint>
#include <string>

namespace tressil::host {

struct FrameRate {
  std::int64_t num = 30;
  std::int64_t den = 1;

  constexpr FrameRate() = default;
  constexpr FrameRate(std::int64_t frames) : num(frames) {}  // NOLINT: a whole rate is a rate
  constexpr FrameRate(std::int64_t n, std::int64_t d) : num(n), den(d) {}

  double Value() const { return static_cast<double>(num) / static_cast<double>(den); }
  // The sample of a track at `rate` where frame n starts, n * rate / fps, rounded down.
  std::int64_t SampleOf(std::int64_t frame, std::int64_t rate) const { return frame * rate * den / num; }
  // Frames that cover `samples` at `rate`, rounded up.
  std::int64_t FramesFor(std::int64_t samples, std::int64_t rate) const {
    return (samples * num + rate * den - 1) / (rate * den);
  }
  // Samples at `rate` in `frames` frames, rounded to the nearest.
  std::int64_t SamplesIn(std::int64_t frames, std::int64_t rate) const {
    return (frames * rate * den + num / 2) / num;
  }
  // "30", "29.97", "23.976"
  std::string Text() const;
  bool operator==(const FrameRate&) const = default;
};

}  // namespace tressil::host
