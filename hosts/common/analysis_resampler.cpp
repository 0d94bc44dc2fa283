#include "hosts/common/analysis_resampler.h"

#include <algorithm>
#include <numeric>

#include "hosts/common/record_spectra.h"

namespace tressil::host {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Zero crossings of the sinc on each side: about 90 dB down past the cutoff
// with the Blackman window, far below the analysis floor of -42 dBFS.
constexpr int kZeroCrossings = 16;
// The pass band ends a little below half the lower rate, so that nothing above
// it folds back.
constexpr double kPassBand = 0.95;
// Phase tables up to this many weights; beyond, weights are computed as needed.
constexpr std::size_t kMostTableWeights = std::size_t{1} << 21;

// sin(pi x) for |x| <= 1/2, by its Taylor series to the term that no longer
// changes a double.
double SinPiSmall(double x) {
  const double t = kPi * x;
  const double t2 = t * t;
  double term = t;
  double sum = t;
  for (int n = 1; n <= 11; ++n) {
    term = -term * t2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum = sum + term;
  }
  return sum;
}

// sin(pi x) for any x, by the symmetries of the sine.
double SinPi(double x) {
  const double whole = static_cast<double>(static_cast<std::int64_t>(x >= 0.0 ? x + 0.5 : x - 0.5));
  const double rest = x - whole;  // in [-1/2, 1/2]
  const double s = SinPiSmall(rest);
  return static_cast<std::int64_t>(whole) % 2 == 0 ? s : -s;
}

double CosPi(double x) { return SinPi(x + 0.5); }

}  // namespace

AnalysisResampler::AnalysisResampler(int rate) : rate_(rate) {
  const std::int64_t common = std::gcd<std::int64_t>(rate_, kAnalysisRate);
  step_ = rate_ / common;
  outStep_ = kAnalysisRate / common;
  if (rate_ == kAnalysisRate) return;
  cutoff_ = 0.5 * kPassBand * std::min(1.0, static_cast<double>(kAnalysisRate) / static_cast<double>(rate_));
  half_ = static_cast<int>(kZeroCrossings / (2.0 * cutoff_)) + 1;
  // Output m lies at m * step_ / outStep_ input samples: outStep_ phases.
  const std::size_t weights = static_cast<std::size_t>(outStep_) * 2 * half_;
  if (weights <= kMostTableWeights) {
    table_.resize(weights);
    for (std::int64_t phase = 0; phase < outStep_; ++phase) {
      const double fraction = static_cast<double>(phase) / static_cast<double>(outStep_);
      for (int j = 0; j < 2 * half_; ++j) {
        table_[static_cast<std::size_t>(phase) * 2 * half_ + j] = Weight(j - half_ + 1 - fraction);
      }
    }
  }
}

double AnalysisResampler::Weight(double offset) const {
  const double reach = static_cast<double>(half_);
  if (offset <= -reach || offset >= reach) return 0.0;
  const double x = 2.0 * cutoff_ * offset;
  const double sinc = x == 0.0 ? 1.0 : SinPi(x) / (kPi * x);
  // Blackman over the taps' span.
  const double w = offset / reach;
  const double window = 0.42 + 0.5 * CosPi(w) + 0.08 * CosPi(2.0 * w);
  return 2.0 * cutoff_ * sinc * window;
}

void AnalysisResampler::Push(const float* samples, std::int64_t frames, std::vector<float>& out) {
  if (rate_ == kAnalysisRate) {
    out.insert(out.end(), samples, samples + frames);
    return;
  }
  input_.insert(input_.end(), samples, samples + frames);
  inputEnd_ += frames;
  for (;;) {
    // Output next_ is at input position base + phase / outStep_.
    const std::int64_t position = next_ * step_;
    const std::int64_t base = position / outStep_;
    const std::int64_t phase = position % outStep_;
    if (base + half_ >= inputEnd_) break;
    double sum = 0.0;
    const std::int64_t first = base - half_ + 1;
    for (int j = 0; j < 2 * half_; ++j) {
      const std::int64_t at = first + j;
      if (at < inputStart_) continue;  // silence before the start
      const double weight = table_.empty()
                                ? Weight(static_cast<double>(j - half_ + 1) -
                                         static_cast<double>(phase) / static_cast<double>(outStep_))
                                : table_[static_cast<std::size_t>(phase) * 2 * half_ + j];
      sum = sum + weight * static_cast<double>(input_[static_cast<std::size_t>(at - inputStart_)]);
    }
    out.push_back(static_cast<float>(sum));
    ++next_;
  }
  // Keep what the next output's taps reach back to.
  const std::int64_t keepFrom = std::max<std::int64_t>(0, next_ * step_ / outStep_ - half_ + 1);
  if (keepFrom > inputStart_) {
    input_.erase(input_.begin(), input_.begin() + (keepFrom - inputStart_));
    inputStart_ = keepFrom;
  }
}

}  // namespace tressil::host
