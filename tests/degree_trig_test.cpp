/*
 * Checks whole-degree trigonometry bit for bit where rounding matters. Sine and negated cosine are
 * read from a table that BuildSineTable must fill first, while arcsine and arccosine turn a ratio
 * back into whole degrees and need no table. Two constant arrays give the expected bits: kSineBits
 * for the table, built with a slightly small degree factor, and kThresholdBits for the points
 * where the arcsine moves to the next degree. They differ in their last bits, so one cannot stand
 * in for the other. The integer square root and the angle addition are checked here too.
 */
#include "math/degree_trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "reference/reference_render.h"

namespace tressil {
namespace {

// sin(i * DegreeFactor), correctly rounded, for i = 0 to 90.
constexpr std::uint64_t kSineBits[91] = {
    0x0000000000000000, 0x3F91DF0B2B89DD19, 0x3FA1DE58C9F7DC22, 0x3FAACBC748EFC906, 0x3FB1DB8F6D6A5123,
    0x3FB64FD6B8C280FC, 0x3FBAC2609B3C5764, 0x3FBF32D44C4F62CB, 0x3FC1D06C968D9E14, 0x3FC4060B67A8536F,
    0x3FC63A1A7E0B7383, 0x3FC86C6DDD766249, 0x3FCA9CD9AC4258EE, 0x3FCCCB3236CDC66C, 0x3FCEF74BF2E4B914,
    0x3FD0907DC193068C, 0x3FD1A40ADD328E25, 0x3FD2B637CF83D5C2, 0x3FD3C6EF372FE94A, 0x3FD4D61BD000CDD6,
    0x3FD5E3A8748A0BEF, 0x3FD6EF801FCED336, 0x3FD7F98DEEE5967B, 0x3FD901BD2298FFA4, 0x3FDA07F921061ACA,
    0x3FDB0C2D7737984B, 0x3FDC0E45DABE05C0, 0x3FDD0E2E2B44DDF9, 0x3FDE0BD274245071, 0x3FDF071EEDEFA0E4,
    0x3FDFFFFFFFFFFFF8, 0x3FE07B3120FDDF0F, 0x3FE0F5193EACDD26, 0x3FE16DAED7707719, 0x3FE1E4E88411FD0E,
    0x3FE25ABCF87C4974, 0x3FE2CF2304755A59, 0x3FE342119455BEB1, 0x3FE3B37FB1BDC934, 0x3FE4236484487AB8,
    0x3FE491B7523C1618, 0x3FE4FE6F81384FCF, 0x3FE5698496E20BD3, 0x3FE5D2EE398C9C26, 0x3FE63AA430E0730C,
    0x3FE6A09E667F3BC7, 0x3FE704D4E6A54D34, 0x3FE7673FE0C8697D, 0x3FE7C7D7A833BEBD, 0x3FE82694B4A11C32,
    0x3FE8836FA2CF5034, 0x3FE8DE613515A323, 0x3FE9376253F463CC, 0x3FE98E6C0EA27A0F, 0x3FE9E3779B97F4A3,
    0x3FEA367E59158742, 0x3FEA8779CDA8EEA0, 0x3FEAD663A8AE2FD7, 0x3FEB2335C2CDA940, 0x3FEB6DEA1E76EAD9,
    0x3FEBB67AE8584CA6, 0x3FEBFCE277D339C2, 0x3FEC411B4F6D2703, 0x3FEC83201D3D2C68, 0x3FECC2EBBB5638C5,
    0x3FED0079302DD763, 0x3FED3BC3AEFF7F91, 0x3FED74C6982C666A, 0x3FEDAB7D7997CB54, 0x3FEDDFE40EFFB801,
    0x3FEE11F642522D18, 0x3FEE41B02BFEB4C7, 0x3FEE6F0E134454FC, 0x3FEE9A0C6E7BDB1C, 0x3FEEC2A7E35E7B7C,
    0x3FEEE8DD4748BF12, 0x3FEF0CA99F79BA22, 0x3FEF2E0A214E870C, 0x3FEF4CFC327A007D, 0x3FEF697D6938B6BF,
    0x3FEF838B8C811C15, 0x3FEF9B24942FE45A, 0x3FEFB046A9309478, 0x3FEFC2F025A23E8A, 0x3FEFD31F94F867C5,
    0x3FEFE0D3B41815A1, 0x3FEFEC0B7170FFF6, 0x3FEFF4C5ED12E61D, 0x3FEFFB0278BF0566, 0x3FEFFEC097F5AF89,
    0x3FF0000000000000,
};

// The arcsine thresholds: correctly rounded sin(k degrees) for k = 1 to 89, then
// 1.0; element k - 1 belongs to degree k.
constexpr std::uint64_t kThresholdBits[90] = {
    0x3F91DF0B2B89DD1E, 0x3FA1DE58C9F7DC27, 0x3FAACBC748EFC90E, 0x3FB1DB8F6D6A5128, 0x3FB64FD6B8C28103,
    0x3FBAC2609B3C576C, 0x3FBF32D44C4F62D3, 0x3FC1D06C968D9E19, 0x3FC4060B67A85375, 0x3FC63A1A7E0B738A,
    0x3FC86C6DDD76624F, 0x3FCA9CD9AC4258F6, 0x3FCCCB3236CDC675, 0x3FCEF74BF2E4B91D, 0x3FD0907DC1930690,
    0x3FD1A40ADD328E29, 0x3FD2B637CF83D5C7, 0x3FD3C6EF372FE950, 0x3FD4D61BD000CDDB, 0x3FD5E3A8748A0BF5,
    0x3FD6EF801FCED33C, 0x3FD7F98DEEE59681, 0x3FD901BD2298FFAB, 0x3FDA07F921061AD1, 0x3FDB0C2D77379853,
    0x3FDC0E45DABE05C8, 0x3FDD0E2E2B44DE01, 0x3FDE0BD274245078, 0x3FDF071EEDEFA0EC, 0x3FE0000000000000,
    0x3FE07B3120FDDF13, 0x3FE0F5193EACDD2A, 0x3FE16DAED770771D, 0x3FE1E4E88411FD12, 0x3FE25ABCF87C4978,
    0x3FE2CF2304755A5E, 0x3FE342119455BEB6, 0x3FE3B37FB1BDC939, 0x3FE4236484487ABE, 0x3FE491B7523C161D,
    0x3FE4FE6F81384FD4, 0x3FE5698496E20BD8, 0x3FE5D2EE398C9C2B, 0x3FE63AA430E07310, 0x3FE6A09E667F3BCD,
    0x3FE704D4E6A54D39, 0x3FE7673FE0C86982, 0x3FE7C7D7A833BEC2, 0x3FE82694B4A11C37, 0x3FE8836FA2CF5039,
    0x3FE8DE613515A328, 0x3FE9376253F463D1, 0x3FE98E6C0EA27A14, 0x3FE9E3779B97F4A8, 0x3FEA367E59158747,
    0x3FEA8779CDA8EEA5, 0x3FEAD663A8AE2FDC, 0x3FEB2335C2CDA945, 0x3FEB6DEA1E76EADE, 0x3FEBB67AE8584CAA,
    0x3FEBFCE277D339C7, 0x3FEC411B4F6D2708, 0x3FEC83201D3D2C6D, 0x3FECC2EBBB5638CA, 0x3FED0079302DD767,
    0x3FED3BC3AEFF7F95, 0x3FED74C6982C666F, 0x3FEDAB7D7997CB58, 0x3FEDDFE40EFFB805, 0x3FEE11F642522D1C,
    0x3FEE41B02BFEB4CB, 0x3FEE6F0E134454FF, 0x3FEE9A0C6E7BDB1F, 0x3FEEC2A7E35E7B80, 0x3FEEE8DD4748BF15,
    0x3FEF0CA99F79BA25, 0x3FEF2E0A214E870F, 0x3FEF4CFC327A0080, 0x3FEF697D6938B6C2, 0x3FEF838B8C811C17,
    0x3FEF9B24942FE45C, 0x3FEFB046A930947A, 0x3FEFC2F025A23E8B, 0x3FEFD31F94F867C6, 0x3FEFE0D3B41815A2,
    0x3FEFEC0B7170FFF6, 0x3FEFF4C5ED12E61D, 0x3FEFFB0278BF0567, 0x3FEFFEC097F5AF8A, 0x3FF0000000000000,
};

// By copying rather than std::bit_cast, which the browser build's library lacks.
double FromBits(std::uint64_t bits) {
  // Both types are 8 bytes, so the copy fills x completely; a pointer cast in its place would
  // break the aliasing rules.
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
// Expected sine of i whole degrees, for i from 0 to 90. It reads the constants and not the table
// under test, so an error in BuildSineTable cannot hide in the expectations.
double Table(int i) { return FromBits(kSineBits[i]); }
// k runs from 1 to 90, because element 0 belongs to degree 1; k = 0 would read before the array.
double Threshold(int k) { return FromBits(kThresholdBits[k - 1]); }
// Comparing bits is stricter than comparing doubles: 0.0 == -0.0 holds, but their bits differ.
// Checks that go through here therefore also fix the sign of a zero result.
std::uint64_t Bits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// GoogleTest constructs a new fixture for each test, so each one gets its own freshly built table
// and cannot be affected by changes another test makes.
class DegreeTrigTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildSineTable(sines); }

  SineTable sines{};
};

// The exact factor matters because its error carries into the sines. Entry 1 of kSineBits ends in
// DD19, while the correctly rounded sine of one degree in kThresholdBits ends in DD1E, again five
// ulps apart.
TEST(DegreeFactorTest, IsFiveUlpsBelowPiOver180) { EXPECT_EQ(Bits(DegreeFactor), 0x3F91DF46A2529D34u); }

TEST_F(DegreeTrigTest, SineTableHoldsCorrectlyRoundedBits) {
  for (int i = 0; i <= 90; ++i) {
    EXPECT_EQ(Bits(sines[i]), kSineBits[i]) << "entry " << i;
  }
  // Built with the smaller factor, 30 degrees falls just short of one half.
  EXPECT_EQ(sines[30], 0.49999999999999956);
  // The shortfall vanishes at the top of the curve, where the sine is so flat that the result
  // still rounds to exactly 1.0.
  EXPECT_EQ(sines[90], 1.0);
}

TEST(DegreeTrigUnbuiltTest, SineIsZeroBeforeTheTableIsBuilt) {
  const SineTable unbuilt{};
  for (std::int32_t angle : {0, 30, 90, 270, -90}) {
    // Plain double comparison is used here because a negated zero entry, as 270 degrees may give,
    // still equals 0.0.
    EXPECT_EQ(SinDeg(unbuilt, angle), 0.0) << angle;
    EXPECT_EQ(NegCosDeg(unbuilt, angle), 0.0) << angle;
  }
}

TEST_F(DegreeTrigTest, SinDegReducesAnyAngleOntoTheQuarterWave) {
  struct Case {
    std::int32_t angle;
    double expected;
  };
  // Angles are first brought into 0 to 359, negative ones included: 750 - 720 = 30, and -361
  // becomes 359, one degree before a full turn, hence -Table(1). The zeros at 180 and 360 must be
  // positive, since the bits are compared.
  const Case cases[] = {
      {0, 0.0},
      {180, 0.0},
      {360, 0.0},
      {-360, 0.0},
      {90, 1.0},
      {270, -1.0},
      {-90, -1.0},
      {181, -Table(1)},
      {-1, -Table(1)},
      {-361, -Table(1)},
      {91, Table(89)},
      {750, Table(30)},
      {std::numeric_limits<std::int32_t>::min(), -Table(52)},  // reduces to 232
      {std::numeric_limits<std::int32_t>::max(), Table(53)},   // reduces to 127
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(SinDeg(sines, c.angle)), Bits(c.expected)) << c.angle;
  }
}

TEST_F(DegreeTrigTest, SinDegFollowsTheQuadrantsAndRepeatsEveryTurn) {
  for (std::int32_t n = 0; n < 360; ++n) {
    double expected;
    // The quarter wave is mirrored after 90 and negated after 180: 120 uses entry 60, 200 uses
    // -entry 20 and 300 uses -entry 60. Entry 0 is reached only through the first two branches, so
    // no expected value is a negative zero.
    if (n <= 90) {
      expected = Table(n);
    } else if (n <= 180) {
      expected = Table(180 - n);
    } else if (n <= 270) {
      expected = -Table(n - 180);
    } else {
      expected = -Table(360 - n);
    }
    EXPECT_EQ(Bits(SinDeg(sines, n)), Bits(expected)) << n;
    for (std::int32_t turns : {-3, -2, -1, 1, 2, 5}) {
      EXPECT_EQ(Bits(SinDeg(sines, n + 360 * turns)), Bits(expected)) << n << " + " << turns << " turns";
    }
  }
}

TEST_F(DegreeTrigTest, NegCosDegIsSineNinetyDegreesBack) {
  struct Case {
    std::int32_t angle;
    double expected;
  };
  // The result is SinDeg(angle - 90). For 30 that is the sine of -60, which reduces to 300 and
  // gives -Table(60). At 90 and 270 the lookup lands on 0 and 180 degrees, so both zeros must be
  // positive.
  const Case cases[] = {
      {0, -1.0},
      {90, 0.0},
      {180, 1.0},
      {270, 0.0},
      {360, -1.0},
      {30, -Table(60)},
      {120, Table(30)},
      // The subtraction wraps in 32 bits: 2147483558 reduces to 38.
      {std::numeric_limits<std::int32_t>::min(), Table(38)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(NegCosDeg(sines, c.angle)), Bits(c.expected)) << c.angle;
  }
}

TEST(AsinDegTest, ThresholdConstantsAreTheKnownValues) {
  // Ties the hexadecimal constants to readable decimals, independently of AsinDeg. Degree 30 is
  // exactly 0.5 here, unlike entry 30 of the sine table, which lies just below it.
  EXPECT_EQ(Threshold(1), 0.01745240643728351);
  EXPECT_EQ(Threshold(30), 0.5);
  EXPECT_EQ(Threshold(45), 0.7071067811865476);
  EXPECT_EQ(Threshold(60), 0.8660254037844386);
  EXPECT_EQ(Threshold(89), 0.9998476951563913);
  EXPECT_EQ(Threshold(90), 1.0);
}

TEST(AsinDegTest, EveryThresholdOpensItsDegree) {
  for (int k = 1; k <= 90; ++k) {
    const double t = Threshold(k);
    // The next double towards zero must already belong to the degree before, which leaves no
    // tolerance at a threshold. Results are cut towards zero on both sides: just inside -0.5 gives
    // -29, not -30.
    const double below = std::nextafter(t, 0.0);
    EXPECT_EQ(AsinDeg(t), k) << k;
    EXPECT_EQ(AsinDeg(below), k - 1) << k;
    EXPECT_EQ(AsinDeg(-t), -k) << k;
    EXPECT_EQ(AsinDeg(-below), -(k - 1)) << k;
  }
}

TEST(AsinDegTest, EdgeValues) {
  struct Case {
    double x;
    std::int32_t expected;
  };
  // Anything outside -1 to 1, an infinity or a NaN gives 0, the same answer as a true zero, so
  // callers cannot tell the two apart. Even the first double above 1.0 falls from 90 to 0.
  const Case cases[] = {
      {0.5, 30},
      {0.49999999999999994, 29},
      {1.0, 90},
      {-1.0, -90},
      {std::nextafter(1.0, 2.0), 0},
      {-std::nextafter(1.0, 2.0), 0},
      {0.0, 0},
      {-0.0, 0},
      {-0.5, -30},
      {Threshold(1), 1},
      {std::nextafter(Threshold(1), 0.0), 0},
      {Threshold(45), 45},
      {std::nextafter(Threshold(46), 0.0), 45},
      {Threshold(75), 75},
      {std::nextafter(Threshold(76), 0.0), 75},
      {Threshold(89), 89},
      {std::nextafter(1.0, 0.0), 89},
      {std::numeric_limits<double>::denorm_min(), 0},
      {kNaN, 0},
      {-kNaN, 0},
      {kInf, 0},
      {-kInf, 0},
      {2.0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsinDeg(c.x), c.expected) << c.x;
  }
}

TEST(AcosDegTest, IsNinetyMinusArcsine) {
  struct Case {
    double x;
    std::int32_t expected;
  };
  // Rejected inputs inherit the arcsine's 0 and so come out as 90. Whole degrees carry over as
  // well: just below Threshold(1) the arcsine is 0, which makes the result 90 and not 89.
  const Case cases[] = {
      {1.0, 0},    {0.5, 60},   {0.0, 90},
      {-0.5, 120}, {-1.0, 180}, {2.0, 90},
      {-2.0, 90},  {kNaN, 90},  {std::nextafter(Threshold(1), 0.0), 90},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcosDeg(c.x), c.expected) << c.x;
  }
}

TEST(ISqrtTest, EdgeValues) {
  struct Case {
    std::int32_t x;
    std::int32_t expected;
  };
  // The root is rounded down, and negative input gives 0. 2303 gives 47 because 48 * 48 is 2304,
  // and 4608 lies between 67 * 67 = 4489 and 68 * 68 = 4624.
  const Case cases[] = {
      {std::numeric_limits<std::int32_t>::min(), 0},
      {-5, 0},
      {0, 0},
      {1, 1},
      {3, 1},
      {4, 2},
      {255, 15},
      {256, 16},
      {1023, 31},
      {1024, 32},
      {2303, 47},
      {2304, 48},
      {2305, 48},
      {4608, 67},
      {std::numeric_limits<std::int32_t>::max(), 46340},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reference::ISqrt(c.x), c.expected) << c.x;
  }
}

TEST(ISqrtTest, FloorsAtEverySquareInTheInt32Range) {
  // 46340 is the last root whose square, 2147395600, fits in 32 bits; one more would overflow k *
  // k. Checking each square and the number before it covers both ends of every run of equal roots.
  // ASSERT stops at the first failure instead of reporting thousands.
  for (std::int32_t k = 1; k <= 46340; ++k) {
    const std::int32_t square = k * k;
    ASSERT_EQ(reference::ISqrt(square), k) << square;
    ASSERT_EQ(reference::ISqrt(square - 1), k - 1) << square - 1;
  }
}

TEST(AddAngleTest, WrapsOnceInEachDirection) {
  struct Case {
    std::int32_t angle;
    std::int32_t step;
    std::int32_t expected;
  };
  // A sum above 360 loses 360 and a sum below 0 gains 360, once at most. So 350 + 20 = 370 becomes
  // 10, while 360 + 361 = 721 only comes down to 361. Both 0 and 360 are valid results for the
  // same direction, so comparing angles for equality must allow for that.
  const Case cases[] = {
      {350, 20, 10},
      {340, 20, 360},  // 360 is kept, not turned into 0
      {359, 1, 360},
      {360, 1, 1},
      {360, 0, 360},
      {0, -1, 359},
      {10, -10, 0},
      {0, 360, 360},
      {0, -360, 0},
      {360, 360, 360},
      // One correction only: sums further out stay outside 0 to 360.
      {0, -361, -1},
      {360, 361, 361},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddAngle(c.angle, c.step), c.expected) << c.angle << " + " << c.step;
  }
}

}  // namespace
}  // namespace tressil
