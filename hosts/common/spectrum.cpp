#include "hosts/common/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tressil::host {
namespace {

// The periodic Hann window sums to exactly half its length.
constexpr double kAmplitudeScale = 2.0 / (kWindowSize / 2);

}  // namespace

std::uint8_t ScaleAmplitude(double amplitude, const SpectrumScale& scale) {
  if (!(amplitude > 0.0)) return 0;  // also catches NaN from a broken file
  const double db = 20.0 * std::log10(amplitude);
  const double level = 255.0 * (db - scale.floorDb) / (scale.ceilingDb - scale.floorDb);
  return static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 255L));
}

SpectrumAnalyzer::SpectrumAnalyzer(const SpectrumScale& scale) : scale_(scale) {
  for (int n = 0; n < kWindowSize; ++n) {
    window_[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kWindowSize);
  }
  input_ = fftw_alloc_real(kWindowSize);
  auto* output = fftw_alloc_complex(kWindowSize / 2 + 1);
  output_ = output;
  // FFTW_ESTIMATE: the same plan, and so the same bits, on every run.
  plan_ = fftw_plan_dft_r2c_1d(kWindowSize, input_, output, FFTW_ESTIMATE);
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
  fftw_free(input_);
  fftw_free(output_);
}

void SpectrumAnalyzer::Analyze(const float* samples, std::uint8_t* spectrum) {
  for (int n = 0; n < kWindowSize; ++n) input_[n] = window_[n] * samples[n];
  fftw_execute(static_cast<fftw_plan>(plan_));
  const auto* bins = static_cast<const fftw_complex*>(output_);
  for (int k = 0; k < kSpectrumBins; ++k) {
    const double amplitude = std::hypot(bins[k][0], bins[k][1]) * kAmplitudeScale;
    spectrum[k] = ScaleAmplitude(amplitude, scale_);
  }
}

}  // namespace tressil::host
