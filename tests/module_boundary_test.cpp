/*
 * Exercises the module's outward calls end to end: the descriptor, set-up and whole frames, along
 * with the random source behind them. The tests share the global sceneState, while the random
 * state belongs to the calling thread, so a test clears or seeds what it relies on first. Set-up
 * seeds the source and takes 45 draws for the orbiters; a later frame may draw again once the mode
 * timer has run out. Byte images of the state and patterned pixel buffers show that a call left
 * things alone, and comparing the next draw with the expected sequence shows how many draws it
 * took.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "core/random_source.h"
#include "math/degree_trig.h"
#include "plugin/module_api.h"
#include "plugin/module_state.h"
#include "render/processor_probe.h"
#include "support/expected_draws.h"

namespace tressil {
namespace {

using testing::ExpectedDraws;
// One step of the generator is state * kMul + kAdd modulo 2^32; a draw is then cut from the upper
// half of the new state.
constexpr std::uint32_t kMul = testing::kDrawMultiplier;
constexpr std::uint32_t kAdd = testing::kDrawIncrement;

// A byte image catches a change in any field without listing the fields. It relies on SceneState
// being trivially copyable and holding its data inline: contents behind a pointer could change
// without showing here.
std::vector<unsigned char> StateBytes() {
  std::vector<unsigned char> bytes(sizeof(SceneState));
  std::memcpy(bytes.data(), &sceneState, sizeof(SceneState));
  return bytes;
}

// Expects an image from StateBytes, since it reads sizeof(SceneState) bytes from the vector
// whatever its length. Padding is compared as well, so this suits the question whether one state
// was left alone, not whether two separately built states agree.
bool StateEquals(const std::vector<unsigned char>& bytes) {
  return std::memcmp(bytes.data(), &sceneState, sizeof(SceneState)) == 0;
}

// A frame buffer filled with a pattern that no drawing produces by chance.
std::vector<std::uint32_t> PatternBuffer(std::size_t size) {
  std::vector<std::uint32_t> pixels(size);
  // The multiplier is odd, so different indices give different values modulo 2^32, and a pixel
  // copied from elsewhere in the buffer is noticed too. The arithmetic is unsigned, so wrapping is
  // well defined.
  for (std::size_t i = 0; i < size; ++i) pixels[i] = static_cast<std::uint32_t>(i) * 2654435761u + 17u;
  return pixels;
}

std::vector<std::uint8_t> SilentAudio() { return std::vector<std::uint8_t>(kAudioRecordMinimumBytes, 0); }

TEST(QueryModuleTest, ReturnsTheOneDescriptor) {
  const std::vector<unsigned char> before = StateBytes();
  const ModuleInfo* first = QueryModule();
  const ModuleInfo* second = QueryModule();
  // Fatal, because the checks below dereference the pointer.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(StateEquals(before));
  EXPECT_EQ(first->version, 0);
  EXPECT_STREQ(first->displayName, "Tressil 1.0");
  EXPECT_EQ(first->requirementFlags, 6);
  EXPECT_EQ(first->init, &InitModule);
  EXPECT_EQ(first->render, &RenderFrame);
  EXPECT_EQ(first->hookA, &NoOpHook);
  EXPECT_EQ(first->hookB, &NoOpHook);
}

TEST(NoOpHookTest, ReturnsOneAndChangesNothing) {
  SetupModule(3);
  // Set-up has already drawn from the source, so it is seeded again to start from a known place.
  // The last check then fails if a hook took even one draw.
  SeedRandom(99);
  const std::vector<unsigned char> before = StateBytes();
  EXPECT_EQ(NoOpHook(), 1);
  EXPECT_EQ(QueryModule()->hookA(), 1);
  EXPECT_EQ(QueryModule()->hookB(), 1);
  EXPECT_TRUE(StateEquals(before));
  EXPECT_EQ(RandomNext(), ExpectedDraws(99, 1)[0]);
}

TEST(RandomSourceTest, FollowsTheGenerator) {
  SeedRandom(1);
  // Worked by hand: 1 * 214013 + 2531011 = 2745024, and 2745024 / 65536 is 41 after truncation.
  EXPECT_EQ(RandomNext(), 41);
  for (std::uint32_t seed : {0u, 1u, 0x7FFF0000u, 0xFFFFFFFFu}) {
    SeedRandom(seed);
    for (std::int32_t expected : ExpectedDraws(seed, 20))
      ASSERT_EQ(RandomNext(), expected) << "seed " << seed;
  }
}

TEST(RandomSourceTest, StateCanBeReadBackAndResumed) {
  SeedRandom(4321);
  RandomNext();
  const std::uint32_t saved = RandomState();
  // The state read back is the full 32-bit value after one step, not the 15-bit draw. That is why
  // seeding with it continues the sequence; seeding with a draw would lose the low bits.
  EXPECT_EQ(saved, 4321u * kMul + kAdd);
  const std::int32_t next = RandomNext();
  SeedRandom(saved);
  EXPECT_EQ(RandomNext(), next);
}

TEST(RandomSourceTest, DrawsOmitTheStatesTopBit) {
  // (0xFFFF0000 - 2531011) / 214013 modulo 2^32: the next state is 0xFFFF0000.
  SeedRandom(testing::SeedBefore(0xFFFF0000u, 1));
  // The upper half of the state is 0xFFFF, or 65535. Without its top bit it is 0x7FFF, so draws
  // stay within 0 to 32767 and are never negative.
  EXPECT_EQ(RandomNext(), 32767);
}

TEST(RandomSourceTest, EachThreadHasItsOwnStateStartingAtOne) {
  SeedRandom(12345);
  std::vector<std::int32_t> inThread;
  std::thread other([&inThread] {
    inThread.push_back(RandomNext());
    inThread.push_back(RandomNext());
    SeedRandom(7);  // must not reach the main thread
  });
  // The join must come before inThread is read, as the other thread writes the vector without a
  // lock.
  other.join();
  EXPECT_EQ(inThread, ExpectedDraws(1, 2));
  EXPECT_EQ(inThread[0], 41);
  // The seed 7 set in the other thread had no effect here: this is still the first draw after seed
  // 12345.
  EXPECT_EQ(RandomNext(), ExpectedDraws(12345, 1)[0]);
}

TEST(RandomSourceTest, ARenderThreadDrawsFromItsOwnState) {
  sceneState = {};
  // Seeds this thread and not the one that renders below. The scene state is shared between the
  // two, but the seed does not travel with it.
  SetupModule(2024);
  // The next frame chooses a mode: two draws from the rendering thread's state.
  sceneState.motion.modeBits = Tumble;
  // Set-up leaves 200 in the timer, and a frame that finds a positive timer merely counts it down.
  // Zero forces the choice in this very frame.
  sceneState.motion.modeTimer = 0;
  std::thread render([] {
    std::vector<std::uint32_t> pixels(64 * 48);
    const std::vector<std::uint8_t> audio = SilentAudio();
    RenderFrame(pixels.data(), 64, 48, 64, audio.data());
  });
  render.join();
  const std::vector<std::int32_t> fresh = ExpectedDraws(1, 2);  // 41, then 18467
  const std::int32_t modes[6] = {3, 5, 2, 24, 10, 12};
  // 41 % 6 = 5 picks mode 12. The second draw gives 18467 * 50 / 32767 = 28 in whole numbers, so
  // the timer becomes 128; it is not counted down in the frame that sets it.
  EXPECT_EQ(sceneState.motion.modeBits, modes[fresh[0] % 6]);
  EXPECT_EQ(sceneState.motion.modeTimer, fresh[1] * 50 / 32767 + 100);
  // The set-up thread's sequence goes on after the orbiters' 45 draws.
  EXPECT_EQ(RandomNext(), ExpectedDraws(2024, 46)[45]);
}

TEST(SetupModuleTest, RestoresTheSetUpValues) {
  SceneState& st = sceneState;
  st = {};
  // These fields start away from their set-up values, so a reset that set-up skipped cannot go
  // unnoticed behind the zeroes from the clearing above.
  st.motion.helixAngleA = st.motion.helixAngleB = st.motion.helixAngleC = 7;
  st.motion.pathAngle = st.motion.depthAngle = 8;
  st.motion.helixPhase = 9;
  st.motion.energy = 30;
  st.motion.modeBits = 3;
  st.motion.modeTimer = 1;
  st.helix.sphereCount = 5;
  st.helix.bandCount = 2;
  ASSERT_EQ(SetupModule(77), 0);
  EXPECT_EQ(st.motion.modeBits, 10);
  EXPECT_EQ(st.motion.modeTimer, 200);
  EXPECT_EQ(st.helix.bandCount, 15);
  EXPECT_EQ(st.helix.sphereCount, 120);
  EXPECT_EQ(st.motion.helixAngleA, 0);
  EXPECT_EQ(st.motion.helixAngleB, 0);
  EXPECT_EQ(st.motion.helixAngleC, 0);
  EXPECT_EQ(st.motion.pathAngle, 0);
  EXPECT_EQ(st.motion.depthAngle, 0);
  EXPECT_EQ(st.motion.helixPhase, 0);
  EXPECT_EQ(st.motion.energy, 0);
  // Both tables are built, the specular one from the sine table.
  EXPECT_EQ(st.tables.sineTable[30], 0.49999999999999956);
  EXPECT_EQ(st.tables.sineTable[90], 1.0);
  EXPECT_EQ(st.tables.specularTable[0], 1.0 / (0.3 * 0.3));
  EXPECT_EQ(st.tables.specularTable[179], st.tables.specularTable[1]);
  // The shading kernel is the processor's, chosen here and not on the first draw.
  EXPECT_EQ(st.raster.laneWidth, ShadingLanes());
  // Strand A runs red to blue and back, strand B yellow-green to azure.
  EXPECT_EQ(st.helix.strandA[0].color, 0xFF0000u);
  // Halfway between the end colours a channel of 255 has come to 127.5, which is cut to 127, or
  // 0x7F.
  EXPECT_EQ(st.helix.strandA[30].color, 0x7F007Fu);
  EXPECT_EQ(st.helix.strandA[60].color, 0x0000FFu);
  EXPECT_EQ(st.helix.strandB[0].color, 0x80FF00u);
  // Halfway again: red 128 falls to 64, green goes from 255 to 191.5 and is cut to 191, and blue
  // rises to 127.
  EXPECT_EQ(st.helix.strandB[30].color, 0x40BF7Fu);
  EXPECT_EQ(st.helix.strandB[60].color, 0x0080FFu);
  for (const Strand* strand : {&st.helix.strandA, &st.helix.strandB}) {
    for (int i = 0; i < 120; ++i) {
      const Sphere& s = (*strand)[i];
      EXPECT_EQ(s.useMirrorSpecular, 1) << i;
      EXPECT_EQ(s.useTableSpecular, 0) << i;
      EXPECT_EQ(s.diffuse, 0.8) << i;
      EXPECT_EQ(s.shininess, 5) << i;
      EXPECT_EQ(s.edgeColor, 0u) << i;
    }
  }
  // The orbiters take the 45 draws right after the seeding.
  const std::vector<std::int32_t> r = ExpectedDraws(77, 46);
  // Nine draws belong to each orbiter, so orbiter i starts at r[9 * i]. Scaling by 5 / 32767 in
  // whole numbers gives 5 to 10, and 10 comes up for the single draw 32767.
  EXPECT_EQ(st.orbiters[0].sizeFactor, r[0] * 5 / 32767 + 5);
  EXPECT_EQ(st.orbiters[1].sizeFactor, r[9] * 5 / 32767 + 5);
  // The ninth and last draw of orbiter 4, at 9 * 4 + 8 = 44. The result lies between -10 and 10.
  EXPECT_EQ(st.orbiters[4].shiftZ, r[44] * 20 / 32767 - 10);
  // Orbiter 0 has fixed speed and distance, but it still uses up its draws for them; otherwise the
  // later orbiters would shift in the sequence.
  EXPECT_EQ(st.orbiters[0].orbitSpeed, 1);
  EXPECT_EQ(st.orbiters[0].distanceFactor, 1);
  EXPECT_EQ(st.orbiters[0].sphere.color, 0xFFFFFFE0u);
  EXPECT_EQ(RandomNext(), r[45]);
}

TEST(SetupModuleTest, ASecondSetUpKeepsOffsetsBandsFlashAndPositions) {
  SceneState& st = sceneState;
  st = {};
  SetupModule(5);
  st.motion.offsetX = 11;
  st.motion.offsetY = -22;
  st.motion.offsetZ = 33;
  st.helix.bandsA[3] = 444;
  // Index 200 lies far beyond the 15 bands that set-up puts in use, so the unused part of the
  // array has to survive as well.
  st.helix.bandsB[200] = 555;
  st.helix.strandA[7].flash = 1;
  st.helix.strandB[119].flash = 1;
  st.helix.strandA[7].x = 99;
  st.helix.strandB[3].radius = 12;
  st.view.camera = {1, 2, 3};
  st.view.light = {4, 5, 6, 7u, 8u, 9};
  // The counterpart to the kept values: set-up does reset this field, which proves that the second
  // call did its work.
  st.motion.helixPhase = 100;
  SetupModule(6);
  EXPECT_EQ(st.motion.offsetX, 11);
  EXPECT_EQ(st.motion.offsetY, -22);
  EXPECT_EQ(st.motion.offsetZ, 33);
  EXPECT_EQ(st.helix.bandsA[3], 444);
  EXPECT_EQ(st.helix.bandsB[200], 555);
  EXPECT_EQ(st.helix.strandA[7].flash, 1);
  EXPECT_EQ(st.helix.strandB[119].flash, 1);
  EXPECT_EQ(st.helix.strandA[7].x, 99);
  EXPECT_EQ(st.helix.strandB[3].radius, 12);
  // The last member of the camera and of the light stand for the whole of each.
  EXPECT_EQ(st.view.camera.eyeDistance, 3);
  EXPECT_EQ(st.view.light.ambient, 9);
  EXPECT_EQ(st.motion.helixPhase, 0);
}

TEST(SetupModuleTest, TheSameSeedGivesTheSameOrbiters) {
  sceneState = {};
  SetupModule(42);
  // A copy, since the next set-up overwrites the orbiters in place.
  const auto first = sceneState.orbiters;
  // The different seed in between matters. Without it the final comparison would also pass if the
  // third set-up had left the orbiters untouched.
  SetupModule(43);
  EXPECT_NE(std::memcmp(&first, &sceneState.orbiters, sizeof(first)), 0);
  SetupModule(42);
  EXPECT_EQ(std::memcmp(&first, &sceneState.orbiters, sizeof(first)), 0);
}

TEST(SetupModuleTest, InitModuleSeedsWithTheTimeInSeconds) {
  sceneState = {};
  const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
  ASSERT_EQ(InitModule(), 0);
  const std::uint32_t after = static_cast<std::uint32_t>(std::time(nullptr));
  const auto fromClock = sceneState.orbiters;
  bool matched = false;
  // The clock may tick between the two readings, so each second from before to after is tried as a
  // seed. If the readings are 100 and 101, the set-up used one of those two.
  for (std::uint32_t seconds = before; seconds <= after && !matched; ++seconds) {
    SetupModule(seconds);
    matched = std::memcmp(&fromClock, &sceneState.orbiters, sizeof(fromClock)) == 0;
  }
  EXPECT_TRUE(matched);
}

class RenderFrameTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kWidth = 64;
  static constexpr std::int32_t kHeight = 48;
  // Wider than the visible 64 pixels, which leaves 16 pixels of padding at the end of each row to
  // check for stray writes.
  static constexpr std::int32_t kPitch = 80;

  void SetUp() override {
    // The global state still holds what earlier tests left, and set-up alone keeps offsets, bands,
    // flashes and positions.
    sceneState = {};
    SetupModule(1);
  }
};

TEST_F(RenderFrameTest, BadArgumentsDrawNothingAndChangeNothing) {
  // A frame would now choose a new mode and draw from the random source.
  sceneState.motion.modeTimer = 0;
  // A frame would replace this with the value from the silent audio, so reading the spectra before
  // checking the arguments shows up as a changed state.
  sceneState.helix.bandsA[0] = 200;
  SeedRandom(77);
  const std::vector<unsigned char> before = StateBytes();
  const std::vector<std::uint32_t> clean = PatternBuffer(kPitch * kHeight);
  std::vector<std::uint32_t> pixels = clean;
  const std::vector<std::uint8_t> audio = SilentAudio();
  struct Case {
    const char* what;
    std::uint32_t* pixels;
    std::int32_t width, height, pitch;
    const std::uint8_t* audio;
  };
  const Case cases[] = {
      {"null pixels", nullptr, kWidth, kHeight, kPitch, audio.data()},
      {"null audio", pixels.data(), kWidth, kHeight, kPitch, nullptr},
      {"width 0", pixels.data(), 0, kHeight, kPitch, audio.data()},
      {"negative width", pixels.data(), -64, kHeight, kPitch, audio.data()},
      {"height 0", pixels.data(), kWidth, 0, kPitch, audio.data()},
      {"negative height", pixels.data(), kWidth, -1, kPitch, audio.data()},
      {"pitch below width", pixels.data(), kWidth, kHeight, kWidth - 1, audio.data()},
      {"negative pitch", pixels.data(), kWidth, kHeight, -kPitch, audio.data()},
  };
  for (const Case& c : cases) {
    // The result is 1 for a drawn frame as well, so it cannot tell a refusal from success. The
    // state, the pixels and the draw after the loop carry the proof.
    EXPECT_EQ(RenderFrame(c.pixels, c.width, c.height, c.pitch, c.audio), 1) << c.what;
    EXPECT_TRUE(StateEquals(before)) << c.what;
    EXPECT_TRUE(pixels == clean) << c.what;
  }
  EXPECT_EQ(RandomNext(), ExpectedDraws(77, 1)[0]);
}

TEST_F(RenderFrameTest, PixelsThatNothingCoversKeepTheirValues) {
  // Everything behind the eye: the helix and the orbiters' centre pushed far toward
  // the viewer, Screw alone so that nothing moves them back, and the light body on
  // the left of the axis, where its glow is suppressed.
  SceneState& st = sceneState;
  st.motion.modeBits = Screw;
  st.motion.modeTimer = 50;
  st.motion.offsetZ = 20 * kWidth;
  Orbiter& light = st.orbiters[0];
  // The frame's turn brings this to 0. An angle of 180, not 0, leaves its plane unchanged, so at 0
  // the body stands on the negative x side.
  light.orbitAngle = 359;
  light.tiltB = light.tiltC = 180;
  light.shiftX = light.shiftY = light.shiftZ = 0;
  const std::vector<std::uint32_t> clean = PatternBuffer(kPitch * kHeight);
  std::vector<std::uint32_t> pixels = clean;
  const std::vector<std::uint8_t> audio = SilentAudio();
  EXPECT_EQ(RenderFrame(pixels.data(), kWidth, kHeight, kPitch, audio.data()), 1);
  // It was a frame: the winding moved and the light body went round.
  EXPECT_EQ(st.motion.helixPhase, 1);
  // The timer was positive, so it was counted down and Screw stayed the mode for this frame.
  EXPECT_EQ(st.motion.modeTimer, 49);
  EXPECT_EQ(light.orbitAngle, 0);
  EXPECT_EQ(light.sphere.radius, 0);
  EXPECT_LT(light.sphere.x, 0);
  EXPECT_TRUE(pixels == clean);
}

TEST_F(RenderFrameTest, AFrameWritesOnlyInsideTheVisibleArea) {
  // Room after the last row, so a write past the end lands in memory the test owns and can
  // inspect.
  constexpr std::size_t kGuard = 256;
  const std::vector<std::uint32_t> clean = PatternBuffer(kPitch * kHeight + kGuard);
  std::vector<std::uint32_t> pixels = clean;
  const std::vector<std::uint8_t> audio = SilentAudio();
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(RenderFrame(pixels.data(), kWidth, kHeight, kPitch, audio.data()), 1);
  }
  int changed = 0;
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kPitch; ++x) {
      const std::size_t i = static_cast<std::size_t>(x + kPitch * y);
      // Columns 64 to 79 are padding. A row drawn too wide would reach them before it reached the
      // next row.
      if (x >= kWidth) {
        ASSERT_EQ(pixels[i], clean[i]) << "padding at " << x << ", " << y;
      } else if (pixels[i] != clean[i]) {
        ++changed;
      }
    }
  }
  for (std::size_t i = kPitch * kHeight; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], clean[i]) << i;
  // Without this a renderer that drew nothing at all would pass the checks above.
  EXPECT_GT(changed, 0);
}

TEST_F(RenderFrameTest, ReadsOnlyTheTwoSpectraAtTheirOffsets) {
  // Every byte that is not a used bin is loud; the used bins are silent but two.
  std::vector<std::uint8_t> audio(kAudioRecordMinimumBytes, 0xFF);
  for (int bin = 1; bin <= 254; ++bin) {
    audio[kFirstSpectrumOffset + bin] = 0;
    audio[kSecondSpectrumOffset + bin] = 0;
  }
  // Bin 0 still holds 0xFF, so a read that started one bin early would make band 0 loud. The
  // values differ between the spectra so that swapping them is noticed too.
  audio[kFirstSpectrumOffset + 1] = 10;
  audio[kSecondSpectrumOffset + 1] = 20;
  audio[kSecondSpectrumOffset + 254] = 3;
  std::vector<std::uint32_t> pixels(kPitch * kHeight);
  EXPECT_EQ(RenderFrame(pixels.data(), kWidth, kHeight, kPitch, audio.data()), 1);
  EXPECT_EQ(sceneState.helix.bandsA[0], 10);
  EXPECT_EQ(sceneState.helix.bandsB[0], 20);
  for (int k = 1; k < 14; ++k) {
    EXPECT_EQ(sceneState.helix.bandsA[k], 0) << k;
    EXPECT_EQ(sceneState.helix.bandsB[k], 0) << k;
  }
  // Bin 254 was set in the second spectrum alone, so the last band must differ between the
  // strands.
  EXPECT_EQ(sceneState.helix.bandsA[14], 0);
  EXPECT_EQ(sceneState.helix.bandsB[14], 3);
}

}  // namespace
}  // namespace tressil
