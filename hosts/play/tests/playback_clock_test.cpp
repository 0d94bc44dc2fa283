// The playback clock: from what the sound device reported to the window of
// samples the picture analyses.

#include "hosts/play/playback_clock.h"

#include <gtest/gtest.h>

namespace tressil::host {
namespace {

TEST(PlaybackClock, MapsTheDevicePositionToTheAnalysedWindow) {
  const struct {
    const char* name;
    DeviceCount count;
    ClockSettings settings;
    std::int64_t heard;
    std::int64_t windowStart;
    bool ended;
  } cases[] = {
      // Nothing handed over yet: the ear is before the song, the window silent.
      {"before the start", {0, 0.0, false}, {44100, 1024, 1024, 0.0, 441000}, -2048, -2304, false},
      {"first buffer handed", {1024, 0.0, true}, {44100, 1024, 1024, 0.0, 441000}, -1024, -1280, false},
      {"one second in", {46148, 0.0, true}, {44100, 1024, 1024, 0.0, 441000}, 44100, 43844, false},
      // Between callbacks the ear moves on at the rate...
      {"10 ms after a callback", {46148, 0.010, true}, {44100, 1024, 1024, 0.0, 441000}, 44541, 44285, false},
      // ...but not past what was handed over, however late the next one is.
      {"a late callback", {46148, 1.0, true}, {44100, 1024, 1024, 0.0, 441000}, 45124, 44868, false},
      {"paused", {46148, 0.5, false}, {44100, 1024, 1024, 0.0, 441000}, 44100, 43844, false},
      {"picture 100 ms ahead", {46148, 0.0, true}, {44100, 1024, 1024, 100.0, 441000}, 44100, 48254, false},
      {"picture 100 ms behind", {46148, 0.0, true}, {44100, 1024, 1024, -100.0, 441000}, 44100, 39434, false},
      // A dummy device has no server behind it: only its buffer is ahead of the ear.
      {"no server latency", {46148, 0.0, true}, {44100, 1024, 0, 0.0, 441000}, 45124, 44868, false},
      {"a long server latency", {46148, 0.0, true}, {44100, 1024, 4410, 0.0, 441000}, 40714, 40458, false},
      {"one frame before the end",
       {442047, 0.0, true},
       {44100, 1024, 1024, 0.0, 441000},
       439999,
       439743,
       false},
      {"the end heard", {443048, 0.0, true}, {44100, 1024, 1024, 0.0, 441000}, 441000, 440744, true},
      {"past the end", {500000, 0.0, true}, {44100, 1024, 1024, 0.0, 441000}, 497952, 497696, true},
      // At 48 kHz a millisecond is 48 frames.
      {"48 kHz, 10 ms after a callback",
       {50048, 0.010, true},
       {48000, 1024, 1024, 0.0, 480000},
       48480,
       48224,
       false},
      {"48 kHz, picture 100 ms ahead",
       {50048, 0.0, true},
       {48000, 1024, 1024, 100.0, 480000},
       48000,
       52544,
       false},
  };
  for (const auto& c : cases) {
    const ClockReading reading = ReadClock(c.count, c.settings);
    EXPECT_EQ(reading.heard, c.heard) << c.name;
    EXPECT_EQ(reading.windowStart, c.windowStart) << c.name;
    EXPECT_EQ(reading.ended, c.ended) << c.name;
  }
}

}  // namespace
}  // namespace tressil::host
