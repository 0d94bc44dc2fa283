#pragma once
// The plan of one column of a disc: what stays fixed along it while its steps
// are gathered, worked out once for the whole column.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "render/batched_shading.h"
#include "render/color.h"
#include "render/occlusion.h"
#include "render/raster_steps.h"

namespace tressil::raster {

// What stays fixed while one disc's columns are drawn.
struct Disc {
  std::uint32_t* pixels;
  std::size_t stride;
  std::int32_t width, height;
  std::int32_t x, y, z, r;
  PackedColor color, edgeColor, flatColor;
  const SampleShading* shading;
  const Cover* covers;  // of the later spheres that may overwrite the disc
  std::int32_t coverCount;
  bool banded;  // whether the runs are written a band of rows at a time
};

// Columns planned together, and what stays fixed along each.
inline constexpr std::int32_t kGroupColumns = 8;
// What a column's plan takes from its distance to the centre alone, the same
// for the columns on either side.
template <typename Int>
struct ColumnRows {
  PackedColor base;
  Int span, dy0, topRow0, bottomRow0;
  Int centreStep;  // the column's one step from the centre row on, its last
  Int topFirst, topLast, bottomFirst, bottomLast, first, last;  // steps inside the buffer
};
template <typename Int>
struct ColumnPlan : ColumnRows<Int> {
  std::int32_t column, slot;
  std::int32_t hiddenCount;
  StepRange<Int> topHidden[kMaxCoveredSpans], bottomHidden[kMaxCoveredSpans];
};

// How far the rows inside the circle reach above and below the centre row in
// the column whose squared half chord is span: at most r - 1, and never more as
// the column moves away from the centre.
template <typename Int>
inline Int HalfHeight(Int r, Int span) {
  return std::min<Int>(r - 1, static_cast<Int>(SquareRoot(static_cast<double>(span))));
}

// The columns of a disc that may have a step in rows 2 to height - 1: those
// within the distance returned of the centre, none if it is negative. A
// column's samples lie within its half height of the centre row, or within
// kStep - 1 of it, so a disc whose centre lies far above or below the buffer
// reaches it only with its middle columns.
template <std::int32_t kStep, typename Int>
inline Int ReachingColumns(const Disc& d) {
  const Int y = d.y, r = d.r;
  const Int lastRow = Int{d.height} - 1;
  const Int gap = y < 2 ? 2 - y : y > lastRow ? y - lastRow : 0;
  if (gap < kStep) return r - 1;
  if (r - 1 < gap) return -1;
  const Int rr = r * r;
  // The last distance whose half height still spans the gap.
  Int reaches = 0, fails = r;
  while (fails - reaches > 1) {
    const Int mid = reaches + (fails - reaches) / 2;
    (HalfHeight<Int>(r, rr - mid * mid) >= gap ? reaches : fails) = mid;
  }
  return reaches;
}

// The rows of the columns at dx and -dx from the centre: the steps inside the
// buffer and the base colour. Its first step lies after its last when no step
// of the column lies inside the buffer. kInside: the disc's rows from r - 1
// above its centre to r - 1 below lie in rows 2 to height - 1 and the step is at
// most r, so every step of both passes, whose rows lie within kStep - 1 of the
// centre row at most, is inside.
template <std::int32_t kStep, typename Int, bool kInside = false>
inline void PlanRows(const Disc& d, Int dx, ColumnRows<Int>& p) {
  constexpr Int kLast = kStep - 1;
  const Int y = d.y, r = d.r;
  // Squares in 64 bits unless the radius is at most 46340: the same values as
  // 32-bit ones.
  const Int rr = r * r;
  const Int lastRow = Int{d.height} - 1;
  p.span = rr - dx * dx;
  // The first row inside the circle, at most r - 1 above the centre; the
  // steps dy0 + j * kStep run while below kStep.
  p.dy0 = -HalfHeight<Int>(r, p.span);
  const Int lastStep = (kLast - p.dy0) / kStep;
  p.centreStep = lastStep;
  // The steps whose top row y + dy and whose bottom row y - dy lie in rows
  // 2 to height - 1, where samples are shaded.
  p.topRow0 = y + p.dy0;
  p.bottomRow0 = y - p.dy0;
  if constexpr (kInside) {
    p.topFirst = p.bottomFirst = p.first = 0;
    p.topLast = p.bottomLast = p.last = lastStep;
  } else {
    p.topFirst = std::max<Int>(0, CeilDiv<Int>(2 - p.topRow0, kStep));
    p.topLast = std::min<Int>(lastStep, FloorDiv<Int>(lastRow - p.topRow0, kStep));
    p.bottomFirst = std::max<Int>(0, CeilDiv<Int>(p.bottomRow0 - lastRow, kStep));
    p.bottomLast = std::min<Int>(lastStep, FloorDiv<Int>(p.bottomRow0 - 2, kStep));
    p.first = std::min(p.topFirst, p.bottomFirst);
    p.last = std::max(p.topLast, p.bottomLast);
  }
  p.base = p.first > p.last ? 0
           : d.edgeColor != 0
               ? BlendColor(d.color, d.edgeColor, d.r, static_cast<std::int32_t>(dx < 0 ? -dx : dx))
               : d.flatColor;
}

// The rest of the plan of the column whose rows p holds: the steps that later
// spheres overwrite.
template <std::int32_t kStep, typename Int>
inline void PlanCovers(const Disc& d, ColumnPlan<Int>& p) {
  constexpr Int kLast = kStep - 1;
  RowSpan covered[kMaxCoveredSpans + 1];
  p.hiddenCount = d.coverCount > 0 ? CoveredRows(d.covers, d.coverCount, p.column, d.height, covered) : 0;
  // A sample is needed unless the rows from kStep - 1 above it to kStep - 1
  // below it, which hold its pixel, its fills and the fills of the pass's
  // next step, all lie in a span that a later sphere overwrites: the steps
  // of each span that are not needed, for either pass.
  for (std::int32_t k = 0; k < p.hiddenCount; ++k) {
    const Int lo = Int{covered[k].first} + kLast, hi = Int{covered[k].last} - kLast;
    p.topHidden[k] = {CeilDiv<Int>(lo - p.topRow0, kStep), FloorDiv<Int>(hi - p.topRow0, kStep)};
    p.bottomHidden[k] = {CeilDiv<Int>(p.bottomRow0 - hi, kStep), FloorDiv<Int>(p.bottomRow0 - lo, kStep)};
  }
}

}  // namespace tressil::raster
