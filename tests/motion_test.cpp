/*
 * Tests how bass level drives the helix and how its modes follow one another. EnergyStep turns a
 * level into stored energy and a step in degrees; the mode routines call it one or more times per
 * frame and add the steps to their angles, so the energy left afterwards also tells how many calls
 * were made. ScheduleMode runs separately, counting a timer down and choosing the next mode at
 * zero. Its tests seed the random source and step a second generator beside it, so both the choice
 * and the number of draws are checked.
 */
#include "scene/motion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>

#include "core/random_source.h"
#include "core/scene_state.h"
#include "math/degree_trig.h"
#include "support/expected_draws.h"

namespace tressil {
namespace {

using testing::SeedForDraw;

// The random source's generator, kept here to know which draw comes next.
struct Generator {
  std::uint32_t state;
  // Advances the state as well as returning the draw, so the order of calls on one Generator has
  // to match the order of draws in the code under test.
  std::int32_t Next() { return testing::NextDraw(state); }
};

class MotionTest : public ::testing::Test {
 protected:
  // The table has to exist before Drift or Hover runs, as their offsets come from it. The motion
  // state begins at zero for every test, because the fixture is built anew.
  void SetUp() override { BuildSineTable(sines); }
  SineTable sines{};
  MotionState st{};
};

TEST_F(MotionTest, EnergyStepUnderLoudBassRisesToTheCap) {
  const std::int32_t steps[] = {2, 2, 2, 3, 3, 3, 3, 3};
  // The numbers fit a gain of level / 60 in whole units and a loss of 1 within the same call: 510
  // / 60 = 8, so the energy grows by 7. After 42 the gain would give 50; the cap holds it at 49
  // and the loss leaves 48.
  const std::int32_t energies[] = {7, 14, 21, 28, 35, 42, 48, 48};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(EnergyStep(st.energy, 510), steps[i]) << "call " << i + 1;
    EXPECT_EQ(st.energy, energies[i]) << "call " << i + 1;
  }
}

TEST_F(MotionTest, EnergyStepInSilenceDecaysByOnePerCall) {
  st.energy = 48;
  for (int call = 1; call <= 50; ++call) {
    const std::int32_t energy = call <= 48 ? 48 - call : 0;
    // The step follows the energy after the loss: 3 from 24 upwards, 2 from 1 to 23, and 0 at rest
    // in silence. Calls 49 and 50 check that the energy does not fall below zero.
    const std::int32_t expected = energy >= 24 ? 3 : energy >= 1 ? 2 : 0;
    EXPECT_EQ(EnergyStep(st.energy, 0), expected) << "call " << call;
    EXPECT_EQ(st.energy, energy) << "call " << call;
  }
}

TEST_F(MotionTest, EnergyStepForModerateLevels) {
  struct Case {
    std::int32_t energy, level;
    std::int32_t step, energyAfter;
  };
  // The pairs around 60 and around energy 24 mark the thresholds. With level 120 the gain is 2 and
  // the loss 1, so 22 ends at 23 with step 2, while 23 ends at 24 with step 3.
  const Case cases[] = {
      {0, 0, 0, 0},   {0, 59, 1, 0},  // no gain, but any sound turns by 1
      {0, 60, 1, 0},                  // rises to 1 and falls back within the call
      {0, 120, 2, 1}, {22, 120, 2, 23}, {23, 120, 3, 24}, {0, 3000, 3, 48},  // capped before the decay
      {1, 0, 0, 0},   {2, 0, 2, 1},
  };
  for (const Case& c : cases) {
    st.energy = c.energy;
    EXPECT_EQ(EnergyStep(st.energy, c.level), c.step) << "energy " << c.energy << ", level " << c.level;
    EXPECT_EQ(st.energy, c.energyAfter) << "energy " << c.energy << ", level " << c.level;
  }
}

TEST_F(MotionTest, RoutinesUnderLoudBass) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::int32_t angleA, angleB, angleC, path, depth, phase, energy;
  };
  // At this level a call adds 7, so the last column counts the calls: one for Spin and Screw, two
  // for Drift and Hover, three for Tumble. The step is 2 throughout, as the energy stays below 24.
  // Tumble turns its first angle by 2 * 3 / 2 = 3, and Spin turns it by twice the step.
  const Case cases[] = {
      {"Drift", [this] { DriftStep(st, sines, 510, 640, 480); }, 0, 0, 0, 2, 2, 1, 14},
      {"Tumble", [this] { TumbleStep(st, 510); }, 3, 2, 2, 0, 0, 1, 21},
      {"Spin", [this] { SpinStep(st, 510); }, 4, 0, 0, 0, 0, 4, 7},
      {"Hover", [this] { HoverStep(st, sines, 510, 640, 480); }, 0, 0, 0, 2, 2, 0, 14},
      {"Screw", [this] { ScrewStep(st, 510); }, 0, 0, 0, 0, 0, 7, 7},
  };
  for (const Case& c : cases) {
    // The cases share one motion state, so what the routine before left must be cleared.
    st.energy = 0;
    st.helixAngleA = st.helixAngleB = st.helixAngleC = 0;
    st.pathAngle = st.depthAngle = st.helixPhase = 0;
    c.run();
    EXPECT_EQ(st.helixAngleA, c.angleA) << c.name;
    EXPECT_EQ(st.helixAngleB, c.angleB) << c.name;
    EXPECT_EQ(st.helixAngleC, c.angleC) << c.name;
    EXPECT_EQ(st.pathAngle, c.path) << c.name;
    EXPECT_EQ(st.depthAngle, c.depth) << c.name;
    EXPECT_EQ(st.helixPhase, c.phase) << c.name;
    EXPECT_EQ(st.energy, c.energy) << c.name;
  }
}

TEST_F(MotionTest, InSilenceOnlyTheWindingPhaseMoves) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::int32_t phaseStep;
  };
  const Case cases[] = {
      {"Drift", [this] { DriftStep(st, sines, 0, 640, 480); }, 1},
      {"Tumble", [this] { TumbleStep(st, 0); }, 1},
      {"Spin", [this] { SpinStep(st, 0); }, 4},
      {"Hover", [this] { HoverStep(st, sines, 0, 640, 480); }, 0},
      {"Screw", [this] { ScrewStep(st, 0); }, 1},
  };
  for (const Case& c : cases) {
    st.energy = 0;
    st.helixAngleA = 11;
    st.helixAngleB = 22;
    st.helixAngleC = 33;
    st.pathAngle = 44;
    st.depthAngle = 55;
    // Close enough to a full turn that Spin's 4 wraps, while the steps of 1 stop at 359.
    st.helixPhase = 358;
    c.run();
    EXPECT_EQ(st.helixAngleA, 11) << c.name;
    EXPECT_EQ(st.helixAngleB, 22) << c.name;
    EXPECT_EQ(st.helixAngleC, 33) << c.name;
    EXPECT_EQ(st.pathAngle, 44) << c.name;
    EXPECT_EQ(st.depthAngle, 55) << c.name;
    EXPECT_EQ(st.helixPhase, AddAngle(358, c.phaseStep)) << c.name;
    EXPECT_EQ(st.energy, 0) << c.name;
  }
}

TEST_F(MotionTest, TumbleHalvesItsFirstStepAndAnglesWrap) {
  st.energy = 30;  // three calls at steps of 3
  st.helixAngleA = 358;
  st.helixAngleB = 359;
  st.helixAngleC = 357;
  st.helixPhase = 360;
  TumbleStep(st, 0);
  EXPECT_EQ(st.helixAngleA, 2);  // 358 + 4: 3 * 3 / 2 truncates
  EXPECT_EQ(st.helixAngleB, 2);
  // 357 + 3 stays at 360: these angles wrap only beyond a full turn, so 360 is a legal value and
  // 360 + 1 gives 1. The orbiters' angles follow another rule and turn 360 into 0.
  EXPECT_EQ(st.helixAngleC, 360);
  EXPECT_EQ(st.helixPhase, 1);
  EXPECT_EQ(st.energy, 27);

  st.energy = 30;
  st.helixAngleA = 358;
  // One call at energy 30 leaves 29 and a step of 3. Spin doubles it, so 358 + 6 wraps to 4.
  SpinStep(st, 0);
  EXPECT_EQ(st.helixAngleA, 4);
}

TEST_F(MotionTest, OffsetsTraceTheFigureAndTheDepth) {
  struct Case {
    std::int32_t path, depth, width, height;
    std::int32_t x, y, z;
  };
  // The values fit x = -(width / 2) * cos(5 * path), y = (height / 3) * sin(7 * path) and z = 30 *
  // width * sin(depth) - 28 * width. At depth 30 the product is a hair under 9600; cutting it
  // before the subtraction would give 9599 - 17920 = -8321 instead of -8320. For the odd size, 641
  // / 2 = 320 and 481 / 3 = 160, so x and y match those of 640 by 480.
  const Case cases[] = {
      {0, 0, 640, 480, -320, 0, -28 * 640},
      {18, 90, 640, 480, 0, 129, 2 * 640},
      {36, 270, 640, 480, 320, -152, -58 * 640},
      // sin 30 is just below one half: one truncation after the subtraction.
      {10, 30, 640, 480, -205, 150, -8320},
      // Integer halves and thirds of odd sizes.
      {36, 0, 641, 481, 320, -152, -28 * 641},
  };
  for (const Case& c : cases) {
    for (bool hover : {false, true}) {
      // With no energy and level 0 the step is 0, so the path and depth angles stay where the case
      // put them and the offsets belong to exactly those angles.
      st.energy = 0;
      st.pathAngle = c.path;
      st.depthAngle = c.depth;
      if (hover) {
        HoverStep(st, sines, 0, c.width, c.height);
      } else {
        DriftStep(st, sines, 0, c.width, c.height);
      }
      const char* name = hover ? "Hover" : "Drift";
      EXPECT_EQ(st.offsetX, c.x) << name << " path " << c.path;
      EXPECT_EQ(st.offsetY, c.y) << name << " path " << c.path;
      EXPECT_EQ(st.offsetZ, c.z) << name << " depth " << c.depth;
    }
  }
}

TEST_F(MotionTest, HoverPausesTheDepthInsideItsWindows) {
  struct Case {
    std::int32_t depth;
    bool paused;
  };
  // Both ends of the windows 60 to 65 and 135 to 145 belong to them. The angle is tested before it
  // is turned: 59 still moves on to 61, and 134 to 136.
  const Case cases[] = {
      {0, false},   {59, false}, {60, true},  {62, true},  {65, true},   {66, false},
      {134, false}, {135, true}, {140, true}, {145, true}, {146, false}, {359, false},
  };
  for (const Case& c : cases) {
    // Level 120 adds one unit of energy per EnergyStep call: the energy counts them.
    st.energy = 0;
    st.depthAngle = c.depth;
    st.pathAngle = 100;
    st.helixPhase = 5;
    HoverStep(st, sines, 120, 640, 480);
    EXPECT_EQ(st.depthAngle, c.paused ? c.depth : AddAngle(c.depth, 2)) << c.depth;
    // In a window the call for the depth is left out altogether, so a pause also slows the
    // build-up of energy. The path keeps turning by 2 either way.
    EXPECT_EQ(st.energy, c.paused ? 1 : 2) << c.depth;
    EXPECT_EQ(st.pathAngle, 102) << c.depth;
    EXPECT_EQ(st.helixPhase, 5) << c.depth;
  }
}

TEST_F(MotionTest, HoverDepthAlwaysComesToRestInAWindow) {
  struct Case {
    std::int32_t from;
    std::int32_t low, high;
  };
  // Starting inside neither window, the depth runs forward to the next one. A step is at most 3
  // degrees and the narrower window spans 6, so it cannot be jumped over.
  const Case cases[] = {{0, 60, 65}, {66, 135, 145}, {146, 60, 65}, {300, 60, 65}};
  for (const Case& c : cases) {
    for (std::int32_t level : {60, 120, 510}) {
      st.energy = 0;
      st.depthAngle = c.from;
      // 400 frames are enough for the slowest case: level 60 turns by 1 per frame, and from 146
      // round to 60 is 274 degrees.
      for (int frame = 0; frame < 400; ++frame) HoverStep(st, sines, level, 640, 480);
      EXPECT_GE(st.depthAngle, c.low) << "from " << c.from << ", level " << level;
      EXPECT_LE(st.depthAngle, c.high) << "from " << c.from << ", level " << level;
    }
  }
}

TEST_F(MotionTest, ScheduleModeCountsDownWithoutDrawing) {
  SeedRandom(77);
  st.modeBits = 3;
  st.modeTimer = 5;
  ScheduleMode(st);
  EXPECT_EQ(st.modeBits, 3);
  EXPECT_EQ(st.modeTimer, 4);
  // Still the first draw after seed 77, so a frame that merely counts down leaves the sequence
  // alone.
  EXPECT_EQ(RandomNext(), Generator{77}.Next());
}

TEST_F(MotionTest, ScheduleModeAfterScrewGoesToSpinWithoutDrawing) {
  SeedRandom(77);
  st.modeBits = Screw;
  st.modeTimer = 0;
  ScheduleMode(st);
  EXPECT_EQ(st.modeBits, Spin);
  // The timer is fixed here, as it is on leaving Hover; a drawn length belongs to the remaining
  // choices.
  EXPECT_EQ(st.modeTimer, 100);
  EXPECT_EQ(RandomNext(), Generator{77}.Next());
}

TEST_F(MotionTest, ScheduleModeLeavesHoverWithOneFourWayDraw) {
  // Tumble holds two of the four places, so it follows Hover twice as often as Spin or Screw does.
  const std::int32_t next[4] = {Spin, Screw, Tumble, Tumble};
  std::set<std::int32_t> seen;
  for (std::int32_t from : {Hover | Tumble, Hover | Spin, Hover | Screw}) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      Generator g{seed};
      const std::int32_t r = g.Next() % 4;
      seen.insert(r);
      SeedRandom(seed);
      st.modeBits = from;
      st.modeTimer = 0;
      ScheduleMode(st);
      EXPECT_EQ(st.modeBits, next[r]) << "from " << from << ", seed " << seed;
      EXPECT_EQ(st.modeTimer, 100) << "from " << from << ", seed " << seed;
      EXPECT_EQ(RandomNext(), g.Next()) << "one draw only; from " << from << ", seed " << seed;
    }
  }
  // Guards the test itself: the seeds must have reached all four remainders, or a wrong table
  // entry could go unnoticed.
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(MotionTest, ScheduleModeOtherwiseDrawsTheModeAndTheTimer) {
  const std::int32_t next[6] = {3, 5, 2, 24, 10, 12};
  std::set<std::int32_t> seen;
  for (std::int32_t from : {2, 3, 4, 5}) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
      Generator g{seed};
      const std::int32_t r = g.Next() % 6;
      // The second draw, taken after the mode. Exchanging the two draws would change both results
      // for the same seed.
      const std::int32_t timer = g.Next() * 50 / 32767 + 100;
      seen.insert(r);
      SeedRandom(seed);
      st.modeBits = from;
      st.modeTimer = 0;
      ScheduleMode(st);
      EXPECT_EQ(st.modeBits, next[r]) << "from " << from << ", seed " << seed;
      EXPECT_EQ(st.modeTimer, timer) << "from " << from << ", seed " << seed;
      EXPECT_EQ(RandomNext(), g.Next()) << "two draws only; from " << from << ", seed " << seed;
    }
  }
  EXPECT_EQ(seen.size(), 6u);
}

TEST_F(MotionTest, ScheduleModeTimerSpansHundredToHundredFifty) {
  struct Case {
    std::int32_t draw, timer;
  };
  // The steps lie where the whole-number division changes: 655 * 50 = 32750 is below 32767 and
  // adds 0, 656 * 50 = 32800 adds 1. Only the highest draw adds the full 50.
  const Case cases[] = {{0, 100}, {655, 100}, {656, 101}, {32766, 149}, {32767, 150}};
  for (const Case& c : cases) {
    // The timer comes from the second draw, so the seed is worked back two steps from the wanted
    // value.
    SeedRandom(SeedForDraw(c.draw, 2));
    st.modeBits = Tumble;
    st.modeTimer = 0;
    ScheduleMode(st);
    EXPECT_EQ(st.modeTimer, c.timer) << "draw " << c.draw;
  }
}

TEST_F(MotionTest, AChosenModeRunsForTimerPlusOneFrames) {
  SeedRandom(5);
  st.modeBits = Screw;
  st.modeTimer = 0;
  int framesInSpin = 0;
  for (int frame = 0; frame < 200; ++frame) {
    ScheduleMode(st);
    // The first call picks Spin with timer 100, the next 100 calls count down to 0, and the one
    // after that chooses again: 101 frames. Seed 5 first draws 54, and 54 % 6 = 0 gives mode 3,
    // which ends the loop. The bound of 200 keeps a schedule that never changes from hanging the
    // test.
    if (st.modeBits != Spin) break;
    ++framesInSpin;
  }
  EXPECT_EQ(framesInSpin, 101);
}

}  // namespace
}  // namespace tressil
