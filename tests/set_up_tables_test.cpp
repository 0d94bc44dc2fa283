// The set-up tables are constants, so that every target starts from the same
// bits whatever its library's sine and exponential round to. Natively, glibc
// rounds these arguments correctly: there the computations the constants stand
// for must give them exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/degree_trig.h"
#include "render/lighting.h"

namespace tressil {
namespace {

std::uint64_t Bits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

TEST(SetUpTablesTest, SceneSpecularTableIsSymmetricAndZeroAroundTheTangentPlane) {
  SpecularTable table{};
  BuildSceneSpecularTable(table);
  for (int i = 1; i < 90; ++i) EXPECT_EQ(Bits(table[180 - i]), Bits(table[i])) << i;
  for (int i = 84; i <= 96; ++i) EXPECT_EQ(table[i], 0.0) << i;
  EXPECT_GT(table[83], 0.0);  // the last entry before the underflow, a subnormal
  EXPECT_LT(table[83], 0x1p-1022);
}

#if defined(__GLIBC__)
TEST(SetUpTablesTest, SineTableIsTheLibrarySineNatively) {
  SineTable table{};
  BuildSineTable(table);
  for (int i = 0; i <= 90; ++i) EXPECT_EQ(Bits(table[i]), Bits(std::sin(i * DegreeFactor))) << i;
}

TEST(SetUpTablesTest, SceneSpecularTableIsTheComputedDistributionNatively) {
  SineTable sines{};
  BuildSineTable(sines);
  SpecularTable computed{}, scene{};
  BuildSpecularTable(computed, sines, 0.3);
  BuildSceneSpecularTable(scene);
  for (int i = 0; i < 180; ++i) EXPECT_EQ(Bits(scene[i]), Bits(computed[i])) << i;
}
#endif

}  // namespace
}  // namespace tressil
