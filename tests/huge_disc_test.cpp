// Discs too large for 32-bit squares: above a radius of 46340 the rasteriser
// takes its rows, steps and squares in 64 bits. Checked against the
// straightforward disc written with 64-bit squares, since the reference
// renderer's 32-bit squares overflow there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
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

// Windows onto the rim, the middle and the far edge of discs of radius 46341
// and more, alone and overwritten by another, so that both the plain and the
// listed path take the wide arithmetic.
TEST(HugeDiscTest, WideSquaresMatchTheStraightforwardDisc) {
  SineTable sines{};
  SpecularTable specularTable{};
  BuildSineTable(sines);
  BuildSpecularTable(specularTable, sines, 0.3);
  std::mt19937 rng(4);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  constexpr int kWidth = 48, kHeight = 40, kPitch = 51;
  const Camera camera{kWidth / 2, kHeight / 2, 2 * kWidth};
  const Light light{20, 10, 90, 0xFFFFFFFFu, 0, 80};
  for (int n = 0; n < 60; ++n) {
    Sphere s{};
    s.radius = pick(0, 2) == 0 ? 46341 : pick(46341, 3000000);
    const int r = s.radius;
    // The centre far to one side, so that the window sees the rim, or above or
    // below, or with the window well inside the disc.
    switch (pick(0, 3)) {
      case 0:
        s.x = -r + pick(2, 40);
        s.y = pick(-20, 60);
        break;
      case 1:
        s.x = kWidth + r - pick(2, 40);
        s.y = pick(-20, 60);
        break;
      case 2:
        s.x = pick(-20, 60);
        s.y = -r + pick(2, 40);
        break;
      default:
        s.x = pick(-20, 60);
        s.y = kHeight + r - pick(2, 40);
        break;
    }
    s.z = pick(-400, 0);
    s.useMirrorSpecular = 1;
    s.diffuse = 0.8;
    s.mirrorGain = 1.0;
    s.shininess = 5;
    s.color = static_cast<PackedColor>(rng());
    s.edgeColor = pick(0, 1) ? static_cast<PackedColor>(rng()) : 0;
    std::vector<std::uint32_t> fast(static_cast<std::size_t>(kPitch) * kHeight, 0x12345678u), slow = fast;
    const PixelBuffer fastFrame{fast.data(), kWidth, kHeight, kPitch};
    DrawSphere(fastFrame, s, camera, light, specularTable, 4, ShadingLanes());
    DrawWideDisc(slow.data(), s, kWidth, kHeight, kPitch, camera, light);
    ASSERT_EQ(fast, slow) << "radius " << r << " at " << s.x << "," << s.y;

    // The same disc under a smaller one drawn after it.
    Sphere over = s;
    over.radius = pick(5, 30);
    over.x = pick(0, kWidth);
    over.y = pick(0, kHeight);
    over.edgeColor = 0;
    std::vector<ListedSphere> list = {{&s, 4, 0, {}, {}, -1}, {&over, 4, 0, {}, {}, -1}};
    DrawSpheres(fastFrame, list.data(), 2, camera, light, specularTable, ShadingLanes());
    DrawWideDisc(slow.data(), s, kWidth, kHeight, kPitch, camera, light);
    reference::DrawSphere({slow.data(), kWidth, kHeight, kPitch}, over, camera, light, specularTable, 4);
    ASSERT_EQ(fast, slow) << "listed, radius " << r << " at " << s.x << "," << s.y;
  }
}

// Buffers a few rows tall against discs whose centre lies above or below them,
// at about the distance where only the middle columns still reach the rows
// that get samples (2 to height - 1), with 32- and 64-bit squares, alone and
// overwritten by another: every column that holds a step inside must be drawn.
TEST(HugeDiscTest, ShortBuffersSeeOnlyTheColumnsThatReachThem) {
  SineTable sines{};
  SpecularTable specularTable{};
  BuildSineTable(sines);
  BuildSpecularTable(specularTable, sines, 0.3);
  std::mt19937 rng(11);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  constexpr int kWidth = 64, kPitch = 70;
  const Light light{20, 10, 90, 0xFFFFFFFFu, 0, 80};
  for (const int height : {1, 2, 3, 4, 5, 9}) {
    const Camera camera{kWidth / 2, height / 2, 2 * kWidth};
    for (int n = 0; n < 120; ++n) {
      Sphere s{};
      s.radius = n % 2 == 0 ? pick(30, 3000) : pick(46341, 3000000);
      const int r = s.radius;
      // The gap between the centre row and the nearest row with samples: from
      // well inside the reach to just past the last row the disc has, or less
      // than a step with the disc's rim in view, where the top pass's last
      // steps reach past the centre row.
      const int kind = n % 3;
      const int gap = kind == 0 ? pick(0, r) : kind == 1 ? r - pick(-2, 40) : pick(0, 5);
      s.x = kind < 2     ? pick(-r / 2, kWidth + r / 2)
            : pick(0, 1) ? -r + pick(2, 60)
                         : kWidth + r - pick(2, 60);
      s.y = n % 4 < 2 ? 2 - gap : height - 1 + gap;
      s.z = pick(-400, 0);
      s.useMirrorSpecular = 1;
      s.diffuse = 0.8;
      s.mirrorGain = 1.0;
      s.shininess = 5;
      s.color = static_cast<PackedColor>(rng());
      s.edgeColor = pick(0, 1) ? static_cast<PackedColor>(rng()) : 0;
      std::vector<std::uint32_t> fast(static_cast<std::size_t>(kPitch) * height, 0x12345678u), slow = fast;
      const PixelBuffer fastFrame{fast.data(), kWidth, height, kPitch};
      DrawSphere(fastFrame, s, camera, light, specularTable, 4, ShadingLanes());
      DrawWideDisc(slow.data(), s, kWidth, height, kPitch, camera, light);
      ASSERT_EQ(fast, slow) << "height " << height << ", radius " << r << " at " << s.x << "," << s.y;

      Sphere over = s;
      over.radius = pick(5, 30);
      over.x = pick(0, kWidth);
      over.y = pick(0, height);
      over.edgeColor = 0;
      std::vector<ListedSphere> list = {{&s, 4, 0, {}, {}, -1}, {&over, 4, 0, {}, {}, -1}};
      DrawSpheres(fastFrame, list.data(), 2, camera, light, specularTable, ShadingLanes());
      DrawWideDisc(slow.data(), s, kWidth, height, kPitch, camera, light);
      reference::DrawSphere({slow.data(), kWidth, height, kPitch}, over, camera, light, specularTable, 4);
      ASSERT_EQ(fast, slow) << "listed, height " << height << ", radius " << r << " at " << s.x << "," << s.y;
    }
  }
}

}  // namespace
}  // namespace tressil
