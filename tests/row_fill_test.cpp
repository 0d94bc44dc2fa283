// The rows between two shaded samples, blended without a division, against
// BlendColor for every pair of channel values and every row step that fills.

#include "render/row_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "render/color.h"

namespace tressil {
namespace {

TEST(RowFillTest, EveryChannelPairAndStepMatchesBlendColor) {
  for (std::int32_t rowStep = 2; rowStep <= 4; ++rowStep) {
    for (std::uint32_t a = 0; a < 256; ++a) {
      for (std::uint32_t b = 0; b < 256; ++b) {
        // The same pair in every channel, and mirrored pairs, so that each
        // channel sees each pair.
        const PackedColor sample = a * 0x01010101u, previous = b * 0x01010101u;
        const PackedColor mixedSample = (a << 24) | (b << 16) | (a << 8) | b;
        const PackedColor mixedPrevious = (b << 24) | (a << 16) | (b << 8) | a;
        PackedColor fill[3], mixed[3];
        RowFillColors(sample, previous, rowStep, fill);
        RowFillColors(mixedSample, mixedPrevious, rowStep, mixed);
        for (std::int32_t k = 1; k < rowStep; ++k) {
          ASSERT_EQ(fill[k - 1], BlendColor(sample, previous, rowStep, k)) << a << " " << b << " " << rowStep;
          ASSERT_EQ(mixed[k - 1], BlendColor(mixedSample, mixedPrevious, rowStep, k)) << a << " " << b;
        }
      }
    }
  }
}

TEST(RowFillTest, WritesOnlyTheFillRows) {
  std::mt19937 rng(9);
  for (std::int32_t rowStep = 2; rowStep <= 4; ++rowStep) {
    PackedColor out[4] = {1, 2, 3, 4};
    const PackedColor sample = static_cast<PackedColor>(rng()), previous = static_cast<PackedColor>(rng());
    RowFillColors(sample, previous, rowStep, out);
    for (std::int32_t k = rowStep - 1; k < 4; ++k)
      EXPECT_EQ(out[k], static_cast<PackedColor>(k + 1)) << rowStep;
  }
}

// A pass's fills four samples at a time, each toward the sample before it, as
// one sample's at a time: every count from 1 to a run's most samples.
template <std::int32_t kStep>
void ExpectPassFillsAsOneByOne(std::mt19937& rng) {
  for (std::int32_t count = 1; count <= 32; ++count) {
    PackedColor samples[36], fills[3][36];
    for (PackedColor& s : samples) s = static_cast<PackedColor>(rng());
    const PackedColor previous = static_cast<PackedColor>(rng());
    PackedColor* const rows[3] = {fills[0], fills[1], fills[2]};
    PassFillColors<kStep>(samples, previous, count, rows);
    for (std::int32_t i = 0; i < count; ++i) {
      PackedColor one[3];
      RowFillColors(samples[i], i == 0 ? previous : samples[i - 1], kStep, one);
      for (std::int32_t k = 0; k < kStep - 1; ++k)
        ASSERT_EQ(fills[k][i], one[k]) << kStep << " " << count << " " << i;
    }
  }
}

TEST(RowFillTest, PassFillsFourAtATimeMatchOneByOne) {
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    ExpectPassFillsAsOneByOne<2>(rng);
    ExpectPassFillsAsOneByOne<3>(rng);
    ExpectPassFillsAsOneByOne<4>(rng);
  }
}

}  // namespace
}  // namespace tressil
