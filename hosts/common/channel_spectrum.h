#pragma once
// Turns a window of samples into the 256 spectrum bytes the scene reads.
//
// The scale: a bin's amplitude is 2|X[k]| / sum(window), so a full-scale sine at
// the centre of bin k reads 1.0 (0 dBFS) there. Its level in decibels is mapped
// linearly from kFloorDb (byte 0) to kCeilingDb (byte 255), rounded and clamped
// at both ends.
//
// The same bits on every target, the browser's included: the window and the
// FFT's twiddle factors come from one table of constants, the FFT runs its
// operations in one fixed order, and the bytes come from comparing the
// amplitude with constant thresholds rather than from a library logarithm.

#include <array>
#include <cstdint>

#include "core/audio_record.h"

namespace tressil::host {

inline constexpr int kWindowSize = 512;

struct SpectrumScale {
  double floorDb;
  double ceilingDb;
};

// The scale the thresholds are made for (README: the spectra scale).
inline constexpr SpectrumScale kDefaultScale{-42.0, -6.0};

// The byte for one bin amplitude (1.0 = full-scale sine): the nearest whole
// level, halves rounded up, clamped to 0 to 255; 0 for NaN.
std::uint8_t ScaleAmplitude(double amplitude);

class ChannelSpectrum {
 public:
  ChannelSpectrum();

  // samples: kWindowSize consecutive samples of one channel, the frame's time at
  // the centre. Writes kSpectrumBins bytes, bin 0 first.
  void Analyze(const float* samples, std::uint8_t* spectrum);

 private:
  std::array<double, kWindowSize> window_{};
  std::array<double, kWindowSize> re_{};
  std::array<double, kWindowSize> im_{};
};

}  // namespace tressil::host
