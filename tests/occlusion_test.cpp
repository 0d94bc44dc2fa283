// The later spheres found to cover each sphere of a list: the search through
// bands of columns and rows finds exactly those, in the same order, that the
// search one sphere at a time does.

#include "render/occlusion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tressil::raster {
namespace {

std::vector<const ListedSphere*> Found(const Occluders& o) {
  return std::vector<const ListedSphere*>(o.spheres, o.spheres + o.count);
}

TEST(OcclusionTest, BandedSearchFindsWhatOneByOneDoes) {
  std::mt19937 rng(5);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static SureBoxes oneByOne{};  // listCount 0: one sphere at a time
  for (int n = 0; n < 400; ++n) {
    const int width = pick(1, 400), height = pick(1, 300);
    const Camera camera{width / 2, height / 2, 2 * width};
    // Crowded lists, some with more later spheres meeting a reach than are kept.
    const int count = pick(1, n % 4 == 0 ? 300 : 40);
    std::vector<Sphere> spheres(static_cast<std::size_t>(count));
    std::vector<ListedSphere> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Sphere& s = spheres[i];
      s.radius = pick(0, 9) == 0 ? pick(-1, 1) : pick(2, pick(0, 5) == 0 ? 200 : 30);
      s.x = pick(-s.radius - 4, width + s.radius + 4);
      s.y = pick(-s.radius - 4, height + s.radius + 4);
      s.z = pick(0, 9) == 0 ? 3 * width : pick(-400, 2 * width);
      list[i] = {&s, pick(0, 4), 0, {}, {}, -1};
    }
    ListReaches(list.data(), count, width, height, camera);
    // Whatever an earlier frame left must not be read: the gathering sets all
    // that the search takes. Left over, every band holds every box, and every
    // box meets every reach.
    static SureBoxes boxes;
    std::memset(&boxes, 0xFF, sizeof boxes);
    for (int p = 0; p < kMaxBoxed; ++p) {
      boxes.index[p] = p % 2 == 0 ? count - 1 : 0;
      for (std::int32_t& bound : boxes.bounds[p]) bound = INT32_MIN;
    }
    GatherSureBoxes(list.data(), count, width, height, boxes);
    ASSERT_EQ(boxes.listCount, count);
    for (int k = 0; k < count; ++k) {
      Occluders fours, ones;
      FindOccluders(list.data(), count, k, boxes, fours);
      FindOccluders(list.data(), count, k, oneByOne, ones);
      ASSERT_EQ(Found(fours), Found(ones)) << "list " << n << " sphere " << k << " of " << count;
    }
  }
}

TEST(OcclusionTest, ProfileHoldsEachSureColumnsHalfHeight) {
  // Discs within the buffer, cut by its left or right edge or by both, and of
  // the largest compact radius: every sure column's h as the root gives it.
  struct Case {
    int width, x, r;
  };
  const Case cases[] = {{60, 30, 2},           {60, 30, 3},           {60, 1, 5},
                        {60, 58, 17},          {300, 150, 100},       {300, -40, 100},
                        {300, 330, 100},       {100, 50, 1000},       {5000, 2500, 1999},
                        {60000, 30000, 46340}, {60000, -20000, 46340}};
  static CoverHeights heights;
  for (const Case& c : cases) {
    const int height = 40;
    Sphere sphere{};
    sphere.x = c.x;
    sphere.y = height / 2;
    sphere.radius = c.r;
    ListedSphere listed{&sphere, 1, 0, {}, {}, -1};
    ListReaches(&listed, 1, c.width, height, Camera{c.width / 2, height / 2, 2 * c.width});
    heights.used = 0;
    ProfileCover(listed, height, heights);  // covers a first sphere: nothing worked out
    ASSERT_EQ(heights.used, 0);
    ProfileCover(listed, height, heights);
    const int columns = listed.sure.lastColumn - listed.sure.firstColumn + 1;
    ASSERT_EQ(listed.heightsAt, 0) << c.width << " " << c.x << " " << c.r;
    ASSERT_EQ(heights.used, columns);
    for (int i = 0; i < columns; ++i) {
      const int column = listed.sure.firstColumn + i;
      ASSERT_EQ(heights.heights[i], CompactHalfHeight(c.r, column - c.x))
          << "radius " << c.r << " centre " << c.x << " column " << column;
    }
  }
}

}  // namespace
}  // namespace tressil::raster
