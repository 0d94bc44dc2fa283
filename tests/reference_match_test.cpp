// The module's renderer against the straightforward one, bit for bit: single
// spheres and glows of every kind at random positions, and whole frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "math/degree_trig.h"
#include "plugin/module_api.h"
#include "reference/reference_render.h"
#include "render/glow.h"
#include "render/lighting.h"
#include "render/sphere_raster.h"
#include "support/frame_hash.h"
#include "support/frame_sequence.h"

namespace tressil {
namespace {

TEST(ReferenceMatchTest, RandomSpheresAndGlows) {
  BuildSineTable();
  BuildSpecularTable(0.3);
  std::mt19937 rng(7);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int n = 0; n < 3000; ++n) {
    const int width = pick(1, 90), height = pick(1, 70), pitch = width + pick(0, 5);
    std::vector<std::uint32_t> fast(static_cast<std::size_t>(pitch) * height), slow;
    for (auto& p : fast) p = rng();
    slow = fast;
    const Camera camera{width / 2, height / 2, 2 * width};
    const Light light{pick(-50, 150), pick(-50, 150), pick(-300, 300), pick(0, 3) ? 0xFFFFFFFFu : rng(),
                      static_cast<std::uint32_t>(pick(0, 1) ? 0 : pick(1, 5000)), pick(0, 255)};
    Sphere s{};
    s.radius = pick(0, 3) == 0 ? pick(-1, 4) : pick(1, 60);
    s.x = pick(-s.radius - 3, width + s.radius + 3);
    s.y = pick(-s.radius - 3, height + s.radius + 3);
    s.z = pick(-400, 2 * width + 2);
    s.flash = pick(0, 3) == 0;
    s.useTableSpecular = pick(0, 2);
    s.useMirrorSpecular = pick(0, 2);
    s.diffuse = 0.8;
    s.mirrorGain = 1.0;
    s.tableGain = 1.0;
    s.shininess = pick(0, 8);
    s.color = rng();
    s.edgeColor = pick(0, 1) ? 0 : rng();
    const int quality = pick(0, 4);
    DrawSphere(fast.data(), s, width, height, pitch, camera, light, quality);
    reference::DrawSphere(slow.data(), s, width, height, pitch, camera, light, quality);
    ASSERT_EQ(fast, slow) << "sphere " << n << " at " << s.x << "," << s.y << " r " << s.radius << " in " << width
                          << "x" << height;
    const int cx = pick(-2, width + 2), cy = pick(-2, height + 2), size = pick(-1, 120);
    const PackedColor glow = rng(), mask = pick(0, 1) ? glow : rng();
    DrawGlow(fast.data(), cx, cy, size, glow, mask, 0, width, height, pitch);
    reference::DrawGlow(slow.data(), cx, cy, size, glow, mask, 0, width, height, pitch);
    ASSERT_EQ(fast, slow) << "glow " << n << " at " << cx << "," << cy << " size " << size;
  }
}

TEST(ReferenceMatchTest, WholeFrames) {
  const std::vector<std::uint8_t> music = testing::ReadSpectra(std::string(TRESSIL_FIXTURES) + "/music.spectra");
  std::vector<std::uint8_t> loud(300 * testing::kSpectraFrameBytes, 255), silent(300 * testing::kSpectraFrameBytes, 0);
  std::vector<std::uint8_t> noise(300 * testing::kSpectraFrameBytes);
  std::mt19937 rng(11);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* spectra;
    testing::FrameSequence sequence;
    int frames;
  };
  const Case cases[] = {
      {"1x1", &music, {1, 1, 1, true}, 50},
      {"7x5 pitch 9", &noise, {7, 5, 9, false}, 200},
      {"97x61 pitch 101 loud", &loud, {97, 61, 101, true}, 300},
      {"160x120 silent", &silent, {160, 120, 160, false}, 300},
      {"321x199 pitch 333 music", &music, {321, 199, 333, false}, 600},
      {"640x360 noise", &noise, {640, 360, 640, true}, 120},
  };
  for (const Case& c : cases) {
    testing::FreshSetup(99);
    const auto fast = testing::RenderSequence(&RenderFrame, c.sequence, *c.spectra, c.frames);
    testing::FreshSetup(99);
    const auto slow = testing::RenderSequence(&reference::RenderFrame, c.sequence, *c.spectra, c.frames);
    EXPECT_TRUE(fast.paddingIntact) << c.what;
    for (int n = 0; n < c.frames; ++n) ASSERT_EQ(fast.hashes[n], slow.hashes[n]) << c.what << ", frame " << n;
  }
}

}  // namespace
}  // namespace tressil
