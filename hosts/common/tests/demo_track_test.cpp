// The built-in demo: real stereo music of about 20 seconds, the same every run.

#include "hosts/common/demo_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tressil::host {
namespace {

// Renders a fresh track until Render returns 0. The last block may be short, so `got` frames are
// copied rather than the whole buffer, which would add stale samples.
std::vector<float> RenderAll(std::int64_t block) {
  DemoTrack track;
  std::vector<float> all;
  std::vector<float> buffer(static_cast<std::size_t>(block) * DemoTrack::kChannels);
  while (const std::int64_t got = track.Render(buffer.data(), block)) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + got * DemoTrack::kChannels);
  }
  return all;
}

// 333 does not divide 4096, so the two runs split the track at different places; exact equality
// shows that nothing depends on where a block ends.
TEST(DemoTrack, IsTwentySecondsOfStereoTheSameInAnyBlockSize) {
  EXPECT_NEAR(static_cast<double>(DemoTrack::Length()) / DemoTrack::kSampleRate, 20.0, 0.5);
  const std::vector<float> once = RenderAll(4096);
  EXPECT_EQ(static_cast<std::int64_t>(once.size()), DemoTrack::Length() * DemoTrack::kChannels);
  EXPECT_EQ(once, RenderAll(333));
}

TEST(DemoTrack, IsLoudLikeMasteredMusicButNeverClips) {
  const std::vector<float> samples = RenderAll(4096);
  double peak = 0.0, energy = 0.0;
  for (const float s : samples) {
    peak = std::max(peak, static_cast<double>(std::fabs(s)));
    energy += static_cast<double>(s) * s;
  }
  // Ten times the log of the mean square is the RMS level in decibels; the bounds below, -16 and
  // -6, are an RMS of about 0.16 and 0.5.
  const double rmsDb = 10.0 * std::log10(energy / samples.size());
  EXPECT_LT(peak, 1.0);
  EXPECT_GT(peak, 0.8);
  EXPECT_GT(rmsDb, -16.0);
  EXPECT_LT(rmsDb, -6.0);
}

TEST(DemoTrack, EverySecondHasSoundAndTheSidesDiffer) {
  const std::vector<float> samples = RenderAll(4096);
  // Counted in floats, two to a frame. A last part shorter than a second is not checked.
  const std::size_t second = static_cast<std::size_t>(DemoTrack::kSampleRate) * 2;
  bool sidesDiffer = false;
  for (std::size_t start = 0; start + second <= samples.size(); start += second) {
    double energy = 0.0;
    for (std::size_t i = start; i < start + second; i += 2) {
      energy += samples[i] * samples[i];
      if (samples[i] != samples[i + 1]) sidesDiffer = true;
    }
    // The inner loop sums the left samples alone, kSampleRate of them, so this is their mean
    // square.
    EXPECT_GT(energy / DemoTrack::kSampleRate, 1e-3) << "second " << start / second;
  }
  EXPECT_TRUE(sidesDiffer);
}

}  // namespace
}  // namespace tressil::host
