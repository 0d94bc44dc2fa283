#include "hosts/common/demo_track.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tressil::host {
namespace {

constexpr double kRate = DemoTrack::kSampleRate;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBeatsPerMinute = 120.0;
constexpr int kStepsPerBar = 16;  // sixteenth notes
constexpr int kBars = 10;
constexpr int kSteps = kBars * kStepsPerBar;
constexpr double kStepSeconds = 60.0 / kBeatsPerMinute / 4.0;
constexpr double kStepSamples = kStepSeconds * kRate;

std::int64_t StepStart(std::int64_t step) { return std::llround(step * kStepSamples); }

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Coefficient of a one-pole filter with the given corner frequency.
double OnePole(double hz) { return 1.0 - std::exp(-kTwoPi * hz / kRate); }

// A saw with its step smoothed (polyBLEP), so the high notes do not alias into a hiss.
double Saw(double phase, double increment) {
  double value = 2.0 * phase - 1.0;
  if (phase < increment) {
    const double t = phase / increment;
    value -= t + t - t * t - 1.0;
  } else if (phase > 1.0 - increment) {
    const double t = (phase - 1.0) / increment;
    value -= t * t + t + t + 1.0;
  }
  return value;
}

// Chords of the four-bar loop (A minor, F, C, G), voiced close together.
constexpr int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
constexpr int kBassRoots[4] = {33, 29, 36, 31};

// What plays in each bar: the song's arrangement.
struct Bar {
  bool kick, snare, bass, arpeggio, crash, busyHats;
};
constexpr Bar kArrangement[kBars] = {
    {false, false, true, false, false, false},  // 1, intro: chords, bass and hats
    {true, true, true, false, false, false},    // 2
    {true, true, true, false, false, false},    // 3
    {true, true, true, false, false, true},     // 4
    {true, true, true, false, false, true},     // 5
    {true, true, true, true, false, true},      // 6
    {false, false, false, true, false, false},  // 7, breakdown
    {true, true, true, true, true, true},       // 8
    {true, true, true, true, false, true},      // 9
    {true, true, true, true, false, true},      // 10, ends on a held chord at its middle
};
constexpr int kFinalStep = 9 * kStepsPerBar + 8;

// Uniform noise in -1..1 from a 32-bit xorshift.
double Noise(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state / 2147483648.0 - 1.0;
}

struct HighPass {
  double a, lastIn = 0.0, out = 0.0;
  explicit HighPass(double hz) : a(std::exp(-kTwoPi * hz / kRate)) {}
  double operator()(double x) {
    out = a * (out + x - lastIn);
    lastIn = x;
    return out;
  }
};

}  // namespace

class DemoVoice {
 public:
  virtual ~DemoVoice() = default;
  // Adds the voice's next sample; false once it has died away.
  virtual bool Add(double& l, double& r, std::uint32_t& noise) = 0;

 protected:
  double Seconds() const { return age / kRate; }
  std::int64_t age = 0;
};

namespace {

struct Kick final : DemoVoice {
  double gain;
  explicit Kick(double g) : gain(g) {}
  bool Add(double& l, double& r, std::uint32_t& noise) override {
    const double t = Seconds();
    // Pitch falls from 170 Hz to 48 Hz; the phase is the integral of that sweep.
    const double phase = kTwoPi * (48.0 * t + 122.0 * 0.035 * (1.0 - std::exp(-t / 0.035)));
    const double body = std::sin(phase) * std::exp(-t / 0.13);
    const double click = Noise(noise) * std::exp(-t / 0.0025) * 0.35;
    const double s = gain * (body + click);
    l += s;
    r += s;
    ++age;
    return t < 0.6;
  }
};

struct Snare final : DemoVoice {
  double gain;
  HighPass filter{900.0};
  explicit Snare(double g) : gain(g) {}
  bool Add(double& l, double& r, std::uint32_t& noise) override {
    const double t = Seconds();
    const double tone = std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.045) * 0.45;
    const double rattle = filter(Noise(noise)) * std::exp(-t / 0.11) * 0.7;
    const double s = gain * (tone + rattle);
    l += s;
    r += s;
    ++age;
    return t < 0.6;
  }
};

struct Hat final : DemoVoice {
  double gain, decay;
  HighPass first{6500.0}, second{6500.0};
  Hat(double g, double d) : gain(g), decay(d) {}
  bool Add(double& l, double& r, std::uint32_t& noise) override {
    const double t = Seconds();
    const double s = second(first(Noise(noise))) * std::exp(-t / decay) * gain;
    l += 0.7 * s;  // a little to the right
    r += s;
    ++age;
    return t < decay * 8.0;
  }
};

struct Crash final : DemoVoice {
  HighPass left{3500.0}, right{3500.0};
  bool Add(double& l, double& r, std::uint32_t& noise) override {
    const double t = Seconds();
    const double env = std::exp(-t / 0.8) * 0.35;
    l += left(Noise(noise)) * env;
    r += right(Noise(noise)) * env;
    ++age;
    return t < 4.0;
  }
};

struct Bass final : DemoVoice {
  double increment, gate, phase = 0.0, low1 = 0.0, low2 = 0.0;
  Bass(double hz, double gateSeconds) : increment(hz / kRate), gate(gateSeconds) {}
  bool Add(double& l, double& r, std::uint32_t&) override {
    const double t = Seconds();
    phase += increment;
    if (phase >= 1.0) phase -= 1.0;
    // A pluck: the filter opens at the start of the note and closes over 80 ms.
    const double k = OnePole(160.0 + 1500.0 * std::exp(-t / 0.08));
    low1 += k * (Saw(phase, increment) - low1);
    low2 += k * (low1 - low2);
    const double attack = std::min(1.0, t / 0.004);
    const double release = t < gate ? 1.0 : std::exp(-(t - gate) / 0.015);
    const double s = low2 * attack * release * std::exp(-t / 0.3) * 0.6;
    l += s;
    r += s;
    ++age;
    return t < gate + 0.12;
  }
};

// One chord note: two saws a few cents apart, one per side, softened by a low-pass.
struct Pad final : DemoVoice {
  double incLeft, incRight, hold, phaseLeft = 0.0, phaseRight = 0.5;
  double lowLeft = 0.0, lowRight = 0.0, k = OnePole(2000.0);
  Pad(double hz, double holdSeconds)
      : incLeft(hz * 0.9954 / kRate), incRight(hz * 1.0046 / kRate), hold(holdSeconds) {}
  bool Add(double& l, double& r, std::uint32_t&) override {
    const double t = Seconds();
    phaseLeft += incLeft;
    if (phaseLeft >= 1.0) phaseLeft -= 1.0;
    phaseRight += incRight;
    if (phaseRight >= 1.0) phaseRight -= 1.0;
    lowLeft += k * (Saw(phaseLeft, incLeft) - lowLeft);
    lowRight += k * (Saw(phaseRight, incRight) - lowRight);
    const double attack = std::min(1.0, t / 0.06);
    const double release = t < hold ? 1.0 : std::exp(-(t - hold) / 0.25);
    const double env = attack * release * 0.12;
    l += lowLeft * env;
    r += lowRight * env;
    ++age;
    return t < hold + 1.5;
  }
};

struct Pluck final : DemoVoice {
  double hz, pan;
  Pluck(double frequency, double panning) : hz(frequency), pan(panning) {}
  bool Add(double& l, double& r, std::uint32_t&) override {
    const double t = Seconds();
    const double w = kTwoPi * hz * t;
    const double s = (std::sin(w) + 0.3 * std::sin(2.0 * w)) * std::exp(-t / 0.13) * 0.16;
    l += s * (1.0 - pan);
    r += s * pan;
    ++age;
    return t < 1.0;
  }
};

}  // namespace

DemoTrack::DemoTrack() = default;
DemoTrack::~DemoTrack() = default;

std::int64_t DemoTrack::Length() { return static_cast<std::int64_t>(kBars * 16 * kStepSamples); }

void DemoTrack::StartStep(std::int64_t step) {
  const int bar = static_cast<int>(step / kStepsPerBar);
  const int inBar = static_cast<int>(step % kStepsPerBar);
  const Bar& plays = kArrangement[bar];
  const int chord = bar % 4;
  const bool final = step == kFinalStep;
  if (step > kFinalStep) return;

  if (inBar == 0 || final) {
    const double hold = final ? 3.0 : 16 * kStepSeconds - 0.05;
    for (int note : kChords[chord]) voices_.push_back(std::make_unique<Pad>(NoteHz(note), hold));
  }
  if ((plays.crash && inBar == 0) || final) voices_.push_back(std::make_unique<Crash>());
  if (plays.kick && inBar % 4 == 0) voices_.push_back(std::make_unique<Kick>(final ? 1.0 : 0.95));
  if (plays.snare && (inBar == 4 || inBar == 12)) voices_.push_back(std::make_unique<Snare>(0.8));
  // A roll into the breakdown.
  if (bar == 5 && inBar >= 13) voices_.push_back(std::make_unique<Snare>(0.35 + 0.12 * (inBar - 13)));
  if (!final) {
    if (inBar % 2 == 0) {
      const bool open = inBar == 14;
      voices_.push_back(std::make_unique<Hat>(bar == 0 || bar == 6 ? 0.18 : 0.3, open ? 0.18 : 0.03));
    } else if (plays.busyHats) {
      voices_.push_back(std::make_unique<Hat>(0.16, 0.02));
    }
  }
  if (plays.bass && inBar % 2 == 0 && !final) {
    // Octave bass: the root on the beat, an octave up between.
    const int note = kBassRoots[chord] + (inBar % 4 == 2 ? 12 : 0);
    voices_.push_back(std::make_unique<Bass>(NoteHz(note), kStepSeconds));
  }
  if (plays.arpeggio && !final) {
    const int note = kChords[chord][inBar % 3] + (inBar % 8 < 4 ? 12 : 24);
    voices_.push_back(std::make_unique<Pluck>(NoteHz(note), inBar % 2 == 0 ? 0.25 : 0.75));
  }
}

std::int64_t DemoTrack::Render(float* interleaved, std::int64_t frames) {
  const std::int64_t count = std::min(frames, Length() - position_);
  for (std::int64_t i = 0; i < count; ++i, ++position_) {
    while (nextStep_ < kSteps && StepStart(nextStep_) <= position_) StartStep(nextStep_++);
    double left = 0.0, right = 0.0;
    std::erase_if(voices_,
                  [&](const std::unique_ptr<DemoVoice>& v) { return !v->Add(left, right, noiseState_); });
    // A soft limiter in place of mastering: loud, and 1 dB short of full scale
    // so that the AAC encoder's overshoot does not clip.
    interleaved[2 * i] = static_cast<float>(0.89 * std::tanh(left));
    interleaved[2 * i + 1] = static_cast<float>(0.89 * std::tanh(right));
  }
  return count;
}

}  // namespace tressil::host
