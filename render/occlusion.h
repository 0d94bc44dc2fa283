#pragma once
// Which later spheres of a drawing list overwrite what an earlier one would
// write, and the rows of each column they are sure to overwrite.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/listed_sphere.h"
#include "core/records.h"
#include "render/raster_steps.h"

namespace tressil::raster {

// Spheres whose rows, columns and squares all fit 32-bit arithmetic: radius up
// to 46340, centre and buffer within 2^30. Every scene sphere is one; others
// take 64-bit arithmetic.
inline constexpr std::int32_t kCompactRadius = 46340;
inline constexpr std::int32_t kCompactReach = 1 << 30;
inline bool Compact(const Sphere& s) {
  return s.radius <= kCompactRadius && s.x >= -kCompactReach && s.x <= kCompactReach &&
         s.y >= -kCompactReach && s.y <= kCompactReach;
}

// Later spheres that may overwrite what one sphere writes.
inline constexpr std::int32_t kMaxOccluders = 24;
// Spans of rows kept for one column; further spans are let go, which only
// leaves more samples shaded.
inline constexpr std::int32_t kMaxCoveredSpans = 12;
struct Occluders {
  const ListedSphere* spheres[kMaxOccluders];
  std::int32_t count;
};

// What a later sphere's sure rows in a column need, worked out once per
// sphere it may cover; see SureRows.
struct Cover {
  std::int32_t firstColumn, lastColumn;  // its sure columns
  std::int32_t x, y, r;
  std::int32_t topLast, bottomFirst;  // min(y, height - rowStep), max(y, rowStep + 1)
  bool compact;
  // Where compact, the half heights of its sure columns, h of firstColumn
  // first, when worked out for the frame; else null.
  const std::int32_t* heights;
};

// Rows of one column, both ends included; always within the buffer.
struct RowSpan {
  std::int32_t first, last;
};

// Spheres behind the eye, without area, or wholly off the buffer draw nothing;
// the bounds are compared in 64 bits so that no sum overflows.
inline bool Culled(const Sphere& s, std::int32_t width, std::int32_t height, const Camera& camera) {
  const std::int64_t r = s.radius;
  return camera.eyeDistance < s.z || r < 1 || s.x < -r || s.x > width + r || s.y < -r || s.y > height + r;
}

// The half height of a compact cover's sure rows in column c at dx from its
// centre: h = min(r - 1, floor(sqrt(r^2 - dx^2))).
inline std::int32_t CompactHalfHeight(std::int32_t r, std::int32_t dx) {
  return std::min(r - 1, static_cast<std::int32_t>(SquareRoot(static_cast<double>(r * r - dx * dx))));
}

// The sure spans of one cover in a column where its half height is h.
template <typename Int>
inline std::int32_t CoverSpans(const Cover& m, Int h, std::int32_t height, RowSpan* out) {
  // A span that is not empty lies within rows 2 to height - 1, so fits 32 bits.
  const Int topFirst = std::max<Int>(Int{m.y} - h, 2);
  const Int bottomLast = std::min<Int>(Int{m.y} + h, Int{height} - 1);
  const bool top = topFirst <= m.topLast, bottom = m.bottomFirst <= bottomLast;
  // The halves meet about the centre row unless the buffer's edge parts them.
  if (top && bottom && m.bottomFirst <= m.topLast + 1) {
    out[0] = {static_cast<std::int32_t>(topFirst), static_cast<std::int32_t>(bottomLast)};
    return 1;
  }
  std::int32_t n = 0;
  if (top) out[n++] = {static_cast<std::int32_t>(topFirst), m.topLast};
  if (bottom) out[n++] = {m.bottomFirst, static_cast<std::int32_t>(bottomLast)};
  return n;
}

// Rows of column c that a later sphere is sure to overwrite: up to two spans,
// each within rows 2 to height - 1. In a column at dx from the centre the first
// step lies h = min(r - 1, floor(sqrt(r^2 - dx^2))) rows above the centre row y
// and the steps run rowStep apart to at least the centre row. Every row from
// max(y - h, 2) to the last top step inside the buffer is a top sample or lies
// between two of them and is filled; the last such step lies at y or beyond, or,
// when steps leave the buffer, within rowStep rows of its end, so the top pass
// writes max(y - h, 2) to min(y, height - rowStep). The bottom pass writes
// max(y, rowStep + 1) to min(y + h, height - 1) alike.
inline std::int32_t SureRows(const Cover& m, std::int32_t c, std::int32_t height, RowSpan* out) {
  if (c < m.firstColumn || c > m.lastColumn) return 0;
  if (m.compact) {
    const std::int32_t h =
        m.heights != nullptr ? m.heights[c - m.firstColumn] : CompactHalfHeight(m.r, c - m.x);
    return CoverSpans<std::int32_t>(m, h, height, out);
  }
  const std::int64_t dx = std::int64_t{c} - m.x, r = m.r;
  const std::int64_t h = std::min<std::int64_t>(
      r - 1, static_cast<std::int64_t>(SquareRoot(static_cast<double>(r * r - dx * dx))));
  return CoverSpans<std::int64_t>(m, h, height, out);
}

// Whether one later sphere overwrites rows first to last in every column from
// c0 to c1. Its sure rows in a column grow with the half height h, and h, the
// floor of a root that is concave in the column, is at its least at one end of
// the columns: the two ends settle all the columns between.
inline bool HidesColumns(const Cover& m, std::int32_t c0, std::int32_t c1, std::int64_t first,
                         std::int64_t last, std::int32_t height) {
  for (const std::int32_t c : {c0, c1}) {
    RowSpan spans[2];
    const std::int32_t n = SureRows(m, c, height, spans);
    if (n != 1 || spans[0].first > first || last > spans[0].last) return false;
  }
  return true;
}

// Spans of rows of column c that later spheres overwrite, one or two for each
// sphere; they may overlap.
inline std::int32_t CoveredRows(const Cover* covers, std::int32_t coverCount, std::int32_t c,
                                std::int32_t height, RowSpan* out) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < coverCount && n < kMaxCoveredSpans - 1; ++i) {
    n += SureRows(covers[i], c, height, out + n);
  }
  return n;
}

// Sets the row step, reach and sure box of every sphere of the list.
void ListReaches(ListedSphere* list, std::int32_t count, std::int32_t width, std::int32_t height,
                 const Camera& camera);

// The sure boxes of a list that can meet a reach in a buffer of its size, with
// their places in the list, and the boxes of each band of columns and of rows
// as sets, one bit per box; a list longer than kMaxBoxed is searched one
// sphere at a time.
inline constexpr std::int32_t kMaxBoxed = 1024;
inline constexpr std::int32_t kBoxBands = 32;
struct SureBoxes {
  std::int32_t listCount;  // the list's length; 0 when it is searched one sphere at a time
  std::int32_t count;      // the boxes kept
  alignas(16) std::int32_t index[kMaxBoxed];
  // A box's bounds as firstColumn, -lastColumn, firstRow, -lastRow: it meets a
  // reach where each is at most the reach's lastColumn, -firstColumn, lastRow,
  // -firstRow, all four tested at once.
  alignas(16) std::int32_t bounds[kMaxBoxed][4];
  // A band is 1 << shift columns or rows; a box is in every band from the one
  // of its lesser bound to the one of its greater.
  std::int32_t columnShift, rowShift;
  std::uint64_t columnBands[kMaxBoxed / 64][kBoxBands], rowBands[kMaxBoxed / 64][kBoxBands];
  // For each place in the list, the first box of a later place.
  std::int32_t firstLater[kMaxBoxed];
};
void GatherSureBoxes(const ListedSphere* list, std::int32_t count, std::int32_t width, std::int32_t height,
                     SureBoxes& boxes);

// The later spheres of the list (after index k) whose sure boxes meet the reach
// of sphere k, the last ones first, up to kMaxOccluders.
void FindOccluders(const ListedSphere* list, std::int32_t count, std::int32_t k, const SureBoxes& boxes,
                   Occluders& out);

// Works out the half heights of a compact sphere's sure columns into heights
// when it covers a second sphere this frame, unless out of room.
void ProfileCover(ListedSphere& sphere, std::int32_t height, CoverHeights& heights);

// The covers of the occluders, for a buffer of this height, with the half
// heights worked out in heights (which may be null); returns how many.
std::int32_t MakeCovers(const Occluders& occluders, std::int32_t height, const CoverHeights* heights,
                        Cover* out);

}  // namespace tressil::raster
