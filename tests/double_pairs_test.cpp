// The pair operations that the browser's build takes from WebAssembly's own
// instructions: the bits of the SSE2 ones for the operands the kernels pass,
// NaNs and zeros of both signs included; and the four lanes made of two pairs,
// whose operations across the halves must keep the lanes in order. Built
// natively and for WebAssembly.

#include "render/double_pairs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "render/lanes_sse2.h"

namespace tressil {
namespace {

// Compares by representation, because == treats -0.0 and 0.0 as equal and a NaN as unequal to
// itself.
std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct Lanes2 {
  double lo, hi;
};
// The unaligned store puts the low lane in out[0], so lo and hi follow lane order and the plain
// array needs no 16-byte alignment.
Lanes2 Unpack(__m128d v) {
  double out[2];
  _mm_storeu_pd(out, v);
  return {out[0], out[1]};
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kOperands[] = {kNaN, -kInf, -255.5, -1.0, -0.0, 0.0, 0.25, 1.0, 255.0, kInf};

TEST(DoublePairsTest, MinimumAndMaximumTakeTheSecondOperandUnlessTheFirstIsStrictlyBeyond) {
  for (double a : kOperands) {
    for (double b : kOperands) {
      // Each pair in both lanes, swapped in the high one.
      const __m128d x = _mm_set_pd(b, a), y = _mm_set_pd(a, b);
      const Lanes2 min = Unpack(MinPair(x, y)), max = Unpack(MaxPair(x, y));
      // The ternary spells out the rule for operands that don't order: with a = -0.0 and b = 0.0,
      // or with a NaN on either side, the comparison is false and b's exact bits are expected.
      EXPECT_EQ(Bits(min.lo), Bits(a < b ? a : b)) << a << " " << b;
      EXPECT_EQ(Bits(min.hi), Bits(b < a ? b : a)) << a << " " << b;
      EXPECT_EQ(Bits(max.lo), Bits(a > b ? a : b)) << a << " " << b;
      EXPECT_EQ(Bits(max.hi), Bits(b > a ? b : a)) << a << " " << b;
    }
  }
}

TEST(DoublePairsTest, SelectPicksLanesByTheirBits) {
  for (double a : kOperands) {
    // The high lane stays 1.0, so a mask that leaked from the low lane into the high one would
    // show in out.hi.
    const __m128d v = _mm_set_pd(1.0, a);
    // Comparing v with itself as unordered sets all the bits of a lane only where it holds a NaN,
    // so -7.0 replaces NaNs and nothing else.
    const __m128d kept = SelectPair(_mm_cmpunord_pd(v, v), _mm_set1_pd(-7.0), v);
    const Lanes2 out = Unpack(kept);
    EXPECT_EQ(Bits(out.lo), Bits(std::isnan(a) ? -7.0 : a)) << a;
    EXPECT_EQ(out.hi, 1.0);
  }
  // Arguments run from lane 3 down to lane 0, so lanes 0 and 2 are the set ones.
  const __m128i mask = _mm_set_epi32(0, -1, 0, -1);
  const __m128i picked = SelectInts(mask, _mm_set1_epi32(0x12345678), _mm_set1_epi32(-2));
  std::int32_t ints[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ints), picked);
  EXPECT_EQ(ints[0], 0x12345678);
  EXPECT_EQ(ints[1], -2);
  EXPECT_EQ(ints[2], 0x12345678);
  EXPECT_EQ(ints[3], -2);
}

TEST(DoublePairsTest, TruncationTowardZeroAcrossTheInt32Range) {
  struct Case {
    double value;
    std::int32_t truncated;
  };
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.999, 0},
      {-0.999, 0},
      {254.9999, 254},
      {255.0, 255},
      {-1.5, -1},
      {1e9 + 0.75, 1000000000},
      {2147483647.9, INT32_MAX},
      {-2147483648.9, INT32_MIN},
      {-2147483647.5, -2147483647},
  };
  for (const Case& c : cases) {
    const __m128i t = TruncPair(_mm_set_pd(-c.value, c.value));
    std::int32_t ints[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ints), t);
    EXPECT_EQ(ints[0], c.truncated) << c.value;
    // The negated value can leave the int32 range, where the cast would be undefined:
    // -2147483648.9 becomes 2147483648.9, so that row skips lane 1. The bounds are open because
    // fractions just outside the integer limits still truncate into range.
    if (-c.value > -2147483649.0 && -c.value < 2147483648.0) {
      EXPECT_EQ(ints[1], static_cast<std::int32_t>(-c.value)) << c.value;
    }
    EXPECT_EQ(ints[2], 0);
    EXPECT_EQ(ints[3], 0);
  }
}

TEST(PairedLanesTest, FourLanesKeepTheirOrderAcrossTheTwoPairs) {
  using L = Sse2PairLanes;
  // Four different values, so exchanged lanes or halves can't pass; a double holds each int32
  // exactly.
  const std::int32_t ints[4] = {7, -3, INT32_MIN, INT32_MAX};
  double converted[4];
  L::Store(converted, L::ToDouble(L::LoadInts(ints)));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(converted[k], static_cast<double>(ints[k])) << k;

  const double values[4] = {-1.5, 2.75, 254.999, -2147483648.5};
  PackedColor truncated[4];
  L::StoreInts(truncated, L::Trunc(L::Load(values)));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(static_cast<std::int32_t>(truncated[k]), static_cast<std::int32_t>(values[k])) << k;
  }

  // Every set of lanes: as a mask of doubles, of integers, compacted, chosen by.
  for (int bits = 0; bits < 16; ++bits) {
    double signs[4];
    std::int32_t ones[4];
    for (int k = 0; k < 4; ++k) {
      // Bit k stands for lane k: bits = 5 gives signs {1, -1, 1, -1} and ones {1, 0, 1, 0}.
      signs[k] = (bits >> k & 1) ? 1.0 : -1.0;
      ones[k] = bits >> k & 1;
    }
    const L::D mask = L::Gt(L::Load(signs), L::Splat(0.0));
    EXPECT_EQ(L::Bits(mask), bits);
    EXPECT_EQ(L::IntBits(L::EqInts(L::LoadInts(ones), L::SplatInt(1))), bits);
    std::int32_t lanes[4];
    // Compact writes base + k for each set bit, in rising order, and returns how many: bits = 5
    // gives 10, 12 and a count of 2. Entries past the count are not checked.
    const std::int32_t set = L::Compact(bits, 10, lanes);
    std::int32_t expected = 0;
    for (int k = 0; k < 4; ++k) {
      if (bits >> k & 1) {
        EXPECT_EQ(lanes[expected], 10 + k) << bits;
        ++expected;
      }
    }
    EXPECT_EQ(set, expected) << bits;
    double chosen[4];
    // 0.5 is not among the values, so a lane taken from the wrong side shows.
    L::Store(chosen, L::Select(mask, L::Load(values), L::Splat(0.5)));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(chosen[k], (bits >> k & 1) ? values[k] : 0.5) << bits << " " << k;
  }
}

}  // namespace
}  // namespace tressil
