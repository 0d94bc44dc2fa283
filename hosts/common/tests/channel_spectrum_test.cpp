// The analysis gives the same bytes on every target: windows of tones, chords
// and noise made without a library function, their spectra hashed and pinned.
// The browser build runs this file too.

#include "hosts/common/channel_spectrum.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace tressil::host {
namespace {

// A tone of cos(2 pi f / rate) = c by the recurrence s[n + 1] = 2c s[n] - s[n - 1],
// which needs no sine.
void AddTone(std::array<float, kWindowSize>& out, double c, double amplitude, double phaseSample) {
  double previous = amplitude * phaseSample, current = amplitude;
  for (float& s : out) {
    s += static_cast<float>(current);
    const double next = 2.0 * c * current - previous;
    previous = current;
    current = next;
  }
}

std::uint64_t Fnv(std::uint64_t hash, const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

TEST(SpectrumBits, WindowsOfTonesAndNoiseGivePinnedBytes) {
  ChannelSpectrum analyzer;
  std::uint32_t state = 20261224;
  std::uint64_t hash = 0xcbf29ce484222325ull;
  int lit = 0;
  for (int w = 0; w < 400; ++w) {
    std::array<float, kWindowSize> window{};
    const double level = 1.0 / (1 + w % 37);
    AddTone(window, 1.0 - (w % 50) * 0.0007, level, 0.9);
    if (w % 3 == 0) AddTone(window, 0.25 + (w % 11) * 0.06, level * 0.3, 0.1);
    for (float& s : window) {
      state = state * 1664525u + 1013904223u;
      s += static_cast<float>(((state >> 8) / 16777216.0 - 0.5) * level * (w % 5) * 0.4);
    }
    std::array<std::uint8_t, kSpectrumBins> bytes{};
    analyzer.Analyze(window.data(), bytes.data());
    for (std::uint8_t b : bytes) lit += b != 0;
    hash = Fnv(hash, bytes.data(), kSpectrumBins);
  }
  EXPECT_GT(lit, 400 * 20);  // the windows reach well into the scale
  EXPECT_EQ(hash, 0x349382df2383b457ull);
}

}  // namespace
}  // namespace tressil::host
