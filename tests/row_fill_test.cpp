// The rows between two shaded samples, blended four samples at a time without a
// division, against BlendColor for every pair of channel values and every row
// step that fills, and the thirds of step 3 by multiply-adds.

#include "render/row_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "render/color.h"

namespace tressil {
namespace {

// A pass's fills, by the multiply-adds of step 3 where wide.
template <std::int32_t kStep>
void PassFills(const PackedColor* samples, PackedColor previous, std::int32_t count, PackedColor* const* rows,
               bool wide) {
#if TRESSIL_WIDE_LANES
  if constexpr (kStep == 3) {
    if (wide) return PassThirdsWide(samples, previous, count, rows);
  }
#endif
  (void)wide;
  PassFillColors<kStep>(samples, previous, count, rows);
}

// The fills of one sample toward the one before it.
template <std::int32_t kStep>
void FillsOfOne(PackedColor sample, PackedColor previous, PackedColor (&out)[3][4], bool wide = false) {
  PackedColor samples[4] = {sample, 0, 0, 0};
  PackedColor* const rows[3] = {out[0], out[1], out[2]};
  PassFills<kStep>(samples, previous, 1, rows, wide);
}

template <std::int32_t kStep>
void ExpectEveryChannelPairAsBlendColor(bool wide = false) {
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      // The same pair in every channel, and mirrored pairs, so that each
      // channel sees each pair.
      const PackedColor sample = a * 0x01010101u, previous = b * 0x01010101u;
      const PackedColor mixedSample = (a << 24) | (b << 16) | (a << 8) | b;
      const PackedColor mixedPrevious = (b << 24) | (a << 16) | (b << 8) | a;
      PackedColor fill[3][4], mixed[3][4];
      FillsOfOne<kStep>(sample, previous, fill, wide);
      FillsOfOne<kStep>(mixedSample, mixedPrevious, mixed, wide);
      for (std::int32_t k = 1; k < kStep; ++k) {
        ASSERT_EQ(fill[k - 1][0], BlendColor(sample, previous, kStep, k)) << a << " " << b << " " << kStep;
        ASSERT_EQ(mixed[k - 1][0], BlendColor(mixedSample, mixedPrevious, kStep, k)) << a << " " << b;
      }
    }
  }
}

TEST(RowFillTest, EveryChannelPairAndStepMatchesBlendColor) {
  ExpectEveryChannelPairAsBlendColor<2>();
  ExpectEveryChannelPairAsBlendColor<3>();
  ExpectEveryChannelPairAsBlendColor<4>();
}

template <std::int32_t kStep>
void ExpectOnlyFillRowsWritten(std::mt19937& rng) {
  PackedColor out[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  FillsOfOne<kStep>(static_cast<PackedColor>(rng()), static_cast<PackedColor>(rng()), out);
  for (std::int32_t k = kStep - 1; k < 3; ++k) {
    for (const PackedColor c : out[k]) EXPECT_EQ(c, static_cast<PackedColor>(k + 1)) << kStep;
  }
}

TEST(RowFillTest, WritesOnlyTheFillRows) {
  std::mt19937 rng(9);
  ExpectOnlyFillRowsWritten<2>(rng);
  ExpectOnlyFillRowsWritten<3>(rng);
  ExpectOnlyFillRowsWritten<4>(rng);
}

// A pass's fills four samples at a time, each toward the sample before it, as
// BlendColor gives them one by one: every count from 1 to a run's most samples.
template <std::int32_t kStep>
void ExpectPassFillsAsOneByOne(std::mt19937& rng, bool wide = false) {
  for (std::int32_t count = 1; count <= 32; ++count) {
    PackedColor samples[36], fills[3][36];
    for (PackedColor& s : samples) s = static_cast<PackedColor>(rng());
    const PackedColor previous = static_cast<PackedColor>(rng());
    PackedColor* const rows[3] = {fills[0], fills[1], fills[2]};
    PassFills<kStep>(samples, previous, count, rows, wide);
    for (std::int32_t i = 0; i < count; ++i) {
      for (std::int32_t k = 1; k < kStep; ++k) {
        ASSERT_EQ(fills[k - 1][i], BlendColor(samples[i], i == 0 ? previous : samples[i - 1], kStep, k))
            << kStep << " " << count << " " << i;
      }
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

#if TRESSIL_WIDE_LANES
// The thirds by multiply-adds that the columns drawn in AVX's encoding take.
TEST(RowFillTest, WideThirdsMatchBlendColor) {
  if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "no SSSE3 on this processor";
  ExpectEveryChannelPairAsBlendColor<3>(true);
  std::mt19937 rng(13);
  for (int round = 0; round < 50; ++round) ExpectPassFillsAsOneByOne<3>(rng, true);
}
#endif

}  // namespace
}  // namespace tressil
