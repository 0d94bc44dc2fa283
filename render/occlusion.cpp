#include "render/occlusion.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "render/sphere_raster.h"

namespace tressil::raster {

void ListReaches(ListedSphere* list, std::int32_t count, std::int32_t width, std::int32_t height,
                 const Camera& camera) {
  constexpr RowBox kNone{0, -1, 0, -1};
  for (std::int32_t i = 0; i < count; ++i) {
    ListedSphere& l = list[i];
    const Sphere& s = *l.sphere;
    l.rowStep = RowStepFor(s.radius, l.quality);
    l.reach = l.sure = kNone;
    l.heightsAt = -1;
    if (Culled(s, width, height, camera)) continue;
    const std::int64_t r = s.radius;
    if (r == 1) {
      if (s.x >= 0 && s.x < width && s.y >= 0 && s.y < height) l.reach = {s.x, s.x, s.y, s.y};
      continue;
    }
    // Samples and fills stay within r - 1 of the centre, shaded samples within
    // columns 2 to width - 1 and rows 2 to height - 1, fills within rows 1 to
    // height - 1.
    // In a buffer one pixel wide or high lo exceeds hi (std::clamp's fault):
    // below lo gives lo, else above hi gives hi, an empty span either way.
    const auto clip = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
      return static_cast<std::int32_t>(v < lo ? lo : hi < v ? hi : v);
    };
    const std::int32_t firstColumn = clip(s.x - r + 1, 2, width),
                       lastColumn = clip(s.x + r - 1, 1, width - 1);
    l.reach = {firstColumn, lastColumn, clip(s.y - r + 1, 1, height), clip(s.y + r - 1, 0, height - 1)};
    l.sure = {firstColumn, lastColumn, clip(s.y - r + 1, 2, height), clip(s.y + r - 1, 1, height - 1)};
  }
}

void GatherSureBoxes(const ListedSphere* list, std::int32_t count, std::int32_t width, std::int32_t height,
                     SureBoxes& boxes) {
  boxes.listCount = boxes.count = 0;
  if (count > kMaxBoxed) return;
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // A reach's first bounds are at most width and height, its last ones at
    // least 1 and 0, its first column at least 2 and its first row at least 1:
    // a box beyond those meets none (the empty boxes of culled spheres and of
    // those wholly left, right or below of the buffer).
    const RowBox& sure = list[i].sure;
    if (sure.lastColumn >= 2 && sure.firstColumn <= width - 1 && sure.lastRow >= 1 &&
        sure.firstRow <= height - 1) {
      boxes.index[n] = i;
      // The bounds of a kept box lie from 0 to width or height: each negates.
      boxes.bounds[n][0] = sure.firstColumn;
      boxes.bounds[n][1] = -sure.lastColumn;
      boxes.bounds[n][2] = sure.firstRow;
      boxes.bounds[n][3] = -sure.lastRow;
      ++n;
    }
    boxes.firstLater[i] = n;
  }
  // Every bound of a kept box and of a reach lies from 0 to width (columns) or
  // height (rows), so in one of the bands.
  const auto shiftFor = [](std::int32_t limit) {
    std::int32_t shift = 0;
    while ((limit >> shift) >= kBoxBands) ++shift;
    return shift;
  };
  boxes.columnShift = shiftFor(width);
  boxes.rowShift = shiftFor(height);
  for (std::int32_t w = 0; w < (n + 63) / 64; ++w) {
    for (std::int32_t b = 0; b < kBoxBands; ++b) boxes.columnBands[w][b] = boxes.rowBands[w][b] = 0;
  }
  // A box whose bounds cross (first beyond last) still meets, by the bounds'
  // comparison, a reach that spans both; it is put in the bands between them.
  const auto mark = [](std::uint64_t* bands, std::int32_t a, std::int32_t b, std::int32_t shift,
                       std::uint64_t bit) {
    const std::int32_t last = std::max(a, b) >> shift;
    for (std::int32_t band = std::min(a, b) >> shift; band <= last; ++band) bands[band] |= bit;
  };
  for (std::int32_t p = 0; p < n; ++p) {
    const std::uint64_t bit = std::uint64_t{1} << (p % 64);
    const std::int32_t* const b = boxes.bounds[p];
    mark(boxes.columnBands[p / 64], b[0], -b[1], boxes.columnShift, bit);
    mark(boxes.rowBands[p / 64], b[2], -b[3], boxes.rowShift, bit);
  }
  boxes.count = n;
  boxes.listCount = count;
}

namespace {

// Boxes meet unless one ends before the other begins, on either axis.
bool Meets(const RowBox& reach, std::int32_t firstColumn, std::int32_t lastColumn, std::int32_t firstRow,
           std::int32_t lastRow) {
  return firstColumn <= reach.lastColumn && reach.firstColumn <= lastColumn && firstRow <= reach.lastRow &&
         reach.firstRow <= lastRow;
}

// The searches proper, kept out of line so that the spheres that need none
// (culled, or of one pixel: over half the scene's list) return at once.
[[gnu::noinline]] void SearchOneByOne(const ListedSphere* list, std::int32_t count, std::int32_t k,
                                      Occluders& occluders) {
  const RowBox& reach = list[k].reach;
  for (std::int32_t m = count - 1; m > k && occluders.count < kMaxOccluders; --m) {
    const RowBox& sure = list[m].sure;
    if (Meets(reach, sure.firstColumn, sure.lastColumn, sure.firstRow, sure.lastRow)) {
      occluders.spheres[occluders.count++] = &list[m];
    }
  }
}

// Only boxes in a band the reach spans can meet it; each is tested, four bounds
// at once, the last ones first. The boxes lie in the list's order, so those of
// places after k are the last ones, from firstLater[k] on.
[[gnu::noinline]] void SearchBands(const ListedSphere* list, std::int32_t k, const SureBoxes& boxes,
                                   Occluders& occluders) {
  const RowBox& reach = list[k].reach;
  const std::int32_t later = boxes.firstLater[k];
  const std::int32_t columnFirst = std::min(reach.firstColumn, reach.lastColumn) >> boxes.columnShift,
                     columnLast = std::max(reach.firstColumn, reach.lastColumn) >> boxes.columnShift;
  const std::int32_t rowFirst = std::min(reach.firstRow, reach.lastRow) >> boxes.rowShift,
                     rowLast = std::max(reach.firstRow, reach.lastRow) >> boxes.rowShift;
  const __m128i key = _mm_setr_epi32(reach.lastColumn, -reach.firstColumn, reach.lastRow, -reach.firstRow);
  const std::int32_t laterWord = later / 64;
  const std::uint64_t laterBits = ~std::uint64_t{0} << (later % 64);
  for (std::int32_t w = (boxes.count - 1) / 64; w >= laterWord; --w) {
    std::uint64_t columns = 0, rows = 0;
    for (std::int32_t b = columnFirst; b <= columnLast; ++b) columns |= boxes.columnBands[w][b];
    for (std::int32_t b = rowFirst; b <= rowLast; ++b) rows |= boxes.rowBands[w][b];
    std::uint64_t met = columns & rows;
    if (w == laterWord) met &= laterBits;
    while (met != 0) {
      const std::int32_t bit = 63 - __builtin_clzll(met);
      met &= ~(std::uint64_t{1} << bit);
      const std::int32_t p = w * 64 + bit;
      const __m128i bounds = _mm_load_si128(reinterpret_cast<const __m128i*>(boxes.bounds[p]));
      if (_mm_movemask_epi8(_mm_cmpgt_epi32(bounds, key)) == 0) {
        occluders.spheres[occluders.count++] = &list[boxes.index[p]];
        if (occluders.count == kMaxOccluders) return;
      }
    }
  }
}

}  // namespace

void FindOccluders(const ListedSphere* list, std::int32_t count, std::int32_t k, const SureBoxes& boxes,
                   Occluders& occluders) {
  const ListedSphere& l = list[k];
  occluders.count = 0;
  if (l.reach.firstColumn > l.reach.lastColumn || l.sphere->radius <= 1) return;
  // The last spheres first: the orbiters, drawn after the strands, cover most.
  if (boxes.listCount != count) {
    SearchOneByOne(list, count, k, occluders);
  } else if (boxes.firstLater[k] < boxes.count) {
    SearchBands(list, k, boxes, occluders);
  }
}

void ProfileCover(ListedSphere& m, std::int32_t height, CoverHeights& heights) {
  // A sphere that covers one other only works out the columns that one needs;
  // from its second, the whole profile pays.
  if (m.heightsAt == -1) {
    m.heightsAt = -2;
    return;
  }
  if (m.heightsAt != -2) return;
  m.heightsAt = -3;  // tried
  const Sphere& o = *m.sphere;
  const std::int32_t columns = m.sure.lastColumn - m.sure.firstColumn + 1;
  if (!Compact(o) || height > kCompactReach || columns < 1 || columns > kCoverHeightCapacity - heights.used) {
    return;
  }
  // Outward from the centre column h = floor(sqrt(r^2 - dx^2)) only falls, and
  // columns dx and -dx share it: for each distance d, h is the last one lowered
  // until its square fits, the same integer as the root's floor (the root of an
  // integer below 2^31 is correctly rounded, and never rounds up to the next
  // integer). Sure columns lie within r - 1 of the centre.
  std::int32_t* const out = heights.heights + heights.used;
  const std::int32_t r = o.radius, dxFirst = m.sure.firstColumn - o.x, dxLast = dxFirst + columns - 1;
  const std::int32_t dFirst = dxFirst > 0 ? dxFirst : dxLast < 0 ? -dxLast : 0;
  std::int32_t h = CompactHalfHeight(r, dFirst);
  const auto lower = [r, &h](std::int32_t d) {
    const std::int32_t left = r * r - d * d;
    while (h * h > left) --h;
    return h;
  };
  // Where the columns both sides of the centre are sure columns, then where
  // only the right or only the left one is.
  std::int32_t d = dFirst;
  for (; d <= std::min(dxLast, -dxFirst); ++d) out[d - dxFirst] = out[-d - dxFirst] = lower(d);
  for (; d <= dxLast; ++d) out[d - dxFirst] = lower(d);
  for (; d <= -dxFirst; ++d) out[-d - dxFirst] = lower(d);
  m.heightsAt = heights.used;
  heights.used += columns;
}

std::int32_t MakeCovers(const Occluders& occluders, std::int32_t height, const CoverHeights* heights,
                        Cover* covers) {
  for (std::int32_t k = 0; k < occluders.count; ++k) {
    const ListedSphere& m = *occluders.spheres[k];
    const Sphere& o = *m.sphere;
    Cover& cover = covers[k];
    cover.firstColumn = m.sure.firstColumn;
    cover.lastColumn = m.sure.lastColumn;
    cover.x = o.x;
    cover.y = o.y;
    cover.r = o.radius;
    cover.topLast = std::min(o.y, height - m.rowStep);
    cover.bottomFirst = std::max(o.y, m.rowStep + 1);
    cover.compact = Compact(o) && height <= kCompactReach;
    cover.heights =
        cover.compact && heights != nullptr && m.heightsAt >= 0 ? heights->heights + m.heightsAt : nullptr;
  }
  return occluders.count;
}

}  // namespace tressil::raster
