/*
 * Checks the lighting arithmetic for single surface points: the diffuse term, the mirrored
 * highlight, the table-weighted highlight and the table behind it. Shading calls take points, from
 * which N is surface minus centre, L light minus surface and V eye minus surface; the lookup takes
 * those vectors directly. The fixture builds the sine table first and derives the specular table
 * from it, afresh for each of its tests. Many highlight cases pass an opaque colour, because the
 * alpha byte shows which path ran: it is cleared when the highlight is applied, even one of zero,
 * and kept when the point is rejected.
 */
#include "render/lighting.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/records.h"
#include "math/degree_trig.h"

namespace tressil {
namespace {

// Channels must lie in 0 to 255: nothing is masked, so a larger value would spill into the channel
// above.
constexpr PackedColor Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

struct Vec3 {
  std::int32_t x, y, z;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr PackedColor kWhite = 0xFFFFFFFFu;

// The common scene of the cases: a surface point straight above the centre, so
// N = (0, 0, 10), with the system's coefficients.
constexpr Vec3 kSurface{0, 0, 10};
constexpr Vec3 kCentre{0, 0, 0};
constexpr double kDiffuse = 0.8;
constexpr double kAmbient = 80;
constexpr std::int32_t kShininess = 5;

class LightingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters, since the specular table is computed from the sines. A test may overwrite
    // entries freely, because each one gets its own fixture object.
    BuildSineTable(sines);
    BuildSpecularTable(specularTable, sines, 0.3);
  }

  SineTable sines{};
  SpecularTable specularTable{};
};

// Regroups the points into the long argument list. The diffuse coefficient goes between light and
// centre and the ambient last; both are doubles, so swapping them would still compile.
PackedColor Diffuse(PackedColor base, Vec3 p, std::uint32_t attenuation, Vec3 light, Vec3 centre,
                    double ambient, double diffuse = kDiffuse) {
  return ShadeDiffuse(base, p.x, p.y, p.z, attenuation, light.x, light.y, light.z, diffuse, centre.x,
                      centre.y, centre.z, ambient);
}

// Cases fill this by position, so the member order is part of every initialiser below. Colour,
// light and eye come first because they vary most; the rest default to the common scene.
struct SpecularArgs {
  PackedColor color;
  Vec3 light;
  Vec3 eye;
  PackedColor specular = kWhite;
  double gain = 1.0;
  std::int32_t shininess = kShininess;
  Vec3 surface = kSurface;
  Vec3 centre = kCentre;
};

PackedColor Mirror(const SpecularArgs& a) {
  return ShadeMirrorSpecular(a.color, a.surface.x, a.surface.y, a.surface.z, a.specular, a.light.x, a.light.y,
                             a.light.z, a.gain, a.shininess, a.centre.x, a.centre.y, a.centre.z, a.eye.x,
                             a.eye.y, a.eye.z);
}

// Takes the same arguments as the mirror wrapper, so one set can be run through both highlights.
PackedColor Table(const SpecularTable& table, const SpecularArgs& a) {
  return ShadeTableSpecular(table, a.color, a.surface.x, a.surface.y, a.surface.z, a.specular, a.light.x,
                            a.light.y, a.light.z, a.gain, a.shininess, a.centre.x, a.centre.y, a.centre.z,
                            a.eye.x, a.eye.y, a.eye.z);
}

// Expects directions rather than points, and they need not have unit length.
double Lookup(const SpecularTable& table, Vec3 n, Vec3 l, Vec3 v) {
  return SpecularLookup(table, n.x, n.y, n.z, l.x, l.y, l.z, v.x, v.y, v.z);
}

TEST_F(LightingTest, ShadeDiffuseScalesByCosineAndAmbient) {
  struct Case {
    const char* what;
    PackedColor base;
    Vec3 surface;
    std::uint32_t attenuation;
    Vec3 light;
    double ambient;
    PackedColor expected;
  };
  const PackedColor base = Argb(255, 128, 64, 32);
  // For cosine 0.8, L = (30, 0, 40) and the factor is 0.8 * 0.8 + 80 / 255 = 0.954, so 128 becomes
  // 122. Attenuation 1250 over the squared distance 2500 halves the diffuse part to 0.32, giving
  // 81. Attenuation 0 means no falloff. With the light at the surface that distance is 0, and only
  // the ambient is left.
  const Case cases[] = {
      {"cosine 1: factor capped at 1", base, kSurface, 0, {0, 0, 110}, kAmbient, Argb(0, 128, 64, 32)},
      {"cosine 0.8", base, kSurface, 0, {30, 0, 50}, kAmbient, Argb(0, 122, 61, 30)},
      {"attenuated to 0.32", base, kSurface, 1250, {30, 0, 50}, kAmbient, Argb(0, 81, 40, 20)},
      {"light behind", kWhite, kSurface, 0, {0, 0, -100}, kAmbient, Argb(0, 80, 80, 80)},
      {"surface at the centre", kWhite, kCentre, 0, {0, 0, 110}, kAmbient, Argb(0, 80, 80, 80)},
      {"light at the surface", kWhite, kSurface, 1250, kSurface, kAmbient, Argb(0, 80, 80, 80)},
      {"full ambient", base, kSurface, 0, {0, 0, -100}, 255, Argb(0, 128, 64, 32)},
      {"factor not a number", base, kSurface, 0, {30, 0, 50}, kNaN, Argb(0, 128, 64, 32)},
      // N.L = 0 adds no diffuse term, and there is no floor but the ambient.
      {"light in the tangent plane", base, kSurface, 0, {10, 0, 10}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Diffuse(c.base, c.surface, c.attenuation, c.light, kCentre, c.ambient), c.expected) << c.what;
  }
}

TEST_F(LightingTest, ShadeMirrorSpecularAddsTheMirroredHighlight) {
  struct Case {
    const char* what;
    SpecularArgs args;
    PackedColor expected;
  };
  const PackedColor lit = Argb(0, 122, 61, 30);
  const PackedColor litOpaque = Argb(255, 122, 61, 30);
  const Vec3 light{30, 0, 50};  // L = (30, 0, 40), R = (-30, 0, 40)
  // At cosine 0.8 the weight is 0.8 to the 5th, 0.32768, which adds 83.56 of 255: 122 becomes 205.
  // The limit of 0.1 is inclusive. Shininess 0 makes the weight 1 there, so the cases on either
  // side of the limit differ between full white and an unchanged colour.
  const Case cases[] = {
      {"eye along R", {lit, light, {-60, 0, 90}}, Argb(0, 255, 255, 255)},
      {"cosine 0.8", {lit, light, {0, 0, 110}}, Argb(0, 205, 144, 113)},
      {"coloured highlight", {lit, light, {0, 0, 110}, Argb(255, 32, 48, 64)}, Argb(0, 132, 76, 50)},
      {"alpha cleared when lit", {litOpaque, light, {0, 0, 110}}, Argb(0, 205, 144, 113)},
      {"eye behind R", {litOpaque, light, {100, 0, 10}}, litOpaque},
      {"light behind the surface", {litOpaque, {0, 0, -100}, {0, 0, 110}}, litOpaque},
      // N.L = 0 still mirrors: R = (-10, 0, 0) points at the eye.
      {"light in the tangent plane", {lit, {10, 0, 10}, {-90, 0, 10}}, Argb(0, 255, 255, 255)},
      {"zero-length N", {litOpaque, light, {0, 0, 110}, kWhite, 1.0, kShininess, kCentre}, litOpaque},
      {"zero-length R", {litOpaque, kSurface, {0, 0, 110}}, litOpaque},
      {"zero-length V", {litOpaque, light, kSurface}, litOpaque},
      {"gain 0", {litOpaque, light, {0, 0, 110}, kWhite, 0.0}, lit},
      // R = (12, 0, 4) and V = (0, 3, 1): the cosine is 4 / 40, exactly 0.1.
      {"cosine 0.1, shininess 0",
       {litOpaque, {-12, 0, 14}, {0, 3, 11}, kWhite, 1.0, 0},
       Argb(0, 255, 255, 255)},
      {"cosine 0.1, shininess 5", {litOpaque, {-12, 0, 14}, {0, 3, 11}}, lit},
      // The same R with V = (-6, 37, 34): the cosine is 0.09998.
      {"cosine below 0.1", {litOpaque, {-12, 0, 14}, {-6, 37, 44}, kWhite, 1.0, 0}, litOpaque},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mirror(c.args), c.expected) << c.what;
  }
}

TEST_F(LightingTest, ShadeTableSpecularWeightsByTheTable) {
  struct Case {
    const char* what;
    SpecularArgs args;
    PackedColor expected;
  };
  const PackedColor lit = Argb(0, 122, 61, 30);
  const PackedColor litOpaque = Argb(255, 122, 61, 30);
  const Vec3 light{30, 0, 50};
  // The 2.23 agrees with entry 13 times the mirror weight: 6.82 * 0.32768. A specular channel of 1
  // therefore adds 2 after truncation, and 1 at half gain, which keeps the weight visible where
  // white would saturate.
  const Case cases[] = {
      // H = (30, 0, 140): 13 degrees, entry 13 is about 6.82 and s about 2.23.
      {"saturating", {lit, light, {0, 0, 110}}, Argb(0, 255, 255, 255)},
      {"dim highlight", {lit, light, {0, 0, 110}, Argb(255, 1, 1, 1)}, Argb(0, 124, 63, 32)},
      {"gain applied", {lit, light, {0, 0, 110}, Argb(255, 1, 1, 1), 0.5}, Argb(0, 123, 62, 31)},
      {"mirror test fails", {litOpaque, light, {100, 0, 10}}, litOpaque},
      {"zero-length N", {litOpaque, light, {0, 0, 110}, kWhite, 1.0, kShininess, kCentre}, litOpaque},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Table(specularTable, c.args), c.expected) << c.what;
  }
}

// A plain TEST, because the fixture would build the table. The vectors would read entry 13 in a
// built one, so the 0 comes from the empty table and not from a rejected angle.
TEST(LightingUnbuiltTest, TableSpecularAddsNothingBeforeTheTableIsBuilt) {
  const SpecularTable unbuilt{};  // all zeros, as before it is built
  const PackedColor litOpaque = Argb(255, 122, 61, 30);
  EXPECT_EQ(SpecularLookup(unbuilt, 0, 0, 10, 30, 0, 40, 0, 0, 100), 0.0);
  // The mirror test passes, the table gives 0: only the alpha goes.
  EXPECT_EQ(Table(unbuilt, {litOpaque, {30, 0, 50}, {0, 0, 110}}), Argb(0, 122, 61, 30));
}

// A rim pixel of a sphere lit from behind: N = (10, 0, 0), L = (101, 0, -500),
// V = (-100, 0, 1000). The mirror cosine is about 0.956 but H = (1, 0, 500) lies
// within a degree of the tangent plane, so the lookup reads the 90-degree entry.
constexpr Vec3 kRimSurface{10, 0, 0};
// Light and eye are points, so they hold L and V shifted by the surface: 101 + 10 = 111 and -100 +
// 10 = -90.
constexpr Vec3 kRimLight{111, 0, -500};
constexpr Vec3 kRimEye{-90, 0, 1000};

SpecularArgs RimArgs(PackedColor specular, double gain = 1.0) {
  SpecularArgs a{Argb(255, 0x7A, 0x3D, 0x1E), kRimLight, kRimEye, specular, gain};
  // Set by name, because surface comes after shininess in the member order and would otherwise
  // need that value spelled out.
  a.surface = kRimSurface;
  return a;
}

TEST_F(LightingTest, RimPixelReadsTheNinetyDegreeEntryAsZero) {
  EXPECT_EQ(specularTable[90], 0.0);
  EXPECT_EQ(Lookup(specularTable, {10, 0, 0}, {101, 0, -500}, {-100, 0, 1000}), 0.0);
  EXPECT_EQ(Table(specularTable, RimArgs(kWhite)), Argb(0, 0x7A, 0x3D, 0x1E));
  // The mirror highlight alone does light it.
  EXPECT_EQ(Mirror(RimArgs(kWhite)), Argb(0, 255, 255, 233));
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so sums have to be
// clamped or dropped before the cast. Infinity ends at 255, minus infinity at 0, and a NaN sum
// leaves the channel as it was.
TEST_F(LightingTest, NonFiniteChannelSumsNeverReachTheConversion) {
  struct Case {
    const char* what;
    double entry90;
    PackedColor specular;
    double gain;
    PackedColor expected;
  };
  // Red and blue have a specular channel, green has none: an infinite share of 0
  // is not a number, and that channel keeps its colour.
  const PackedColor partial = Argb(255, 0x20, 0x00, 0x40);
  const Case cases[] = {
      {"infinite entry", kInf, kWhite, 1.0, Argb(0, 255, 255, 255)},
      {"infinite entry, zero green", kInf, partial, 1.0, Argb(0, 255, 0x3D, 255)},
      {"minus infinity", kInf, partial, -1.0, Argb(0, 0, 0x3D, 0)},
      {"entry not a number", kNaN, kWhite, 1.0, Argb(0, 0x7A, 0x3D, 0x1E)},
  };
  for (const Case& c : cases) {
    // The rim arguments read exactly this entry, so a single write feeds the value into all three
    // channels.
    specularTable[90] = c.entry90;
    EXPECT_EQ(Table(specularTable, RimArgs(c.specular, c.gain)), c.expected) << c.what;
  }
}

TEST_F(LightingTest, MirrorChannelsSaturateForHugeAndInfiniteGains) {
  const SpecularArgs base{Argb(255, 122, 61, 30), {30, 0, 50}, {0, 0, 110}};
  SpecularArgs huge = base;
  huge.gain = 1e300;
  EXPECT_EQ(Mirror(huge), Argb(0, 255, 255, 255));
  SpecularArgs infinite = base;
  infinite.gain = kInf;
  // Red and blue now multiply infinity by 0, which is NaN, so they keep 122 and 30 while green
  // saturates.
  infinite.specular = Argb(255, 0, 0xFF, 0);
  EXPECT_EQ(Mirror(infinite), Argb(0, 122, 255, 30));
}

TEST_F(LightingTest, SpecularLookupReadsTheHalfVectorAngle) {
  struct Case {
    const char* what;
    Vec3 n, l, v;
    int entry;  // -1: the lookup gives 0
  };
  // The half vector is L + V, and its angle to N is rounded up to a whole degree: (30, 0, 140)
  // lies at about 12.1 degrees and reads entry 13. That is also why a rounding error just past 45
  // lands on 46. A half vector at or behind the tangent plane reads no entry at all.
  const Case cases[] = {
      {"half vector along N", {0, 0, 10}, {0, 0, 50}, {0, 0, 50}, 0},
      {"13 degrees", {0, 0, 10}, {30, 0, 40}, {0, 0, 100}, 13},
      {"13 degrees, L and V swapped", {0, 0, 10}, {0, 0, 100}, {30, 0, 40}, 13},
      // cosH = 100 / sqrt(20000) rounds just below the threshold of 45 degrees.
      {"just past 45 degrees", {0, 0, 10}, {10, 0, 5}, {0, 0, 5}, 46},
      {"behind the tangent plane", {0, 0, 10}, {30, 0, -40}, {0, 0, -100}, -1},
      {"in the tangent plane", {0, 0, 10}, {10, 0, 0}, {5, 0, 0}, -1},
      {"zero normal", {0, 0, 0}, {0, 0, 50}, {0, 0, 50}, -1},
  };
  for (const Case& c : cases) {
    // The comparison is exact, since the lookup should hand back the stored entry without
    // interpolating.
    const double expected = c.entry < 0 ? 0.0 : specularTable[c.entry];
    EXPECT_EQ(Lookup(specularTable, c.n, c.l, c.v), expected) << c.what;
  }
}

TEST_F(LightingTest, SpecularTableFollowsTheDistribution) {
  const SpecularTable& t = specularTable;
  EXPECT_EQ(t[0], 1.0 / (0.3 * 0.3));
  struct Approx {
    int entry;
    double value, tolerance;
  };
  // The values agree with exp(-tan² / m²) / (m² cos⁴) for m = 0.3: at 10 degrees, 11.11 * 0.708 /
  // 0.941 = 8.36. Tolerances are absolute, so they shrink with the entries; 5e-3 would accept 0 at
  // 50 degrees.
  const Approx approx[] = {
      {10, 8.36, 5e-3}, {13, 6.82, 5e-3},    {20, 3.27, 5e-3},
      {30, 0.49, 5e-3}, {40, 1.29e-2, 5e-5}, {50, 9.12e-6, 5e-9},
  };
  for (const Approx& a : approx) {
    EXPECT_NEAR(t[a.entry], a.value, a.tolerance) << "entry " << a.entry;
  }
  // Comparing bits also tells 0.0 from -0.0, which == would not. Starting at 1 keeps 180 - i at
  // 179 or lower.
  for (int i = 1; i <= 89; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(t[180 - i]), std::bit_cast<std::uint64_t>(t[i]))
        << "entries " << i << " and " << 180 - i;
  }
  // The exponent at 83 degrees is about -737, which still leaves a tiny subnormal double. At 84 it
  // is about -1006 and the result is 0, so flushing subnormals to zero would break this loop.
  for (int i = 60; i <= 83; ++i) {
    EXPECT_GT(t[i], 0.0) << i;
    EXPECT_LT(t[i], 1e-12) << i;
  }
  // Underflowed on both sides of the tangent plane; 90 itself is stored as 0.
  for (int i = 84; i <= 96; ++i) EXPECT_EQ(t[i], 0.0) << i;
  for (int i = 0; i < 180; ++i) EXPECT_TRUE(std::isfinite(t[i])) << i;
}

TEST_F(LightingTest, SpecularTableUsesTheRoughness) {
  // Rebuilds over the table made with 0.3. Entry 0 is 1 / (0.5 * 0.5) = 4, whereas a leftover
  // entry would be about 11.1.
  BuildSpecularTable(specularTable, sines, 0.5);
  EXPECT_EQ(specularTable[0], 4.0);
  EXPECT_EQ(specularTable[90], 0.0);
}

}  // namespace
}  // namespace tressil
