// The scene at its limits: frames far larger than a screen, light bodies behind
// the eye, and 100 000 frames of loud and of silent input. Run under the
// sanitizer build, any overflow or out-of-range conversion stops the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "plugin/module_api.h"
#include "plugin/module_state.h"
#include "support/frame_sequence.h"

namespace tressil {
namespace {

constexpr std::uint32_t kGuard = 0xC0FFEE11u;

// Renders frames into a buffer with guard rows before and after it and checks
// that only the visible pixels ever change.
void RenderGuarded(int width, int height, int pitch, int frames, std::uint8_t level) {
  std::vector<std::uint32_t> storage(static_cast<std::size_t>(pitch) * (height + 2), kGuard);
  std::uint32_t* pixels = storage.data() + pitch;
  std::vector<std::uint8_t> audio(1540, 0);
  std::fill(audio.begin() + kFirstSpectrumOffset, audio.begin() + kFirstSpectrumOffset + 512, level);
  for (int n = 0; n < frames; ++n) ASSERT_EQ(RenderFrame(pixels, width, height, pitch, audio.data()), 1);
  for (std::size_t i = 0; i < storage.size(); ++i) {
    const std::size_t row = i / pitch, column = i % pitch;
    const bool visible =
        row >= 1 && row <= static_cast<std::size_t>(height) && column < static_cast<std::size_t>(width);
    if (!visible) {
      ASSERT_EQ(storage[i], kGuard) << width << "x" << height << " element " << i;
    }
  }
}

TEST(SceneLimitsTest, ExtremeFrameSizes) {
  struct Case {
    int width, height, pitch;
  };
  const Case cases[] = {
      {16384, 3, 16384}, {3, 16384, 5}, {16384, 12, 16390}, {1, 16384, 1}, {2048, 2048, 2051}};
  for (const Case& c : cases) {
    for (std::uint8_t level : {std::uint8_t{0}, std::uint8_t{255}}) {
      testing::FreshSetup(3);
      RenderGuarded(c.width, c.height, c.pitch, 12, level);
    }
  }
}

TEST(SceneLimitsTest, LightBodyBehindTheEye) {
  // With Spin alone nothing rewrites the offsets: a depth offset beyond the eye
  // carries every orbiter past it, so projection leaves them unprojected with
  // radius 0 and the glow is drawn at those coordinates. Far away the other way,
  // every sphere shrinks to a single pixel.
  for (const int depth : {300, -2000000000}) {
    testing::FreshSetup(5);
    sceneState.motion.modeBits = Spin;
    sceneState.motion.modeTimer = 1000;
    sceneState.motion.offsetZ = depth;
    RenderGuarded(160, 120, 161, 20, 200);
  }
  for (const int depth : {5000, 2000000000}) {
    testing::FreshSetup(5);
    sceneState.motion.modeBits = Spin;
    sceneState.motion.modeTimer = 1000;
    sceneState.motion.offsetZ = depth;
    RenderGuarded(160, 120, 161, 20, 200);
    for (const Orbiter& o : sceneState.orbiters) EXPECT_EQ(o.sphere.radius, 0) << depth;
  }
}

void ExpectSceneInRange(int width, int height) {
  const MotionState& st = sceneState.motion;
  for (std::int32_t angle :
       {st.helixPhase, st.helixAngleA, st.helixAngleB, st.helixAngleC, st.pathAngle, st.depthAngle}) {
    ASSERT_GE(angle, 0);
    ASSERT_LE(angle, 360);
  }
  ASSERT_GE(st.energy, 0);
  ASSERT_LE(st.energy, 48);
  ASSERT_LE(std::abs(st.offsetX), width / 2);
  ASSERT_LE(std::abs(st.offsetY), height / 3);
  ASSERT_GE(st.offsetZ, -58 * width);
  ASSERT_LE(st.offsetZ, 2 * width);
  for (const Orbiter& o : sceneState.orbiters) {
    ASSERT_GE(o.orbitAngle, 0);
    ASSERT_LT(o.orbitAngle, 360);
  }
  ASSERT_TRUE(std::set<int>({2, 3, 4, 5, 10, 12, 16, 24}).count(st.modeBits)) << st.modeBits;
}

TEST(SceneLimitsTest, HundredThousandFramesStayInRange) {
  constexpr int kWidth = 24, kHeight = 18;
  for (const std::uint8_t level : {std::uint8_t{255}, std::uint8_t{0}}) {
    testing::FreshSetup(17);
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    std::vector<std::uint8_t> audio(1540, 0);
    std::fill(audio.begin() + kFirstSpectrumOffset, audio.end(), level);
    std::set<int> modes;
    int changed = 0;
    std::uint64_t last = 0;
    for (int n = 0; n < 100000; ++n) {
      std::fill(pixels.begin(), pixels.end(), 0u);
      RenderFrame(pixels.data(), kWidth, kHeight, kWidth, audio.data());
      if (n % 97 == 0) {
        ExpectSceneInRange(kWidth, kHeight);
        const std::uint64_t h = std::hash<std::string_view>{}(
            {reinterpret_cast<const char*>(pixels.data()), pixels.size() * sizeof(std::uint32_t)});
        changed += h != last;
        last = h;
      }
      modes.insert(sceneState.motion.modeBits);
    }
    ExpectSceneInRange(kWidth, kHeight);
    // The scheduler keeps moving through its modes, and the picture keeps changing.
    EXPECT_GE(modes.size(), 7u) << int(level);
    EXPECT_GT(changed, 900) << int(level);
  }
}

}  // namespace
}  // namespace tressil
