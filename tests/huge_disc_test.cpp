// Discs too large for 32-bit squares: above a radius of 46340 the rasteriser
// takes its rows, steps and squares in 64 bits. Checked against the
// straightforward disc written with 64-bit squares, since the reference
// renderer's 32-bit squares overflow there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/listed_sphere.h"
#include "core/records.h"
#include "math/degree_trig.h"
#include "reference/reference_render.h"
#include "render/lighting.h"
#include "render/processor_probe.h"
#include "render/sphere_raster.h"

namespace tressil {
namespace {

// The reference rasteriser's disc, step for step, with 64-bit squares and rows.
void DrawWideDisc(std::uint32_t* pixels, const Sphere& sphere, std::int32_t width, std::int32_t height,
                  std::int32_t pitch, const Camera& camera, const Light& light) {
  const std::int64_t x = sphere.x, y = sphere.y, z = sphere.z, r = sphere.radius;
  if (camera.eyeDistance < z || r < 2 || x < -r || x > width + r || y < -r || y > height + r) return;
  const std::int64_t rowStep = 4;
  const auto shade = [&](PackedColor base, std::int32_t c, std::int32_t row, std::int32_t depth) {
    const PackedColor s =
        reference::ShadeDiffuse(base, c, row, depth, light.attenuation, light.x, light.y, light.z,
                                sphere.diffuse, sphere.x, sphere.y, sphere.z, light.ambient);
    return reference::ShadeMirrorSpecular(s, c, row, depth, light.specularColor, light.x, light.y, light.z,
                                          sphere.mirrorGain, sphere.shininess, sphere.x, sphere.y, sphere.z,
                                          camera.centerX, camera.centerY, camera.eyeDistance);
  };
  const auto at = [&](std::int64_t c, std::int64_t row) -> std::uint32_t& { return pixels[c + pitch * row]; };
  PackedColor prevTop = 0, prevBottom = 0;
  // Only columns 2 to width - 1 and steps with a row in the buffer do anything;
  // the others are passed over without changing prevTop or prevBottom.
  for (std::int64_t dx = std::max(1 - r, 2 - x); dx <= std::min(r - 1, width - 1 - x); ++dx) {
    const std::int64_t c = x + dx;
    const PackedColor base = sphere.edgeColor != 0
                                 ? reference::BlendColor(sphere.color, sphere.edgeColor, sphere.radius,
                                                         static_cast<std::int32_t>(dx < 0 ? -dx : dx))
                                 : sphere.color;
    std::int64_t dy0 =
        -std::min<std::int64_t>(r - 1, static_cast<std::int64_t>(std::sqrt(double(r * r - dx * dx))));
    while (dx * dx + dy0 * dy0 > r * r) ++dy0;
    // The top row is inside for dy in 2 - y to height - 1 - y, the bottom row for
    // y - height + 1 to y - 2: the steps of those two ranges, in order.
    std::int64_t ranges[2][2] = {{2 - y, height - 1 - y}, {y - (height - 1), y - 2}};
    if (ranges[1][0] < ranges[0][0]) std::swap(ranges[0], ranges[1]);
    std::int64_t dy = dy0;
    for (const auto& range : ranges) {
      if (dy < range[0]) dy += (range[0] - dy + rowStep - 1) / rowStep * rowStep;
      for (; dy < rowStep && dy <= range[1]; dy += rowStep) {
        const double lift = std::sqrt(static_cast<double>(r * r - dx * dx - dy * dy));
        const std::int64_t t = y + dy, b = y - dy;
        if (t > 1 && t < height) {
          const PackedColor s = shade(base, static_cast<std::int32_t>(c), static_cast<std::int32_t>(t),
                                      static_cast<std::int32_t>(z + lift));
          at(c, t) = s;
          for (std::int64_t k = 1; dy != dy0 && k < rowStep; ++k) {
            if (t - k > 0)
              at(c, t - k) = reference::BlendColor(s, prevTop, static_cast<std::int32_t>(rowStep),
                                                   static_cast<std::int32_t>(k));
          }
          prevTop = s;
        }
        if (b > 1 && b < height) {
          const PackedColor s = shade(base, static_cast<std::int32_t>(c), static_cast<std::int32_t>(b),
                                      static_cast<std::int32_t>(z + lift));
          at(c, b) = s;
          for (std::int64_t k = 1; dy != dy0 && k < rowStep; ++k) {
            if (b + k < height)
              at(c, b + k) = reference::BlendColor(s, prevBottom, static_cast<std::int32_t>(rowStep),
                                                   static_cast<std::int32_t>(k));
          }
          prevBottom = s;
        }
      }
    }
  }
}

class HugeDiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildSineTable(sines);
    BuildSpecularTable(specularTable, sines, 0.3);
  }
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // The mirror-lit disc s, with its colours picked, drawn alone and then
  // under a smaller sphere drawn after it, against the straightforward disc in
  // a width x height buffer, so that both the plain and the listed path draw it.
  void ExpectDrawnAsStraightforward(Sphere s, int width, int height, int pitch, const Camera& camera) {
    const Light light{20, 10, 90, 0xFFFFFFFFu, 0, 80};
    s.useMirrorSpecular = 1;
    s.diffuse = 0.8;
    s.mirrorGain = 1.0;
    s.shininess = 5;
    s.color = static_cast<PackedColor>(rng());
    s.edgeColor = Pick(0, 1) ? static_cast<PackedColor>(rng()) : 0;
    const std::string where = std::to_string(width) + "x" + std::to_string(height) + ", radius " +
                              std::to_string(s.radius) + " at " + std::to_string(s.x) + "," +
                              std::to_string(s.y);
    std::vector<std::uint32_t> fast(static_cast<std::size_t>(pitch) * height, 0x12345678u), slow = fast;
    const PixelBuffer fastFrame{fast.data(), width, height, pitch};
    DrawSphere(fastFrame, s, camera, light, specularTable, 4, ShadingLanes());
    DrawWideDisc(slow.data(), s, width, height, pitch, camera, light);
    ASSERT_EQ(fast, slow) << where;

    Sphere over = s;
    over.radius = Pick(5, 30);
    over.x = Pick(0, width);
    over.y = Pick(0, height);
    over.edgeColor = 0;
    std::vector<ListedSphere> list = {{&s, 4, 0, {}, {}, -1}, {&over, 4, 0, {}, {}, -1}};
    DrawSpheres(fastFrame, list.data(), 2, camera, light, specularTable, ShadingLanes());
    DrawWideDisc(slow.data(), s, width, height, pitch, camera, light);
    reference::DrawSphere({slow.data(), width, height, pitch}, over, camera, light, specularTable, 4);
    ASSERT_EQ(fast, slow) << "listed, " << where;
  }

  SineTable sines{};
  SpecularTable specularTable{};
  std::mt19937 rng{4};
};

// Windows onto the rim, the middle and the far edge of discs of radius 46341
// and more, so that both paths take the wide arithmetic.
TEST_F(HugeDiscTest, WideSquaresMatchTheStraightforwardDisc) {
  constexpr int kWidth = 48, kHeight = 40, kPitch = 51;
  const Camera camera{kWidth / 2, kHeight / 2, 2 * kWidth};
  for (int n = 0; n < 60; ++n) {
    Sphere s{};
    s.radius = Pick(0, 2) == 0 ? 46341 : Pick(46341, 3000000);
    const int r = s.radius;
    // The centre far to one side, so that the window sees the rim, or above or
    // below, or with the window well inside the disc.
    switch (Pick(0, 3)) {
      case 0:
        s.x = -r + Pick(2, 40);
        s.y = Pick(-20, 60);
        break;
      case 1:
        s.x = kWidth + r - Pick(2, 40);
        s.y = Pick(-20, 60);
        break;
      case 2:
        s.x = Pick(-20, 60);
        s.y = -r + Pick(2, 40);
        break;
      default:
        s.x = Pick(-20, 60);
        s.y = kHeight + r - Pick(2, 40);
        break;
    }
    s.z = Pick(-400, 0);
    ExpectDrawnAsStraightforward(s, kWidth, kHeight, kPitch, camera);
    if (HasFatalFailure()) return;
  }
}

// Buffers a few rows tall against discs whose centre lies above or below them,
// at about the distance where only the middle columns still reach the rows
// that get samples (2 to height - 1), with 32- and 64-bit squares: every
// column that holds a step inside must be drawn.
TEST_F(HugeDiscTest, ShortBuffersSeeOnlyTheColumnsThatReachThem) {
  constexpr int kWidth = 64, kPitch = 70;
  rng.seed(11);
  for (const int height : {1, 2, 3, 4, 5, 9}) {
    const Camera camera{kWidth / 2, height / 2, 2 * kWidth};
    for (int n = 0; n < 120; ++n) {
      Sphere s{};
      s.radius = n % 2 == 0 ? Pick(30, 3000) : Pick(46341, 3000000);
      const int r = s.radius;
      // The gap between the centre row and the nearest row with samples: from
      // well inside the reach to just past the last row the disc has, or less
      // than a step with the disc's rim in view, where the top pass's last
      // steps reach past the centre row.
      const int kind = n % 3;
      const int gap = kind == 0 ? Pick(0, r) : kind == 1 ? r - Pick(-2, 40) : Pick(0, 5);
      s.x = kind < 2     ? Pick(-r / 2, kWidth + r / 2)
            : Pick(0, 1) ? -r + Pick(2, 60)
                         : kWidth + r - Pick(2, 60);
      s.y = n % 4 < 2 ? 2 - gap : height - 1 + gap;
      s.z = Pick(-400, 0);
      ExpectDrawnAsStraightforward(s, kWidth, height, kPitch, camera);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tressil
