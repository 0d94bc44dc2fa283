/*
 * Checks rotation, translation and projection of sphere lists against fixed positions and radii,
 * and list rotation also against the single-point rotation on random input. RotatePoint has fixed
 * cases of its own, so other tests can use it as the reference for RotateSpheres. Several tests
 * keep a copy of the input and pass a count shorter than the array, so that a write past the count
 * shows as a changed tail.
 */
#include "math/sphere_transforms.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#include "math/degree_trig.h"

namespace tressil {
namespace {

struct Point {
  std::int32_t x, y, z;
  bool operator==(const Point&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Point's namespace;
// otherwise a failed comparison prints raw bytes.
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ", " << p.z << ")"; }

// Flash, shininess, diffuse and color get nonzero values, so a transform that cleared them would
// fail the field or byte comparisons.
Sphere MakeSphere(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t radius) {
  Sphere s{};
  s.x = x;
  s.y = y;
  s.z = z;
  s.radius = radius;
  s.flash = 3;
  s.shininess = 5;
  s.diffuse = 0.8;
  s.color = 0xFF123456u;
  return s;
}

// GoogleTest builds a new fixture for each test, so a test may overwrite the camera without
// affecting the others.
class SphereTransformsTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildSineTable(sines); }

  SineTable sines{};
  // The camera as a 640 x 480 frame sets it.
  Camera camera{320, 240, 1280};
};

TEST_F(SphereTransformsTest, RotatePointTurnsThreePlanesInOrder) {
  struct Case {
    Point in;
    std::int32_t a, b, c;
    Point expected;
  };
  // Angle 180 leaves a plane as it is and angle 0 negates both its coordinates. With 0 for all
  // three, each coordinate is negated twice, since it lies in two planes, and comes back
  // unchanged. With 90 for all three the point goes (100, 50, 25), (-25, 50, 100), (-25, -100,
  // 50), (100, -25, 50), so the order of the planes matters.
  const Case cases[] = {
      {{100, 50, 25}, 0, 0, 0, {100, 50, 25}},
      {{100, 50, 25}, 180, 180, 180, {100, 50, 25}},
      {{100, 50, 25}, 90, 90, 90, {100, -25, 50}},
      {{100, 50, 25}, 0, 180, 180, {-100, 50, -25}},
      {{100, 50, 25}, 180, 180, 0, {-100, -50, 25}},
      // Angle 90 carries x onto z in the first plane, y onto z in the second and x
      // onto y in the third.
      {{100, 0, 0}, 90, 180, 180, {0, 0, 100}},
      {{0, 100, 0}, 180, 90, 180, {0, 0, 100}},
      {{100, 0, 0}, 180, 180, 90, {0, 100, 0}},
      {{0, 0, 100}, 90, 180, 180, {-100, 0, 0}},
      // Truncation toward zero, not flooring.
      {{100, 0, 0}, 150, 180, 180, {86, 0, 49}},
      {{-100, 0, 0}, 150, 180, 180, {-86, 0, -49}},
      // Angles outside 0 to 360 reduce like the whole-degree sine.
      {{100, 50, 25}, 540, -180, 900, {100, 50, 25}},
  };
  for (const Case& c : cases) {
    Point p = c.in;
    RotatePoint(sines, p.x, p.y, p.z, c.a, c.b, c.c);
    EXPECT_EQ(p, c.expected) << "angles " << c.a << ", " << c.b << ", " << c.c;
  }
}

TEST_F(SphereTransformsTest, RotatePointTruncatesAfterEveryPlane) {
  // Skipping the truncation after the first plane would give (981, 3, 187), after
  // the second (981, 2, 187), after both (982, 3, 187).
  Point p{1000, 0, 0};
  // The first plane gives x 190 and z 981, the second y -962 and z 187, and the third turns x 190
  // and y -962 into 980.6 and 2.95, truncated to 980 and 2.
  RotatePoint(sines, p.x, p.y, p.z, 101, 101, 101);
  EXPECT_EQ(p, (Point{980, 2, 187}));
}

TEST_F(SphereTransformsTest, RotateSpheresTurnsOnlyTheFirstCountCentres) {
  std::array<Sphere, 3> spheres = {MakeSphere(100, 50, 25, 7), MakeSphere(0, 0, 100, 8),
                                   MakeSphere(100, 0, 0, 9)};
  const std::array<Sphere, 3> before = spheres;
  RotateSpheres(sines, spheres.data(), 2, 90, 90, 90);
  EXPECT_EQ((Point{spheres[0].x, spheres[0].y, spheres[0].z}), (Point{100, -25, 50}));
  Point second{0, 0, 100};
  RotatePoint(sines, second.x, second.y, second.z, 90, 90, 90);
  EXPECT_EQ((Point{spheres[1].x, spheres[1].y, spheres[1].z}), second);
  EXPECT_EQ(std::memcmp(&spheres[2], &before[2], sizeof(Sphere)), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(spheres[i].radius, before[i].radius);
    EXPECT_EQ(spheres[i].flash, before[i].flash);
    EXPECT_EQ(spheres[i].color, before[i].color);
  }
}

TEST_F(SphereTransformsTest, RotateSpheresTurnsEachCentreAsRotatePoint) {
  // Lists of odd and even length, centres across the whole 32-bit range, so
  // that planes leave it (INT32_MIN), and every angle's quadrant.
  std::mt19937 rng(11);
  // The distribution's mapping and the order in which MakeSphere's arguments are drawn depend on
  // the library and compiler, so the same seed can give other cases on another toolchain.
  const auto pick = [&rng](std::int32_t lo, std::int32_t hi) {
    return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    const int count = pick(0, 9);
    const std::int32_t a = pick(-720, 720), b = pick(-720, 720), c = pick(-720, 720);
    std::array<Sphere, 9> spheres;
    for (Sphere& s : spheres) {
      // Rounds cycle through three reaches. Up to 1 << 30 a centre lies at most about 1.86e9 from
      // the origin, so turning it stays within 32 bits; INT32_MAX allows results that do not. The
      // range -reach to reach leaves out INT32_MIN, which is why x is set to it separately, about
      // one time in ten.
      const std::int32_t reach = round % 3 == 0 ? INT32_MAX : round % 3 == 1 ? 1 << 30 : 5000;
      s = MakeSphere(pick(-reach, reach), pick(-reach, reach), pick(-reach, reach), 4);
      if (pick(0, 9) == 0) s.x = INT32_MIN;
    }
    const std::array<Sphere, 9> before = spheres;
    RotateSpheres(sines, spheres.data(), count, a, b, c);
    // Runs over all nine spheres, not just count, so those past the count must still hold their
    // old centres.
    for (int i = 0; i < 9; ++i) {
      Point expected{before[i].x, before[i].y, before[i].z};
      if (i < count) RotatePoint(sines, expected.x, expected.y, expected.z, a, b, c);
      EXPECT_EQ((Point{spheres[i].x, spheres[i].y, spheres[i].z}), expected)
          << "sphere " << i << " of " << count << ", angles " << a << " " << b << " " << c;
    }
  }
}

TEST_F(SphereTransformsTest, TranslateSpheresMovesOnlyTheCentres) {
  std::array<Sphere, 3> spheres = {MakeSphere(1, 2, 3, 4), MakeSphere(-10, 20, -30, 5),
                                   MakeSphere(7, 7, 7, 7)};
  const std::array<Sphere, 3> before = spheres;
  TranslateSpheres(spheres.data(), 2, 100, -200, 300);
  EXPECT_EQ((Point{spheres[0].x, spheres[0].y, spheres[0].z}), (Point{101, -198, 303}));
  EXPECT_EQ((Point{spheres[1].x, spheres[1].y, spheres[1].z}), (Point{90, -180, 270}));
  EXPECT_EQ(spheres[0].radius, 4);
  EXPECT_EQ(spheres[1].radius, 5);
  EXPECT_EQ(spheres[1].flash, before[1].flash);
  EXPECT_EQ(std::memcmp(&spheres[2], &before[2], sizeof(Sphere)), 0);
}

TEST_F(SphereTransformsTest, ProjectSpheresThroughTheCamera) {
  struct Case {
    Sphere in;
    Sphere expected;  // x, y, z, radius
  };
  // The largest centre offsets whose products with the eye distance still fit in
  // 32 bits: 1677721 * 1280 = 2147482880.
  const std::int32_t far = 1677721;
  // With d = 1280 - z, x becomes x * 1280 / d + 320 and the radius is divided by e^(d / 1280),
  // twice the width being 1280. The first case gives 100 * 1280 / 1280 + 320 = 420 and 20 / e =
  // 7.36, truncated to 7. A result of 0 is raised to 1, as for radius 1 at z 1279.
  const Case cases[] = {
      {MakeSphere(100, 0, 0, 20), MakeSphere(420, 240, 0, 7)},
      // -1280 / 1281 truncates to 0, not to -1.
      {MakeSphere(-1, -1, -1, 1), MakeSphere(320, 240, -1, 1)},
      {MakeSphere(0, 0, 1279, 50), MakeSphere(320, 240, 1279, 49)},
      // 100 / e^5 truncates to 0 and is raised to 1.
      {MakeSphere(0, 0, -8 * 640, 100), MakeSphere(320, 240, -5120, 1)},
      {MakeSphere(10, 10, 1279, 1), MakeSphere(13120, 13040, 1279, 1)},
      {MakeSphere(far, -far, 0, 10), MakeSphere(far + 320, -far + 240, 0, 3)},
      // 2147482880 / 1279 = 1679032.7: both signs truncate toward zero.
      {MakeSphere(far, -far, 1, 10), MakeSphere(1679032 + 320, -1679032 + 240, 1, 3)},
  };
  for (const Case& c : cases) {
    Sphere s = c.in;
    ProjectSpheres(&s, 1, camera, 640, 480);
    EXPECT_EQ((Point{s.x, s.y, s.z}), (Point{c.expected.x, c.expected.y, c.expected.z}))
        << "from " << c.in.x << ", " << c.in.y << ", " << c.in.z;
    EXPECT_EQ(s.radius, c.expected.radius) << "from z " << c.in.z << " radius " << c.in.radius;
    EXPECT_EQ(s.flash, c.in.flash);
    EXPECT_EQ(s.color, c.in.color);
  }
}

TEST_F(SphereTransformsTest, ProjectSpheresAtOrBehindTheEyeKeepsThePosition) {
  // At z 1280 the distance to the eye is 0 and cannot be a divisor; beyond it the distance is
  // negative. Radius 0 sets these apart from the cases in front of the eye, which keep at least 1.
  for (std::int32_t z : {1280, 1281, 100000}) {
    Sphere s = MakeSphere(37, -41, z, 50);
    ProjectSpheres(&s, 1, camera, 640, 480);
    EXPECT_EQ((Point{s.x, s.y, s.z}), (Point{37, -41, z}));
    EXPECT_EQ(s.radius, 0) << z;
  }
}

TEST_F(SphereTransformsTest, ProjectSpheresUsesTheCameraCentreAndFrameHalves) {
  // A centre that differs from the frame's halves shifts the picture.
  camera = {300, 200, 1280};
  Sphere shifted = MakeSphere(100, 50, 0, 20);
  ProjectSpheres(&shifted, 1, camera, 640, 480);
  // At z 0 the scale is 1, so x is 100 + 320 + (320 - 300) = 440 and y is 50 + 240 + (240 - 200) =
  // 330.
  EXPECT_EQ((Point{shifted.x, shifted.y, shifted.z}), (Point{440, 330, 0}));

  // Odd sizes: the halves truncate, and the fall-off divides by the width in
  // floating point (d / width = 2 here).
  camera = {320, 240, 1282};
  Sphere odd = MakeSphere(100, 50, 0, 20);
  ProjectSpheres(&odd, 1, camera, 641, 481);
  EXPECT_EQ((Point{odd.x, odd.y, odd.z}), (Point{420, 290, 0}));
  EXPECT_EQ(odd.radius, 7);
}

TEST_F(SphereTransformsTest, ProjectSpheresHandlesEachOfTheFirstCount) {
  std::array<Sphere, 3> spheres = {MakeSphere(100, 0, 0, 20), MakeSphere(0, 0, 1280, 50),
                                   MakeSphere(100, 0, 0, 20)};
  const Sphere untouched = spheres[2];
  ProjectSpheres(spheres.data(), 2, camera, 640, 480);
  EXPECT_EQ(spheres[0].x, 420);
  EXPECT_EQ(spheres[0].radius, 7);
  EXPECT_EQ(spheres[1].radius, 0);
  EXPECT_EQ(std::memcmp(&spheres[2], &untouched, sizeof(Sphere)), 0);
}

TEST_F(SphereTransformsTest, CountZeroOrNegativeChangesNothing) {
  std::array<Sphere, 2> spheres = {MakeSphere(100, 50, 25, 20), MakeSphere(-3, 4, 1281, 9)};
  const std::array<Sphere, 2> before = spheres;
  // The array is not restored between counts, so a change made under one count also fails the
  // later ones.
  for (std::int32_t count : {0, -1, -100}) {
    RotateSpheres(sines, spheres.data(), count, 90, 90, 90);
    TranslateSpheres(spheres.data(), count, 5, 6, 7);
    ProjectSpheres(spheres.data(), count, camera, 640, 480);
    EXPECT_EQ(std::memcmp(spheres.data(), before.data(), sizeof(spheres)), 0) << count;
  }
}

}  // namespace
}  // namespace tressil
