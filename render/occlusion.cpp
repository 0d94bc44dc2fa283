#include "render/occlusion.h"

#include <emmintrin.h>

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
    const auto clip = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
      return static_cast<std::int32_t>(std::clamp(v, lo, hi));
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
    if (sure.lastColumn < 2 || sure.firstColumn > width - 1 || sure.lastRow < 1 ||
        sure.firstRow > height - 1) {
      continue;
    }
    boxes.index[n] = i;
    boxes.firstColumn[n] = sure.firstColumn;
    boxes.lastColumn[n] = sure.lastColumn;
    boxes.firstRow[n] = sure.firstRow;
    boxes.lastRow[n] = sure.lastRow;
    ++n;
  }
  // Empty boxes: each first bound beyond every last bound of a reach.
  for (std::int32_t i = n; i % 4 != 0; ++i) {
    boxes.index[i] = -1;
    boxes.firstColumn[i] = boxes.firstRow[i] = INT32_MAX;
    boxes.lastColumn[i] = boxes.lastRow[i] = INT32_MIN;
  }
  boxes.count = n;
  boxes.listCount = count;
}

void FindOccluders(const ListedSphere* list, std::int32_t count, std::int32_t k, const SureBoxes& boxes,
                   Occluders& occluders) {
  const ListedSphere& l = list[k];
  occluders.count = 0;
  if (l.reach.firstColumn > l.reach.lastColumn || l.sphere->radius <= 1) return;
  // Boxes meet unless one ends before the other begins, on either axis. The
  // last spheres first: the orbiters, drawn after the strands, cover most.
  if (boxes.listCount != count) {
    const RowBox& reach = l.reach;
    for (std::int32_t m = count - 1; m > k && occluders.count < kMaxOccluders; --m) {
      const RowBox& sure = list[m].sure;
      if (sure.firstColumn <= reach.lastColumn && reach.firstColumn <= sure.lastColumn &&
          sure.firstRow <= reach.lastRow && reach.firstRow <= sure.lastRow) {
        occluders.spheres[occluders.count++] = &list[m];
      }
    }
    return;
  }
  const __m128i firstColumn = _mm_set1_epi32(l.reach.firstColumn),
                lastColumn = _mm_set1_epi32(l.reach.lastColumn);
  const __m128i firstRow = _mm_set1_epi32(l.reach.firstRow), lastRow = _mm_set1_epi32(l.reach.lastRow);
  const __m128i place = _mm_set1_epi32(k);
  const auto load = [](const std::int32_t* bounds, std::int32_t at) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bounds + at));
  };
  // The boxes lie in the list's order: from the last block down to the one
  // that holds the first box of a place after k.
  for (std::int32_t block = (boxes.count - 1) & ~3; block >= 0; block -= 4) {
    const __m128i apart =
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(load(boxes.firstColumn, block), lastColumn),
                                  _mm_cmpgt_epi32(firstColumn, load(boxes.lastColumn, block))),
                     _mm_or_si128(_mm_cmpgt_epi32(load(boxes.firstRow, block), lastRow),
                                  _mm_cmpgt_epi32(firstRow, load(boxes.lastRow, block))));
    const __m128i met = _mm_andnot_si128(apart, _mm_cmpgt_epi32(load(boxes.index, block), place));
    for (std::uint32_t lanes = static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(met)));
         lanes != 0;) {
      const std::int32_t lane = 31 - __builtin_clz(lanes);
      occluders.spheres[occluders.count++] = &list[boxes.index[block + lane]];
      if (occluders.count == kMaxOccluders) return;
      lanes &= ~(1u << lane);
    }
    if (boxes.index[block] <= k) return;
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
  std::int32_t* const out = heights.heights + heights.used;
  for (std::int32_t i = 0; i < columns; ++i)
    out[i] = CompactHalfHeight(o.radius, m.sure.firstColumn + i - o.x);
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
