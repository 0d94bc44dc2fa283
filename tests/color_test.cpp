/*
 * Checks two operations on packed 32-bit colours against worked results: BlendColor mixes two
 * colours by step out of steps, and FadeColor darkens one colour by level out of steps. Argb
 * builds the expected colours, with alpha in the top byte and blue in the lowest. The blend tests
 * go from exact values through out-of-range steps to a sweep that checks only bounds, then to very
 * large step counts. The tests share no state.
 */
#include "render/color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tressil {
namespace {

// Each argument must be 0 to 255, because the parts are only ORed together and a larger value
// would set bits of the channel above. Unsigned operands let 255 << 24 fill the top byte without
// touching a sign bit.
constexpr PackedColor Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

TEST(BlendColorTest, MixesEveryChannelIncludingAlpha) {
  struct Case {
    PackedColor first, second;
    std::int32_t steps, step;
    PackedColor expected;
  };
  const PackedColor a = Argb(255, 255, 0, 0);
  const PackedColor b = Argb(255, 0, 0, 255);
  // Each channel is (first * (steps - step) + second * step) / steps, truncated. For step 1 of 60,
  // red is 255 * 59 / 60 = 250 and blue is 255 / 60 = 4, so the two need not add up to 255.
  const Case cases[] = {
      // 255 / 2 truncates to 127 in red and blue; alpha stays 255.
      {a, b, 60, 30, Argb(255, 127, 0, 127)},
      {Argb(0, 255, 128, 0), Argb(255, 0, 128, 255), 3, 1, Argb(85, 170, 128, 85)},
      {a, b, 60, 0, a},
      {a, b, 0, 0, a},  // step 0 never divides, whatever steps is
      {a, b, 60, 60, b},
      {a, b, 60, 1, Argb(255, 250, 0, 4)},
      {a, b, 60, 59, Argb(255, 4, 0, 250)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlendColor(c.first, c.second, c.steps, c.step), c.expected)
        << std::hex << c.first << " to " << c.second << std::dec << ", " << c.step << " of " << c.steps;
  }
}

TEST(BlendColorTest, OutsideTheCallersRangeTheNearerColourStands) {
  struct Case {
    std::int32_t steps, step;
    bool expectFirst;
  };
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // A step of 0 or less gives the first colour whatever steps is, and a step beyond steps gives
  // the second. With kMin steps, even computing steps - step would overflow, so the range has to
  // be settled before the arithmetic.
  const Case cases[] = {
      {60, -1, true},    {60, kMin, true}, {0, -5, true},  {-4, -5, true},   {60, 61, false},
      {60, kMax, false}, {0, 1, false},    {-4, 3, false}, {kMin, 1, false},
  };
  const PackedColor first = Argb(0x12, 0xFF, 0x00, 0x80);
  const PackedColor second = Argb(0xFF, 0x00, 0xFF, 0x01);
  for (const Case& c : cases) {
    EXPECT_EQ(BlendColor(first, second, c.steps, c.step), c.expectFirst ? first : second)
        << c.step << " of " << c.steps;
  }
}

TEST(BlendColorTest, ChannelsNeverSpillIntoTheirNeighbours) {
  // Every channel must stay between the two inputs' channels, also with steps so
  // large that a weighted sum no longer fits in 32 bits.
  const PackedColor pairs[][2] = {
      {0xFFFFFFFFu, 0x00000000u},
      {0x00000000u, 0xFFFFFFFFu},
      {0xFF00FF00u, 0x00FF00FFu},
      {0x80FF0180u, 0x7F00FE7Fu},
  };
  // The last entry stops one short of the maximum so that steps + 1 below still fits in 32 bits.
  const std::int32_t stepsList[] = {1, 2, 7, 255, 1 << 20, std::numeric_limits<std::int32_t>::max() - 1};
  for (const auto& pair : pairs) {
    for (std::int32_t steps : stepsList) {
      for (std::int32_t step : {-1, 0, 1, steps / 3, steps / 2, steps - 1, steps, steps + 1}) {
        const PackedColor out = BlendColor(pair[0], pair[1], steps, step);
        for (int shift = 0; shift < 32; shift += 8) {
          // A channel may rise or fall between the two inputs, so the bounds are sorted for each
          // channel.
          const std::uint32_t lo = std::min((pair[0] >> shift) & 255u, (pair[1] >> shift) & 255u);
          const std::uint32_t hi = std::max((pair[0] >> shift) & 255u, (pair[1] >> shift) & 255u);
          const std::uint32_t got = (out >> shift) & 255u;
          EXPECT_TRUE(got >= lo && got <= hi)
              << std::hex << pair[0] << " to " << pair[1] << std::dec << ", " << step << " of " << steps
              << ", channel at bit " << shift << " is " << got;
        }
      }
    }
  }
}

TEST(BlendColorTest, LargeStepsStillGiveTheWeightedMean) {
  constexpr std::int32_t kSteps = 1 << 30;
  // Half of 255 is 127.5, which truncates to 0x7F. In the next check a quarter of alpha 255 is
  // 63.75 and becomes 63, while the other channels divide exactly.
  EXPECT_EQ(BlendColor(0xFFFFFFFFu, 0x00000000u, kSteps, kSteps / 2), 0x7F7F7F7Fu);
  EXPECT_EQ(BlendColor(0x00000000u, 0xFF804020u, kSteps, kSteps / 4), Argb(63, 32, 16, 8));
}

TEST(FadeColorTest, LowersRedGreenAndBlueAndDropsAlpha) {
  struct Case {
    PackedColor color;
    std::int32_t level, steps;
    PackedColor expected;
  };
  const PackedColor c = Argb(255, 128, 64, 32);
  // k = level * 255 / steps is taken from red, green and blue, each stopping at 0, and the
  // result's alpha is 0 for any input alpha. At level 47 of 48, k is 249, which leaves 6 of 255.
  // The guards return 0 even for level 0 when steps is not positive.
  const Case cases[] = {
      // k = 127: red 128 - 127 = 1, green and blue stop at 0.
      {c, 1, 2, Argb(0, 1, 0, 0)},
      // k = 10 * 255 / 48 = 53.
      {Argb(255, 255, 255, 255), 10, 48, Argb(0, 202, 202, 202)},
      {c, 0, 2, Argb(0, 128, 64, 32)},
      {c, 2, 2, 0},
      {Argb(0, 255, 255, 255), 47, 48, Argb(0, 6, 6, 6)},
      // The guards: negative level, zero steps, a level above steps.
      {c, 3, 2, 0},
      {c, 1, 0, 0},
      {c, 0, 0, 0},
      {c, -1, 2, 0},
      {c, 0, -1, 0},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(FadeColor(t.color, t.level, t.steps), t.expected)
        << std::hex << t.color << std::dec << " level " << t.level << " of " << t.steps;
  }
}

}  // namespace
}  // namespace tressil
