#pragma once
// Turns a window of samples into the 256 spectrum bytes the scene reads.
//
// The scale: a bin's amplitude is 2|X[k]| / sum(window), so a full-scale sine at
// the centre of bin k reads 1.0 (0 dBFS) there. Its level in decibels is mapped
// linearly from kFloorDb (byte 0) to kCeilingDb (byte 255) and clamped at both ends.

#include <array>
#include <cstdint>

#include "core/audio_record.h"

namespace tressil::host {

inline constexpr int kWindowSize = 512;

struct SpectrumScale {
  double floorDb;
  double ceilingDb;
};

inline constexpr SpectrumScale kDefaultScale{-42.0, -6.0};

// The byte for one bin amplitude (1.0 = full-scale sine) on the given scale.
std::uint8_t ScaleAmplitude(double amplitude, const SpectrumScale& scale = kDefaultScale);

class SpectrumAnalyzer {
 public:
  explicit SpectrumAnalyzer(const SpectrumScale& scale = kDefaultScale);
  ~SpectrumAnalyzer();
  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

  // samples: kWindowSize consecutive samples of one channel, the frame's time at
  // the centre. Writes kSpectrumBins bytes, bin 0 first.
  void Analyze(const float* samples, std::uint8_t* spectrum);

 private:
  SpectrumScale scale_;
  std::array<double, kWindowSize> window_{};
  double* input_ = nullptr;
  void* output_ = nullptr;  // fftw_complex[kWindowSize / 2 + 1]
  void* plan_ = nullptr;    // fftw_plan
};

}  // namespace tressil::host
