#include "render/occlusion.h"

#include <emmintrin.h>

#include <functional>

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

void OrderByColumn(const ListedSphere* list, std::int32_t count, ColumnOrder& order) {
  order.count = 0;
  order.maxSpan = 0;
  if (count > kMaxSwept) return;
  for (std::int32_t i = 0; i < count; ++i) {
    order.index[i] = static_cast<std::int16_t>(i);
    order.maxSpan = std::max(order.maxSpan, list[i].sure.lastColumn - list[i].sure.firstColumn);
  }
  std::sort(order.index, order.index + count, [list](std::int16_t a, std::int16_t b) {
    return list[a].sure.firstColumn < list[b].sure.firstColumn;
  });
  for (std::int32_t i = 0; i < count; ++i) order.firstColumn[i] = list[order.index[i]].sure.firstColumn;
  order.count = count;
}

void FindOccluders(const ListedSphere* list, std::int32_t count, std::int32_t k, const ColumnOrder& order,
                   Occluders& occluders) {
  static_assert(sizeof(RowBox) == 4 * sizeof(std::int32_t), "a box is four 32-bit bounds");
  const ListedSphere& l = list[k];
  occluders.count = 0;
  if (l.reach.firstColumn > l.reach.lastColumn || l.sphere->radius <= 1) return;
  // Boxes meet unless one ends before the other begins, either way: with the
  // reach's bounds paired as (last, first) per axis, the sure box's first
  // bounds must not lie beyond the reach's last ones, and the reach's first
  // bounds not beyond the sure box's last ones.
  const __m128i reach =
      _mm_set_epi32(l.reach.firstRow, l.reach.lastRow, l.reach.firstColumn, l.reach.lastColumn);
  const __m128i firsts = _mm_set_epi32(0, -1, 0, -1);
  const auto meets = [&](std::int32_t m) {
    const __m128i sure = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&list[m].sure));
    const __m128i apart = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(sure, reach), firsts),
                                       _mm_andnot_si128(firsts, _mm_cmpgt_epi32(reach, sure)));
    return _mm_movemask_epi8(apart) == 0;
  };
  if (order.count != count) {
    // The last spheres first: the orbiters, drawn after the strands, cover most.
    for (std::int32_t m = count - 1; m > k && occluders.count < kMaxOccluders; --m) {
      if (meets(m)) occluders.spheres[occluders.count++] = &list[m];
    }
    return;
  }
  // Only boxes whose first column lies from the reach's first column less the
  // widest span to its last column can meet it; of those that do, the last
  // spheres are kept, as above.
  const std::int32_t* const firstColumns = order.firstColumn;
  const std::int32_t from = static_cast<std::int32_t>(
      std::lower_bound(firstColumns, firstColumns + count, l.reach.firstColumn - order.maxSpan) -
      firstColumns);
  std::int16_t met[kMaxSwept];
  std::int32_t metCount = 0;
  for (std::int32_t i = from; i < count && firstColumns[i] <= l.reach.lastColumn; ++i) {
    const std::int32_t m = order.index[i];
    if (m > k && meets(m)) met[metCount++] = static_cast<std::int16_t>(m);
  }
  std::sort(met, met + metCount, std::greater<std::int16_t>());
  occluders.count = std::min(metCount, kMaxOccluders);
  for (std::int32_t i = 0; i < occluders.count; ++i) occluders.spheres[i] = &list[met[i]];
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
