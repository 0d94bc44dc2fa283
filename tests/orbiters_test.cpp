/*
 * Tests the small bodies that circle the helix, from their random set-up to their place on the
 * screen. InitOrbiters turns nine draws per body into size, angles, distance, speed and shifts, so
 * its tests either recompute these from the expected sequence or work back to a seed that yields a
 * chosen draw. UpdateOrbiters then turns the orbit by its speed, rebuilds the sphere from the
 * factors, tilts, shifts and projects it. Its fixture starts from angles that leave the planes
 * unchanged, which keeps the expected positions simple enough to work out by hand.
 */
#include "scene/orbiters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/random_source.h"
#include "core/scene_state.h"
#include "math/degree_trig.h"
#include "support/expected_draws.h"

namespace tressil {
namespace {

using testing::ExpectedDraws;
using testing::SeedBefore;
using testing::SeedForDraw;

// A seed after which the n-th draw is r and the next draw has the given parity;
// the state's low bits, which the draw does not show, decide the next draw.
std::uint32_t SeedForDrawThenParity(std::int32_t r, int n, int parity) {
  for (std::uint32_t low = 0; low < 0x10000u; ++low) {
    // The draw sits in bits 16 to 30 and the top bit stays 0, so every state tried here yields the
    // same draw r. The low half alone varies, and it decides what is carried into the next state.
    const std::uint32_t state = (static_cast<std::uint32_t>(r) << 16) | low;
    // A copy, since NextDraw advances its argument and the state itself is still needed for going
    // back n steps.
    std::uint32_t next = state;
    if ((testing::NextDraw(next) & 1) == parity) return SeedBefore(state, n);
  }
  ADD_FAILURE() << "no state for draw " << r;
  return 0;
}

class OrbitersTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildSineTable(sines); }

  SineTable sines{};
  OrbiterSet orbiters{};
};

TEST_F(OrbitersTest, InitOrbitersTakesNineDrawsPerOrbiterInOrder) {
  for (std::uint32_t seed : {1u, 12345u, 1700000000u}) {
    const std::vector<std::int32_t> r = ExpectedDraws(seed, 46);
    SeedRandom(seed);
    InitOrbiters(orbiters);
    for (int i = 0; i < kOrbiterCount; ++i) {
      const Orbiter& o = orbiters[i];
      const std::int32_t* d = &r[9 * i];
      // Between 5 and 10, so the division below never meets zero. 10 / 5 gives a speed of 2, and 6
      // to 10 give 1.
      const std::int32_t distance = d[4] * 5 / 32767 + 5;
      std::int32_t speed = 10 / distance;
      if (d[5] % 2 != 0) speed = -speed;
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", orbiter " << i);
      EXPECT_EQ(o.sizeFactor, d[0] * 5 / 32767 + 5);
      EXPECT_EQ(o.orbitAngle, d[1] * 360 / 32767);
      EXPECT_EQ(o.tiltB, d[2] * 360 / 32767);
      EXPECT_EQ(o.tiltC, d[3] * 360 / 32767);
      // The distance of orbiter 0 is replaced by 1 after its draws were taken. The same goes for
      // its speed, and the draws of orbiter 1 still begin at the tenth.
      EXPECT_EQ(o.distanceFactor, i == 0 ? 1 : distance);
      EXPECT_EQ(o.orbitSpeed, i == 0 ? 1 : speed);
      EXPECT_EQ(o.shiftX, d[6] * 20 / 32767 - 10);
      EXPECT_EQ(o.shiftY, d[7] * 20 / 32767 - 10);
      EXPECT_EQ(o.shiftZ, d[8] * 20 / 32767 - 10);
    }
    // Exactly 45 draws: the next one is the 46th.
    EXPECT_EQ(RandomNext(), r[45]) << "seed " << seed;
  }
}

TEST_F(OrbitersTest, ExtremeDrawsReachBothEndsOfEachRange) {
  // Orbiter 1 takes draws 10 to 18.
  struct Case {
    int draw;  // 1 to 9 within the orbiter
    std::int32_t value;
    // A pointer to member lets one loop check different fields of the orbiter.
    std::int32_t Orbiter::*field;
    std::int32_t expected;
  };
  // The two distance draws in the middle mark a step: 6553 * 5 = 32765 adds 0, 6554 * 5 = 32770
  // adds 1. Angles can come out as 360 as well as 0, which the update has to cope with. The sixth
  // draw gives just the sign of the speed and has its own test below.
  const Case cases[] = {
      {1, 32767, &Orbiter::sizeFactor, 10},     {1, 0, &Orbiter::sizeFactor, 5},
      {2, 32767, &Orbiter::orbitAngle, 360},    {2, 0, &Orbiter::orbitAngle, 0},
      {3, 32767, &Orbiter::tiltB, 360},         {3, 0, &Orbiter::tiltB, 0},
      {4, 32767, &Orbiter::tiltC, 360},         {4, 0, &Orbiter::tiltC, 0},
      {5, 32767, &Orbiter::distanceFactor, 10}, {5, 0, &Orbiter::distanceFactor, 5},
      {5, 6553, &Orbiter::distanceFactor, 5},   {5, 6554, &Orbiter::distanceFactor, 6},
      {7, 32767, &Orbiter::shiftX, 10},         {7, 0, &Orbiter::shiftX, -10},
      {8, 32767, &Orbiter::shiftY, 10},         {8, 0, &Orbiter::shiftY, -10},
      {9, 32767, &Orbiter::shiftZ, 10},         {9, 0, &Orbiter::shiftZ, -10},
  };
  for (const Case& c : cases) {
    SeedRandom(SeedForDraw(c.value, 9 + c.draw));
    InitOrbiters(orbiters);
    EXPECT_EQ(orbiters[1].*c.field, c.expected) << "draw " << c.draw << " = " << c.value;
  }
}

TEST_F(OrbitersTest, SpeedFollowsTheDistanceAndTheParityOfTheSixthDraw) {
  struct Case {
    std::int32_t distanceDraw;
    int parity;
    std::int32_t speed;
  };
  // An odd sixth draw reverses the orbit. The speed itself changes from 2 to 1 between distance
  // draws 6553 and 6554, where the distance goes from 5 to 6.
  const Case cases[] = {
      {0, 0, 2}, {0, 1, -2}, {6553, 1, -2}, {6554, 0, 1}, {32767, 1, -1}, {32767, 0, 1},
  };
  for (const Case& c : cases) {
    // Orbiter 1's fifth and sixth draws are draws 14 and 15.
    SeedRandom(SeedForDrawThenParity(c.distanceDraw, 14, c.parity));
    InitOrbiters(orbiters);
    EXPECT_EQ(orbiters[1].orbitSpeed, c.speed)
        << "distance draw " << c.distanceDraw << ", parity " << c.parity;
  }
}

TEST_F(OrbitersTest, InitOrbitersSetsColoursAndShading) {
  struct Colours {
    PackedColor color, edgeColor;
  };
  const Colours expected[kOrbiterCount] = {
      {0xFFFFFFE0u, 0u},          {0xFFFF0000u, 0x000000FFu}, {0xFFEFD0A0u, 0xFFCF0000u},
      {0xFF007F00u, 0xFF8F7F20u}, {0xFF020202u, 0xFF707090u},
  };
  for (Orbiter& o : orbiters) {
    o.sphere.flash = 0;
    // Orbiter 0 is expected to have edge colour 0, which the zeroed fixture would show even if
    // nothing were written. This value makes the write visible.
    o.sphere.edgeColor = 0xABCDEFu;
  }
  SeedRandom(9);
  InitOrbiters(orbiters);
  for (int i = 0; i < kOrbiterCount; ++i) {
    const Sphere& s = orbiters[i].sphere;
    EXPECT_EQ(s.color, expected[i].color) << i;
    EXPECT_EQ(s.edgeColor, expected[i].edgeColor) << i;
    EXPECT_EQ(s.flash, 0) << i;
    EXPECT_EQ(s.useTableSpecular, 0) << i;
    EXPECT_EQ(s.useMirrorSpecular, 1) << i;
    EXPECT_EQ(s.shininess, 5) << i;
    EXPECT_EQ(s.diffuse, 0.8) << i;
    EXPECT_EQ(s.mirrorGain, 1.0) << i;
    EXPECT_EQ(s.tableGain, 1.0) << i;
  }
}

class UpdateOrbitersTest : public OrbitersTest {
 protected:
  void SetUp() override {
    OrbitersTest::SetUp();
    for (Orbiter& o : orbiters) {
      o = {};
      o.sizeFactor = 5;
      o.distanceFactor = 5;
      o.orbitSpeed = 1;
      // The turn comes before the placing, so angles here are set one degree short of the wanted
      // ones.
      o.orbitAngle = 179;  // 180 after the frame's turn: that plane is left as it is
      o.tiltB = 180;
      o.tiltC = 180;
    }
  }
  // Passes on the helix's depth offset alone; its sideways offsets never reach the orbiters.
  void Update() { UpdateOrbiters(orbiters, sines, camera, motion.offsetZ, 640, 480); }

  Camera camera{320, 240, 1280};  // a 640 x 480 frame
  MotionState motion{};           // the helix's offsets
  // Refers into the base fixture's set, so changes made through it are what Update sees. Orbiter 1
  // stands for the ordinary bodies.
  Orbiter& o1 = orbiters[1];
};

TEST_F(UpdateOrbitersTest, RebuildsTurnsMovesAndProjectsEachOrbiter) {
  o1.sphere.x = 12345;  // last frame's values are replaced
  o1.sphere.y = 678;
  o1.sphere.z = -9;
  o1.sphere.radius = 1;
  Update();
  EXPECT_EQ(o1.orbitAngle, 180);
  // World (640, 0, 0), radius 320, at z = 0: scale 1, radius over e.
  EXPECT_EQ(o1.sphere.x, 960);
  EXPECT_EQ(o1.sphere.y, 240);
  EXPECT_EQ(o1.sphere.z, 0);
  // The size factor 5 gives 320, the distance from the eye is 1280, and the radius shrinks by
  // exp((1280 / 640) * 0.5) = e: 320 / 2.718 = 117.7, cut to 117.
  EXPECT_EQ(o1.sphere.radius, 117);
}

TEST_F(UpdateOrbitersTest, TheLightBodyOrbitsAtAFifthOfTheWidth) {
  Orbiter& o0 = orbiters[0];
  o0.distanceFactor = 1;
  o0.sizeFactor = 10;
  Update();
  // The orbit radius is the distance factor times 640 / 5. At depth 0 the scale is 1, so 128 is
  // simply added to the centre column 320.
  EXPECT_EQ(o0.sphere.x, 128 + 320);
  EXPECT_EQ(o0.sphere.radius, static_cast<std::int32_t>(640 / std::exp(1.0)));
}

TEST_F(UpdateOrbitersTest, OrbitAngleWrapsIntoZeroTo359) {
  struct Case {
    std::int32_t angle, speed, expected;
  };
  // Start angles of 360 are included because set-up can produce them. Results stay below 360: 359
  // + 1 gives 0, 360 + 2 gives 2, and 1 - 2 comes round to 359.
  const Case cases[] = {
      {360, 1, 1},  {360, -1, 359}, {360, 2, 2}, {360, -2, 358},
      {0, -1, 359}, {359, 1, 0},    {359, 2, 1}, {1, -2, 359},
  };
  for (const Case& c : cases) {
    o1.orbitAngle = c.angle;
    o1.orbitSpeed = c.speed;
    Update();
    EXPECT_EQ(o1.orbitAngle, c.expected) << c.angle << " + " << c.speed;
  }
}

TEST_F(UpdateOrbitersTest, TiltsAndShiftsPlaceTheBody) {
  // A quarter turn in the first plane carries the orbit radius onto z.
  o1.orbitAngle = 89;
  o1.shiftX = 3;
  o1.shiftY = -4;
  o1.shiftZ = 5;
  Update();
  // World (3, -4, 645), d = 635: 3 * 1280 / 635 = 6, -4 * 1280 / 635 = -8.
  EXPECT_EQ(o1.sphere.x, 326);
  EXPECT_EQ(o1.sphere.y, 232);
  EXPECT_EQ(o1.sphere.z, 645);
  EXPECT_EQ(o1.sphere.radius, static_cast<std::int32_t>(320 / std::exp((635.0 / 640) * 0.5)));
}

TEST_F(UpdateOrbitersTest, FollowsTheHelixInDepthOnly) {
  motion.offsetX = 500;
  motion.offsetY = -500;
  motion.offsetZ = -1000;
  o1.shiftZ = 3;
  Update();
  // World (640, 0, -997), d = 2277: 640 * 1280 / 2277 = 359.
  EXPECT_EQ(o1.sphere.x, 359 + 320);
  EXPECT_EQ(o1.sphere.y, 240);
  EXPECT_EQ(o1.sphere.z, -997);
}

TEST_F(UpdateOrbitersTest, AnOrbitLevelWithTheEyeIsNotProjected) {
  o1.distanceFactor = 10;  // orbit radius 1280, the eye's depth
  o1.orbitAngle = 89;
  Update();
  // The distance to the eye is 1280 - 1280 = 0, and projecting would divide by it. Position and
  // radius become 0 instead, without the screen centre added, while z keeps its true value.
  EXPECT_EQ(o1.sphere.x, 0);
  EXPECT_EQ(o1.sphere.y, 0);
  EXPECT_EQ(o1.sphere.z, 1280);
  EXPECT_EQ(o1.sphere.radius, 0);
}

TEST_F(UpdateOrbitersTest, DrawsNoRandomNumbers) {
  // Seeded after the fixture's set-up, so the next draw must be the first of this sequence if the
  // update takes none.
  SeedRandom(31);
  Update();
  EXPECT_EQ(RandomNext(), ExpectedDraws(31, 1)[0]);
}

}  // namespace
}  // namespace tressil
