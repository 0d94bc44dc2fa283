// The colour conversion for the video: BT.709 in limited range, alpha ignored.

#include "hosts/render_command/yuv_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tressil::host {
namespace {

// Plain ints rather than bytes, so that differences are signed and failures print as numbers.
struct Yuv {
  int y, cb, cr;
};

// Converts a 2x2 frame of one colour.
Yuv Convert(std::uint32_t color) {
  // 2x2 is the smallest frame with a whole chroma sample: four luma values share one cb and one
  // cr, hence the strides 2, 1 and 1.
  const std::uint32_t frame[4] = {color, color, color, color};
  std::uint8_t y[4], cb[1], cr[1];
  ConvertToYuv420(frame, 2, 2, 2, {y, cb, cr, 2, 1, 1});
  for (int i = 1; i < 4; ++i) EXPECT_EQ(y[i], y[0]);
  return {y[0], cb[0], cr[0]};
}

// The definition: BT.709 weights, luma scaled to 16..235 and chroma to 16..240.
Yuv Reference(int r, int g, int b) {
  const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
  const double luma = (kr * r + kg * g + kb * b) / 255.0;
  // The divisor scales the difference to -0.5..0.5. Pure blue has luma 0.0722, so pb is 0.9278 /
  // 1.8556 = 0.5 and cb is 128 + 112 = 240, while y is 16 + 15.8, rounded to 32.
  const double pb = (b / 255.0 - luma) / (2.0 * (1.0 - kb));
  const double pr = (r / 255.0 - luma) / (2.0 * (1.0 - kr));
  return {static_cast<int>(std::lround(16 + 219 * luma)), static_cast<int>(std::lround(128 + 224 * pb)),
          static_cast<int>(std::lround(128 + 224 * pr))};
}

TEST(YuvConvert, PrimariesAndGreysLandOnTheirVideoLevels) {
  const struct {
    std::uint32_t color;
    Yuv expected;
  } cases[] = {
      {0x000000u, {16, 128, 128}}, {0xFFFFFFu, {235, 128, 128}}, {0x808080u, {126, 128, 128}},
      {0xFF0000u, {63, 102, 240}}, {0x00FF00u, {173, 42, 26}},   {0x0000FFu, {32, 240, 118}},
  };
  for (const auto& c : cases) {
    const Yuv got = Convert(c.color);
    EXPECT_NEAR(got.y, c.expected.y, 1) << std::hex << c.color;
    EXPECT_NEAR(got.cb, c.expected.cb, 1) << std::hex << c.color;
    EXPECT_NEAR(got.cr, c.expected.cr, 1) << std::hex << c.color;
  }
  // Greys are exactly neutral: no tint on the black background or the highlights.
  for (int v = 0; v < 256; v += 5) {
    // The product repeats v in all three colour bytes, so 5 becomes 0x050505. Steps of 5 from 0
    // end exactly on 255, which brings in both black and white.
    const Yuv grey = Convert(0x010101u * v);
    EXPECT_EQ(grey.cb, 128);
    EXPECT_EQ(grey.cr, 128);
  }
}

TEST(YuvConvert, AgreesWithTheDefinitionForAnyColour) {
  // A fixed seed makes a failing colour come up again on the next run.
  std::uint32_t state = 2024;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1664525u + 1013904223u;
    // Keeps the upper 24 bits, because the low bits of such a generator repeat after short
    // periods; the top byte of the colour is left zero.
    const std::uint32_t color = state >> 8;
    const Yuv got = Convert(color);
    const Yuv want = Reference((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
    ASSERT_NEAR(got.y, want.y, 1) << std::hex << color;
    ASSERT_NEAR(got.cb, want.cb, 1) << std::hex << color;
    ASSERT_NEAR(got.cr, want.cr, 1) << std::hex << color;
  }
}

TEST(YuvConvert, IgnoresTheAlphaByte) {
  for (const std::uint32_t color : {0x000000u, 0x123456u, 0xFFFFFFu}) {
    const Yuv plain = Convert(color), withAlpha = Convert(color | 0xFF000000u);
    EXPECT_EQ(plain.y, withAlpha.y);
    EXPECT_EQ(plain.cb, withAlpha.cb);
    EXPECT_EQ(plain.cr, withAlpha.cr);
  }
}

TEST(YuvConvert, ChromaIsTheMeanOfEach2x2BlockAndStridesAreHonoured) {
  // 4x2 frame in a pitch of 6: a red/blue block, then a white one.
  const std::uint32_t frame[12] = {0xFF0000u, 0x0000FFu, 0xFFFFFFu, 0xFFFFFFu, 7, 7,
                                   0x0000FFu, 0xFF0000u, 0xFFFFFFu, 0xFFFFFFu, 7, 7};
  std::vector<std::uint8_t> y(2 * 8, 0), cb(2, 0), cr(2, 0);
  ConvertToYuv420(frame, 4, 2, 6, {y.data(), cb.data(), cr.data(), 8, 1, 1});
  // Two red and two blue pixels average 255 * 2 / 4 = 127.5 in red and in blue, rounded here to
  // 128.
  const Yuv mixed = Reference(128, 0, 128);  // the block's mean colour
  EXPECT_NEAR(cb[0], mixed.cb, 1);
  EXPECT_NEAR(cr[0], mixed.cr, 1);
  EXPECT_EQ(cb[1], 128);
  EXPECT_EQ(cr[1], 128);
  EXPECT_EQ(y[0], Convert(0xFF0000u).y);
  // Row 1, column 1 at a stride of 8 is index 9, the second red pixel: luma stays per pixel while
  // chroma is averaged.
  EXPECT_EQ(y[8 + 1], Convert(0xFF0000u).y);
  EXPECT_EQ(y[2], 235);
  // The buffer was filled with zeros, so any other value here means the converter wrote into the
  // padding.
  for (int x = 4; x < 8; ++x) EXPECT_EQ(y[x], 0) << "beyond the width of row 0";
}

}  // namespace
}  // namespace tressil::host
