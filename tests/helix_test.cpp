/*
 * Exercises the colouring and placing of a ring of spheres that also winds as a coil.
 * InitStrandColors is checked for its colour ramp and shading constants, PlaceHelix for positions,
 * radii and flash counters. Expected values are worked by hand for a few spheres, and a plain
 * step-by-step placement written here serves as the oracle for extreme angles and counts. Strands
 * start filled with marker values, so a field that should stay untouched can be compared with its
 * earlier state. The placement tests share a fixture whose sine table must be built before
 * anything is placed.
 */
#include "scene/helix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/wrap_int.h"
#include "math/degree_trig.h"

namespace tressil {
namespace {

constexpr PackedColor kRed = 0xFF0000u;
constexpr PackedColor kBlue = 0x0000FFu;

// Marks fields a routine must leave alone.
Strand Marked() {
  // The reset clears fields not named below, flash among them, so placement tests start from a
  // flash of 0. The markers, such as a radius of -1, are values no expected result here contains.
  Strand strand;
  for (Sphere& s : strand) {
    s = {};
    s.x = s.y = s.z = s.radius = -1;
    s.useTableSpecular = s.useMirrorSpecular = 7;
    s.diffuse = s.mirrorGain = s.tableGain = -2.5;
    s.shininess = -3;
    s.color = 0xDEADBEEFu;
    s.edgeColor = 0x12345678u;
  }
  return strand;
}

// Byte comparison covers every field at once, including ones added later, but it also sees padding
// and tells 0.0 from -0.0.
bool SameSphere(const Sphere& a, const Sphere& b) { return std::memcmp(&a, &b, sizeof(Sphere)) == 0; }

// With 120 spheres the half-way index is 60. Sphere 1 has gone 1/60 of the way: red 255 * 59 / 60
// = 250.75 is cut to 0xFA and blue 255 / 60 = 4.25 to 0x04. Sphere 61 mirrors sphere 59.
TEST(InitStrandColorsTest, RampsOutAndBackAlongTheRing) {
  Strand strand = Marked();
  InitStrandColors(strand.data(), 120, kRed, kBlue);
  struct Case {
    int index;
    PackedColor expected;
  };
  const Case cases[] = {
      {0, kRed},   {1, 0xFA0004u},  {30, 0x7F007Fu}, {59, 0x0400FAu},
      {60, kBlue}, {61, 0x0400FAu}, {90, 0x7F007Fu}, {119, 0xFA0004u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strand[c.index].color, c.expected) << "sphere " << c.index;
  }
}

TEST(InitStrandColorsTest, OddCountEndsOnTheFirstColour) {
  Strand strand = Marked();
  InitStrandColors(strand.data(), 7, kRed, kBlue);
  // n = 3: spheres 0 to 2 run red to blue, 3 to 6 run blue back to red.
  const PackedColor expected[7] = {kRed, 0xAA0055u, 0x5500AAu, kBlue, 0x5500AAu, 0xAA0055u, kRed};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(strand[i].color, expected[i]) << "sphere " << i;
}

TEST(InitStrandColorsTest, SetsShadingOfTheFirstCountSpheresOnly) {
  Strand strand = Marked();
  const Strand before = strand;
  InitStrandColors(strand.data(), 120, 0x80FF00u, 0x0080FFu);
  for (int i = 0; i < 120; ++i) {
    const Sphere& s = strand[i];
    EXPECT_EQ(s.useTableSpecular, 0) << i;
    EXPECT_EQ(s.useMirrorSpecular, 1) << i;
    EXPECT_EQ(s.diffuse, 0.8) << i;
    EXPECT_EQ(s.mirrorGain, 1.0) << i;
    EXPECT_EQ(s.tableGain, 1.0) << i;
    EXPECT_EQ(s.shininess, 5) << i;
    // Position, flash and rim colour are not set-up's business.
    EXPECT_EQ(s.x, before[i].x) << i;
    EXPECT_EQ(s.radius, before[i].radius) << i;
    EXPECT_EQ(s.flash, before[i].flash) << i;
    EXPECT_EQ(s.edgeColor, before[i].edgeColor) << i;
  }
  EXPECT_EQ(strand[0].color, 0x80FF00u);
  // Sphere 60 opens the second half, so it carries the second colour unmixed.
  EXPECT_EQ(strand[60].color, 0x0080FFu);
  for (int i = 120; i < kStrandCapacity; ++i) EXPECT_TRUE(SameSphere(strand[i], before[i])) << i;
}

class PlaceHelixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every placement reads this table. The bands have no initialiser of their own, so they are
    // silenced here; a test then raises just the ones it needs.
    BuildSineTable(sines_);
    bands_.fill(0);
  }

  void Place(std::int32_t count, std::int32_t bandCount, std::int32_t width, std::int32_t phase = 0) {
    PlaceHelix(sines_, strand_.data(), count, bands_.data(), bandCount, width, phase);
  }

  SineTable sines_{};
  Strand strand_ = Marked();
  SpectrumBands bands_;
};

// Bands are 360 / 15 = 24 degrees apart and start half a step in, at 12; ring angles step by 360 /
// 120 = 3. Sphere 8 thus has winding 204 and ring 24: R = 640 + 58.47 is cut to 698, x = -698 cos
// 24 to -637 and y = 64 sin 204 to -26.
TEST_F(PlaceHelixTest, StandingLayoutAtWidth640) {
  Place(120, 15, 640);
  struct Case {
    int index;
    std::int32_t x, y, z;
  };
  // Sphere 0: winding 12, ring 0, so R = 640 - 64 cos 12 = 577.
  const Case cases[] = {
      {0, -577, 13, 0}, {1, -587, 37, 30}, {8, -637, -26, 283},
      {30, 0, 13, 577}, {60, 577, 13, 0},  {100, -329, -60, -570},
  };
  for (const Case& c : cases) {
    const Sphere& s = strand_[c.index];
    EXPECT_EQ(s.x, c.x) << "sphere " << c.index;
    EXPECT_EQ(s.y, c.y) << "sphere " << c.index;
    EXPECT_EQ(s.z, c.z) << "sphere " << c.index;
    EXPECT_EQ(s.radius, 64) << "sphere " << c.index;
    EXPECT_EQ(s.flash, 0) << "sphere " << c.index;
  }
}

TEST_F(PlaceHelixTest, PhaseIsAnyAngleAndReducesPerTurn) {
  Place(120, 15, 640, 0);
  const Strand atZero = strand_;
  for (std::int32_t phase : {360, -360, 720}) {
    // Restoring the markers keeps results of the previous run from passing as results of this one.
    strand_ = Marked();
    Place(120, 15, 640, phase);
    for (int i = 0; i < 120; ++i) {
      ASSERT_EQ(strand_[i].x, atZero[i].x) << phase << ", sphere " << i;
      ASSERT_EQ(strand_[i].y, atZero[i].y) << phase << ", sphere " << i;
      ASSERT_EQ(strand_[i].z, atZero[i].z) << phase << ", sphere " << i;
    }
  }
  // Half a turn of phase mirrors the coil's cross-section: same ring angle,
  // opposite side of the winding.
  strand_ = Marked();
  Place(120, 15, 640, 180);
  EXPECT_EQ(strand_[0].y, -13);
  EXPECT_EQ(strand_[0].x, -702);  // R = 640 + 64 cos 12
}

TEST_F(PlaceHelixTest, FlashAndSwellThresholds) {
  struct Case {
    std::int32_t band;
    std::int32_t flash, radius;
  };
  const Case cases[] = {
      {0, 0, 64}, {120, 0, 64}, {121, 1, 64}, {300, 1, 64}, {301, 1, 128},
  };
  // The same number serves as sphere count and band count, so sphere i reads exactly band i.
  constexpr int kCount = sizeof(cases) / sizeof(cases[0]);
  for (int i = 0; i < kCount; ++i) {
    bands_[i] = cases[i].band;
    strand_[i].flash = 0;
  }
  Place(kCount, kCount, 640);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(strand_[i].flash, cases[i].flash) << "band " << cases[i].band;
    EXPECT_EQ(strand_[i].radius, cases[i].radius) << "band " << cases[i].band;
  }
}

TEST_F(PlaceHelixTest, FlashCountsDownAndIsSetToOne) {
  struct Case {
    std::int32_t before, band, after;
  };
  // The countdown stops at 0 and leaves negative values alone. A loud band sets the counter to 1
  // whatever it held, so 5 becomes 1, not 4 or 6.
  const Case cases[] = {
      {3, 0, 2}, {1, 0, 0}, {0, 0, 0}, {-2, 0, -2}, {5, 121, 1}, {0, 500, 1},
  };
  constexpr int kCount = sizeof(cases) / sizeof(cases[0]);
  for (int i = 0; i < kCount; ++i) {
    strand_[i].flash = cases[i].before;
    bands_[i] = cases[i].band;
  }
  Place(kCount, kCount, 640);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(strand_[i].flash, cases[i].after) << "from " << cases[i].before << ", band " << cases[i].band;
  }
}

TEST_F(PlaceHelixTest, SpheresReadTheirBandModuloBandCount) {
  bands_[1] = 400;
  for (int i = 0; i < 120; ++i) strand_[i].flash = 0;
  Place(120, 15, 640);
  for (int i = 0; i < 120; ++i) {
    // Spheres 1, 16, 31 and so on up to 106 share band 1.
    const bool loud = i % 15 == 1;
    EXPECT_EQ(strand_[i].radius, loud ? 128 : 64) << i;
    EXPECT_EQ(strand_[i].flash, loud ? 1 : 0) << i;
  }
}

TEST_F(PlaceHelixTest, NarrowFramesKeepARadiusOfAtLeastFive) {
  bands_[1] = 301;
  for (int i = 0; i < 2; ++i) strand_[i].flash = 0;
  Place(120, 15, 49);
  // coilRadius 4: sphere 0 has R = trunc(49 - 4 cos 12) = 45.
  EXPECT_EQ(strand_[0].x, -45);
  EXPECT_EQ(strand_[0].y, 0);
  EXPECT_EQ(strand_[0].radius, 5);
  // Swelling doubles the radius after the floor of 5 is applied: 2 * 5 = 10, not 2 * 4 = 8.
  EXPECT_EQ(strand_[1].radius, 10);
  EXPECT_EQ(strand_[8].y, -1);  // sin 204 * 4 truncates toward zero

  // Width 9 or less: a flat ring of radius width.
  strand_ = Marked();
  bands_.fill(0);
  Place(120, 15, 9);
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(strand_[i].y, 0) << i;
    EXPECT_EQ(strand_[i].radius, 5) << i;
  }
  EXPECT_EQ(strand_[0].x, -9);
  EXPECT_EQ(strand_[30].z, 9);
}

TEST_F(PlaceHelixTest, WritesOnlyTheFirstCountSpheresAndTheirPlacementFields) {
  const Strand before = strand_;
  // Ten spheres against 15 bands: the count alone limits what is written.
  Place(10, 15, 640);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(strand_[i].color, before[i].color) << i;
    EXPECT_EQ(strand_[i].edgeColor, before[i].edgeColor) << i;
    EXPECT_EQ(strand_[i].shininess, before[i].shininess) << i;
    EXPECT_EQ(strand_[i].diffuse, before[i].diffuse) << i;
  }
  for (int i = 10; i < kStrandCapacity; ++i) EXPECT_TRUE(SameSphere(strand_[i], before[i])) << i;
}

// The placement as it reads, every angle reduced on its own.
void PlainPlaceHelix(const SineTable& sines, Sphere* strand, std::int32_t count, const std::int32_t* bands,
                     std::int32_t bandCount, std::int32_t width, std::int32_t phase) {
  // Integer division drops the remainder: 7 spheres step by 51 degrees, 400 bands by 0, -15 bands
  // by -24. The count must not be 0 here.
  const std::int32_t ringStep = 360 / count, bandStep = 360 / bandCount;
  const std::int32_t coilRadius = width / 10;
  const std::int32_t radius = coilRadius < 5 ? 5 : coilRadius;
  // WrapAdd stands in for a plain +, because signed overflow is undefined in C++ and some phases
  // lie next to the 32-bit limits.
  std::int32_t c = WrapAdd(phase, bandStep / 2), s = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    Sphere& sphere = strand[i];
    // R is truncated before x and z are scaled by it; truncating only at the end would shift some
    // coordinates by one. At width 2000000000 the sum can near 2.2e9, past the 32-bit range.
    const std::int32_t ring = TruncToInt32(coilRadius * NegCosDeg(sines, c) + width);
    sphere.x = TruncToInt32(NegCosDeg(sines, s) * ring);
    sphere.y = TruncToInt32(SinDeg(sines, c) * coilRadius);
    sphere.z = TruncToInt32(SinDeg(sines, s) * ring);
    sphere.radius = radius;
    // The countdown comes before the band test, otherwise a flash just set to 1 would drop to 0 in
    // the same call.
    if (sphere.flash > 0) sphere.flash -= 1;
    // The remainder takes the sign of i, so a negative band count still gives an index of 0 or
    // more.
    const std::int32_t band = bands[i % bandCount];
    if (band > 120) sphere.flash = 1;
    if (band > 300) sphere.radius = 2 * radius;
    c = WrapAdd(c, bandStep);
    s = WrapAdd(s, ringStep);
  }
}

TEST_F(PlaceHelixTest, SteppedAnglesPlaceAsEachAngleReducedAlone) {
  // Phases whose winding angle wraps at the top of the 32-bit range part-way
  // along the strand, or sits where angle - 90 wraps; steps of a whole turn
  // (one band), none (more bands than degrees) and negative (a negative band
  // count); a full strand and a single sphere.
  struct Case {
    std::int32_t count, bandCount, width, phase;
  };
  // Phase INT32_MAX - 500 starts the winding at INT32_MAX - 488, so steps of 24 pass the top at
  // sphere 21. INT32_MAX - 12 puts a single sphere exactly on INT32_MAX.
  const Case cases[] = {
      {120, 15, 640, 0},
      {120, 15, 640, 123456789},
      {120, 15, 640, INT32_MAX - 500},
      {120, 15, 640, INT32_MIN},
      {120, 15, 640, INT32_MIN + 80},
      {120, 15, 1920, -1000},
      {120, 1, 640, INT32_MAX},
      {120, 400, 640, 77},
      {120, -15, 640, INT32_MIN + 400},
      {120, -7, 333, 5},
      {kStrandCapacity, 15, 640, 10},
      {1, 15, 640, INT32_MAX - 12},
      {7, 3, 49, -359},
      {120, 15, 2000000000, 40},
      {120, 2, 640, INT32_MIN + 100},
  };
  // The pattern runs 0, 97, 194, 291, 388, 65, so quiet, flashing and swelling bands are mixed
  // along the strand.
  for (std::size_t k = 0; k < bands_.size(); ++k) bands_[k] = static_cast<std::int32_t>((k * 97) % 420);
  for (const Case& c : cases) {
    Strand fast = Marked(), plain = Marked();
    for (int i = 0; i < kStrandCapacity; ++i) fast[i].flash = plain[i].flash = i % 3;
    const std::int32_t count = std::min(c.count, kStrandCapacity);
    PlaceHelix(sines_, fast.data(), count, bands_.data(), c.bandCount, c.width, c.phase);
    PlainPlaceHelix(sines_, plain.data(), count, bands_.data(), c.bandCount, c.width, c.phase);
    // Going past count to the full capacity also shows that neither version touches the tail.
    for (int i = 0; i < kStrandCapacity; ++i) {
      ASSERT_TRUE(SameSphere(fast[i], plain[i]))
          << "sphere " << i << " of " << count << ", " << c.bandCount << " bands, width " << c.width
          << ", phase " << c.phase << ": " << fast[i].x << "," << fast[i].y << "," << fast[i].z << " against "
          << plain[i].x << "," << plain[i].y << "," << plain[i].z;
    }
  }
}

TEST_F(PlaceHelixTest, CountZeroOrNegativeChangesNothing) {
  // Bands this loud would flash and swell any sphere that was placed. A count of 0 must also
  // return before 360 is divided by it.
  bands_.fill(1000);
  const Strand before = strand_;
  for (std::int32_t count : {0, -1, -120}) {
    Place(count, 15, 640);
    EXPECT_EQ(std::memcmp(strand_.data(), before.data(), sizeof(Strand)), 0) << count;
  }
}

}  // namespace
}  // namespace tressil
