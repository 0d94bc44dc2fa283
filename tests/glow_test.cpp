// The glow: bars, rays and halo ORed into the buffer, clipped, never clearing a bit.

#include "render/glow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/records.h"
#include "reference/reference_render.h"
#include "render/color.h"
#include "support/frame_hash.h"

namespace tressil {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

struct Frame {
  int width, height, pitch;
  std::vector<std::uint32_t> pixels;
  Frame(int w, int h, int p, std::uint32_t fill = 0)
      : width(w), height(h), pitch(p), pixels(static_cast<std::size_t>(p) * h, fill) {}
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * pitch + x]; }
  Rgb rgb(int x, int y) const {
    const std::uint32_t c = at(x, y);
    return {static_cast<int>((c >> 16) & 255), static_cast<int>((c >> 8) & 255), static_cast<int>(c & 255)};
  }
  void glow(int cx, int cy, int size, std::uint32_t glowColor, std::uint32_t maskColor) {
    DrawGlow({pixels.data(), width, height, pitch}, cx, cy, size, glowColor, maskColor, 0);
  }
  std::uint64_t hash() const { return testing::HashFrame(pixels.data(), width, height, pitch); }
  bool blank(std::uint32_t fill = 0) const {
    for (std::uint32_t p : pixels)
      if (p != fill) return false;
    return true;
  }
};

TEST(GlowTest, WorkedPixelsOfSizeSix) {
  Frame f(40, 40, 40);
  f.glow(20, 20, 6, 0x00FFFFFF, 0x00FFFFFF);
  struct Case {
    int dx, dy;
    Rgb expected;
  };
  const Case cases[] = {
      {0, 0, {255, 255, 255}}, {1, 0, {255, 255, 253}}, {3, 0, {128, 128, 128}}, {5, 0, {43, 43, 43}},
      {1, 1, {234, 234, 233}}, {6, 0, {0, 0, 0}},       {3, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(f.rgb(20 + c.dx, 20 + c.dy), c.expected) << c.dx << "," << c.dy;
}

TEST(GlowTest, CentreOfSizeTwelveAndNoAlpha) {
  Frame f(60, 60, 60);
  f.glow(30, 30, 12, 0xFFFFFFE0, 0xFFFFFFE0);
  EXPECT_EQ(f.at(30, 30), 0x00FFFFE1u);  // bars and halo 0xFFFFE0, rays 0xE0E0C1
  for (std::uint32_t p : f.pixels) EXPECT_EQ(p >> 24, 0u);
}

TEST(GlowTest, SizeOneLightsOnlyTheCentre) {
  Frame f(9, 9, 9);
  f.glow(4, 4, 1, 0xFFFFFFE0, 0xFFFFFFE0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(f.at(x, y), (x == 4 && y == 4) ? 0x00FFFFE0u : 0u) << x << "," << y;
}

TEST(GlowTest, RejectedCentresAndSizesDrawNothing) {
  struct Case {
    int cx, cy, size;
  };
  const Case cases[] = {{-1, 10, 20}, {41, 10, 20}, {10, -1, 20}, {10, 31, 20}, {10, 10, 0}, {10, 10, -4}};
  for (const Case& c : cases) {
    Frame f(40, 30, 44);
    f.glow(c.cx, c.cy, c.size, 0xFFFFFFE0, 0xFFFFFFE0);
    EXPECT_TRUE(f.blank()) << c.cx << "," << c.cy << " size " << c.size;
  }
}

TEST(GlowTest, CentreOnTheFarEdgeIsDrawnClipped) {
  Frame f(40, 30, 44, 0);
  f.glow(40, 30, 20, 0xFFFFFFE0, 0xFFFFFFE0);
  EXPECT_FALSE(f.blank());
  EXPECT_NE(f.at(39, 29), 0u);
  // The row padding beyond the width stays untouched.
  for (int y = 0; y < 30; ++y)
    for (int x = 40; x < 44; ++x) EXPECT_EQ(f.at(x, y), 0u);
}

TEST(GlowTest, OnlyAddsLight) {
  Frame white(40, 40, 40, 0xFFFFFFFF);
  white.glow(20, 20, 30, 0xFFFFFFE0, 0xFFFFFFE0);
  EXPECT_TRUE(white.blank(0xFFFFFFFF));
  // Over a pattern every pixel keeps all its bits.
  Frame pattern(40, 40, 40, 0x01234567);
  pattern.glow(20, 20, 30, 0xFFFFFFE0, 0xFFFFFFE0);
  for (std::uint32_t p : pattern.pixels) EXPECT_EQ(p & 0x01234567u, 0x01234567u);
}

TEST(GlowTest, RayMirrorFollowsItsClippedPoint) {
  // Centre in column 2 with ray length 8 (size 12): on rows cy - 2 and cy - 1 the
  // first ray lies in columns 0 and 1 and its mirror in 4 and 3; on row cy - 3
  // the first ray's point (column -1) is outside, so its mirror at column 5 is
  // skipped and only the halo lights that pixel.
  constexpr std::uint32_t glow = 0xFFFFFFE0;
  Frame f(40, 40, 40);
  f.glow(2, 20, 12, glow, glow);
  const auto halo = [](int g) { return FadeColor((glow << g) & glow, g, 6); };
  const auto ray = [](int t) { return FadeColor(glow, 2 * t + 1, 8); };
  EXPECT_EQ(f.at(5, 17), halo(4));
  EXPECT_EQ(f.at(4, 18), halo(2) | ray(2));
  EXPECT_EQ(f.at(3, 19), FadeColor(glow, 3, 6) | halo(1) | ray(1));  // side column of the vertical bar too
  // Below the centre the points run right and down: unclipped.
  Frame wide(40, 40, 40);
  wide.glow(10, 20, 12, glow, glow);
  EXPECT_EQ(wide.at(13, 17), halo(4) | ray(3));
}

TEST(GlowTest, LargeHaloRepeatsItsRingsFaded) {
  // From size 96 on, the halo covers 97 x 97 and the rings from distance 32 on
  // repeat the shifts of 0 to 15, faded by at least 170.
  Frame f(200, 200, 200);
  f.glow(100, 100, 120, 0xFFFFFFE0, 0xFFFFFFE0);
  EXPECT_EQ(f.at(100 + 30, 100 + 38), 0u);  // distance 48, off the bars and rays: dark
  // Distance 40, off the bars and rays: a halo ring only, shifted by 8 and faded
  // by 40 * 255 / 48 = 212.
  const std::uint32_t expected = FadeColor((0xFFFFFFE0u << 8) & 0xFFFFFFE0u, 40, 48);
  EXPECT_EQ(f.at(100 + 24, 100 + 32), expected);
  EXPECT_EQ(expected, 0x002B0C00u);
}

TEST(GlowTest, DifferentMaskShiftsRight) {
  Frame f(30, 30, 30);
  f.glow(15, 15, 4, 0x00FF00FF, 0x00FFFFFF);
  // g = 1 at (16, 15): the halo colour is 0x00FF00FF >> 1, faded by 1 * 255 / 2.
  const std::uint32_t halo = FadeColor(0x00FF00FFu >> 1, 1, 2);
  const std::uint32_t bar = FadeColor(0x00FF00FFu, 1, 4);
  const std::uint32_t ray = 0;  // (16, 15) is off the diagonals
  EXPECT_EQ(f.at(16, 15), halo | bar | ray);
}

TEST(GlowTest, MatchesTheStraightforwardGlow) {
  // Centres anywhere from the buffer's first pixel to its far edges, sizes from
  // a pixel to past the halo's limit and the buffer, the two colour rules, over
  // a patterned buffer with row padding.
  std::mt19937 random(23);
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 400; ++round) {
    const int width = pick(1, 90), height = pick(1, 70), pitch = width + pick(0, 3);
    const int cx = round % 5 == 0 ? width : pick(0, width), cy = round % 7 == 0 ? height : pick(0, height);
    const int size = round % 3 == 0 ? pick(1, 8) : pick(1, 160);
    const std::uint32_t glowColor = static_cast<std::uint32_t>(random());
    const std::uint32_t maskColor = round % 2 == 0 ? glowColor : static_cast<std::uint32_t>(random());
    const std::uint32_t fill = round % 4 == 0 ? 0u : static_cast<std::uint32_t>(random()) & 0x03030303u;
    Frame fast(width, height, pitch, fill), slow(width, height, pitch, fill);
    fast.glow(cx, cy, size, glowColor, maskColor);
    reference::DrawGlow({slow.pixels.data(), width, height, pitch}, cx, cy, size, glowColor, maskColor, 0);
    ASSERT_EQ(fast.pixels, slow.pixels)
        << width << "x" << height << " pitch " << pitch << " centre " << cx << "," << cy << " size " << size
        << std::hex << " colours 0x" << glowColor << " 0x" << maskColor;
  }
}

TEST(GlowTest, PinnedPictures) {
  struct Case {
    const char* what;
    int cx, cy, size;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"size 6 in the middle", 32, 24, 6, 0xb4a020ec3c2e196ull},
      {"size 30 clipped at the top left", 3, 2, 30, 0xefcc890a412884dcull},
      {"size 50 at the far corner", 64, 48, 50, 0x70fab9fa2bfd6258ull},
      {"size 100, large halo", 32, 24, 100, 0x89b353ea21c1654bull},
  };
  for (const Case& c : cases) {
    Frame f(64, 48, 67);
    f.glow(c.cx, c.cy, c.size, 0xFFFFFFE0, 0xFFFFFFE0);
    EXPECT_EQ(f.hash(), c.hash) << c.what << std::hex << ": 0x" << f.hash();
  }
}

}  // namespace
}  // namespace tressil
