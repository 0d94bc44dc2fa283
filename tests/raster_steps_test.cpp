// The integer helpers of a column's steps: the exact floor and ceiling
// quotients and the walk over the stretches of a set of steps, against plain
// arithmetic and a bit-by-bit walk.

#include "render/raster_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace tressil::raster {
namespace {

using Stretches = std::vector<std::pair<std::int32_t, std::int32_t>>;

Stretches Walked(StepSet bits) {
  Stretches out;
  ForEachStretch(bits, [&](std::int32_t first, std::int32_t count) { out.emplace_back(first, count); });
  return out;
}

// The stretches of a set, one bit at a time.
Stretches BitByBit(StepSet bits) {
  Stretches out;
  for (std::int32_t b = 0; b < kChunkSteps; ++b) {
    if (((bits >> b) & 1) == 0) continue;
    if (!out.empty() && out.back().first + out.back().second == b) {
      ++out.back().second;
    } else {
      out.emplace_back(b, 1);
    }
  }
  return out;
}

TEST(RasterSteps, StretchesOfAStepSetAreVisitedLowestFirst) {
  // One stretch (at either end, or all 32 steps), several, and none.
  const StepSet cases[] = {0u,          1u,          0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFEu,
                           0x00000FF0u, 0x80000001u, 0xAAAAAAAAu, 0x0F0F0F0Fu, 0xFFFF0FFFu, 0xC0000003u};
  for (const StepSet bits : cases) EXPECT_EQ(Walked(bits), BitByBit(bits)) << std::hex << bits;
  std::mt19937 random(7);
  for (std::int32_t n = 0; n < 2000; ++n) {
    const StepSet bits = static_cast<StepSet>(random());
    ASSERT_EQ(Walked(bits), BitByBit(bits)) << std::hex << bits;
  }
}

TEST(RasterSteps, QuotientsAreExactFloorsAndCeilings) {
  // The row steps, over small values of either sign and values near the top
  // of the range the 32-bit floor allows (a up to INT32_MAX - d).
  for (const std::int32_t d : {1, 2, 3, 4}) {
    std::vector<std::int32_t> values;
    for (std::int32_t a = -300; a <= 300; ++a) values.push_back(a);
    const std::int32_t top = std::numeric_limits<std::int32_t>::max() - d;
    for (std::int32_t k = 0; k < 8; ++k) {
      values.push_back(top - k);
      values.push_back(-top + k);
    }
    for (const std::int32_t a : values) {
      const double exact = static_cast<double>(a) / d;
      ASSERT_EQ(FloorDiv<std::int32_t>(a, d), static_cast<std::int64_t>(std::floor(exact))) << a << "/" << d;
      ASSERT_EQ(CeilDiv<std::int32_t>(a, d), static_cast<std::int64_t>(std::ceil(exact))) << a << "/" << d;
      ASSERT_EQ(FloorDiv<std::int64_t>(a, d), static_cast<std::int64_t>(std::floor(exact))) << a << "/" << d;
      ASSERT_EQ(CeilDiv<std::int64_t>(a, d), static_cast<std::int64_t>(std::ceil(exact))) << a << "/" << d;
    }
  }
}

}  // namespace
}  // namespace tressil::raster
