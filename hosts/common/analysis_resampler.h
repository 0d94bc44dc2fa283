#pragma once
// The analysis copy of a sound at kAnalysisRate, whatever the file's rate, so
// that a spectrum bin spans the same frequencies for every file. A windowed
// sinc, evaluated in plain double arithmetic in a fixed order with no library
// maths, so that every target (a browser build included) gets the same bits.

#include <cstdint>
#include <vector>

namespace tressil::host {

class AnalysisResampler {
 public:
  // rate: of the samples given to Push. At kAnalysisRate the samples pass unchanged.
  explicit AnalysisResampler(int rate);

  // Takes `frames` samples of one channel and appends to `out` every analysis
  // sample they complete. Silence is assumed before the first sample; give
  // silence after the last one to draw the tail out.
  void Push(const float* samples, std::int64_t frames, std::vector<float>& out);

 private:
  double Weight(double offset) const;  // offset from the output's time, in input samples

  std::int64_t rate_;
  std::int64_t step_;          // of rate_ / gcd
  std::int64_t outStep_;       // of kAnalysisRate / gcd
  double cutoff_;              // in cycles per input sample
  int half_;                   // taps each side of the output's time
  std::vector<double> table_;  // weights by phase, when the phases are few
  std::vector<float> input_;   // from inputStart_, what later outputs still need
  std::int64_t inputStart_ = 0;
  std::int64_t inputEnd_ = 0;
  std::int64_t next_ = 0;  // the next output sample
};

}  // namespace tressil::host
