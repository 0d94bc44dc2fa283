#include "render/sphere_raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "math/wrap_int.h"
#include "plugin/scene_state.h"
#include "render/color.h"
#include "render/lighting.h"
#include "render/row_fill.h"

namespace tressil {
namespace {

// Steps of one column gathered at a time: each step shades at most two samples.
constexpr std::int32_t kChunkSteps = 32;  // the bits of a StepSet

// Largest and smallest q with q * d <= a, q * d >= a, for d > 0.
//
// In 32 bits, for a up to INT32_MAX - d, the floor is an unsigned quotient:
// with b = ceil(2^31 / d), a + b * d lies in [0, 2^32), its quotient by d is
// floor(a / d) + b, and a division by a constant d is then one multiplication
// without the signed fix-ups.
template <typename Int>
Int FloorDiv(Int a, Int d) {
  if constexpr (std::is_same_v<Int, std::int32_t>) {
    const std::uint32_t bias =
        (0x80000000u + static_cast<std::uint32_t>(d) - 1) / static_cast<std::uint32_t>(d);
    const std::uint32_t q = (static_cast<std::uint32_t>(a) + bias * static_cast<std::uint32_t>(d)) /
                            static_cast<std::uint32_t>(d);
    return static_cast<std::int32_t>(q - bias);
  } else {
    return a / d - (a % d != 0 && a < 0);
  }
}
template <typename Int>
Int CeilDiv(Int a, Int d) {
  return -FloorDiv<Int>(-a, d);
}

// A set of up to kChunkSteps steps, one bit each.
using StepSet = std::uint32_t;

// The lowest and the highest member of a set that is not empty.
std::int32_t LowestBit(StepSet bits) { return __builtin_ctz(bits); }
std::int32_t HighestBit(StepSet bits) { return 31 - __builtin_clz(bits); }

// Steps of a column, both ends included.
template <typename Int>
struct StepRange {
  Int first, last;
};

// Spheres whose rows, columns and squares all fit 32-bit arithmetic: radius up
// to 46340, centre and buffer within 2^30. Every scene sphere is one; others
// take 64-bit arithmetic.
constexpr std::int32_t kCompactRadius = 46340;
constexpr std::int32_t kCompactReach = 1 << 30;
bool Compact(const Sphere& s) {
  return s.radius <= kCompactRadius && s.x >= -kCompactReach && s.x <= kCompactReach &&
         s.y >= -kCompactReach && s.y <= kCompactReach;
}

// Later spheres that may overwrite what one sphere writes.
constexpr std::int32_t kMaxOccluders = 24;
// Spans of rows kept for one column; further spans are let go, which only
// leaves more samples shaded.
constexpr std::int32_t kMaxCoveredSpans = 12;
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
};

// Rows of one column, both ends included; always within the buffer.
struct RowSpan {
  std::int32_t first, last;
};

// Spheres behind the eye, without area, or wholly off the buffer draw nothing;
// the bounds are compared in 64 bits so that no sum overflows.
bool Culled(const Sphere& s, std::int32_t width, std::int32_t height, const Camera& camera) {
  const std::int64_t r = s.radius;
  return camera.eyeDistance < s.z || r < 1 || s.x < -r || s.x > width + r || s.y < -r || s.y > height + r;
}

// The sure spans of one cover in a column where its half height is h.
template <typename Int>
std::int32_t CoverSpans(const Cover& m, Int h, std::int32_t height, RowSpan* out) {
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
std::int32_t SureRows(const Cover& m, std::int32_t c, std::int32_t height, RowSpan* out) {
  if (c < m.firstColumn || c > m.lastColumn) return 0;
  if (m.compact) {
    const std::int32_t dx = c - m.x;
    const std::int32_t h =
        std::min(m.r - 1, static_cast<std::int32_t>(std::sqrt(static_cast<double>(m.r * m.r - dx * dx))));
    return CoverSpans<std::int32_t>(m, h, height, out);
  }
  const std::int64_t dx = std::int64_t{c} - m.x, r = m.r;
  const std::int64_t h = std::min<std::int64_t>(
      r - 1, static_cast<std::int64_t>(std::sqrt(static_cast<double>(r * r - dx * dx))));
  return CoverSpans<std::int64_t>(m, h, height, out);
}

// Whether one later sphere overwrites rows first to last in every column from
// c0 to c1. Its sure rows in a column grow with the half height h, and h, the
// floor of a root that is concave in the column, is at its least at one end of
// the columns: the two ends settle all the columns between.
bool HidesColumns(const Cover& m, std::int32_t c0, std::int32_t c1, std::int64_t first, std::int64_t last,
                  std::int32_t height) {
  for (const std::int32_t c : {c0, c1}) {
    RowSpan spans[2];
    const std::int32_t n = SureRows(m, c, height, spans);
    if (n != 1 || spans[0].first > first || last > spans[0].last) return false;
  }
  return true;
}

// Spans of rows of column c that later spheres overwrite, one or two for each
// sphere; they may overlap.
std::int32_t CoveredRows(const Cover* covers, std::int32_t coverCount, std::int32_t c, std::int32_t height,
                         RowSpan* out) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < coverCount && n < kMaxCoveredSpans - 1; ++i) {
    n += SureRows(covers[i], c, height, out + n);
  }
  return n;
}

// TruncToInt32(z + sqrt(lift)) for each lift, two at a time where the lifts
// are exact as 32-bit integers (radii up to 46340); lifts holds count rounded
// up to an even number.
template <typename Int>
void SurfaceDepths(std::int32_t z, Int* lifts, std::int32_t count, std::int32_t* out) {
  if (count % 2 != 0) lifts[count] = lifts[count - 1];
  const __m128d centre = _mm_set1_pd(static_cast<double>(z));
  const __m128d low = _mm_set1_pd(-2147483649.0), high = _mm_set1_pd(2147483648.0);
  for (std::int32_t i = 0; i < count; i += 2) {
    if (lifts[i] <= INT32_MAX && lifts[i + 1] <= INT32_MAX) {
      const __m128i pair =
          _mm_set_epi32(0, 0, static_cast<std::int32_t>(lifts[i + 1]), static_cast<std::int32_t>(lifts[i]));
      const __m128d depth = _mm_add_pd(centre, _mm_sqrt_pd(_mm_cvtepi32_pd(pair)));
      if (_mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(depth, low), _mm_cmplt_pd(depth, high))) == 3) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvttpd_epi32(depth));
        continue;
      }
    }
    out[i] = TruncToInt32(z + std::sqrt(static_cast<double>(lifts[i])));
    out[i + 1] = TruncToInt32(z + std::sqrt(static_cast<double>(lifts[i + 1])));
  }
}

void DrawDisc(std::uint32_t* pixels, const Sphere& sphere, std::int32_t width, std::int32_t height,
              std::int32_t pitch, const Camera& camera, const Light& light, std::int32_t quality,
              const Occluders* occluders);

}  // namespace

std::int32_t RowStepFor(std::int32_t radius, std::int32_t quality) {
  if (quality == 0) return 1;
  if (radius < 5) return 1;
  if (radius < 10) return 2;
  if (radius >= 30) return 4;
  return 3;
}

void DrawSphere(std::uint32_t* pixels, const Sphere& sphere, std::int32_t width, std::int32_t height,
                std::int32_t pitch, const Camera& camera, const Light& light, std::int32_t quality) {
  DrawDisc(pixels, sphere, width, height, pitch, camera, light, quality, nullptr);
}

void DrawSpheres(std::uint32_t* pixels, ListedSphere* list, std::int32_t count, std::int32_t width,
                 std::int32_t height, std::int32_t pitch, const Camera& camera, const Light& light) {
  constexpr RowBox kNone{0, -1, 0, -1};
  for (std::int32_t i = 0; i < count; ++i) {
    ListedSphere& l = list[i];
    const Sphere& s = *l.sphere;
    l.rowStep = RowStepFor(s.radius, l.quality);
    l.reach = l.sure = kNone;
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
  static_assert(sizeof(RowBox) == 4 * sizeof(std::int32_t), "a box is four 32-bit bounds");
  for (std::int32_t k = 0; k < count; ++k) {
    const ListedSphere& l = list[k];
    Occluders occluders;
    occluders.count = 0;
    if (l.reach.firstColumn <= l.reach.lastColumn && l.sphere->radius > 1) {
      // Boxes meet unless one ends before the other begins, either way: with the
      // reach's bounds paired as (last, first) per axis, the sure box's first
      // bounds must not lie beyond the reach's last ones, and the reach's first
      // bounds not beyond the sure box's last ones.
      const __m128i reach =
          _mm_set_epi32(l.reach.firstRow, l.reach.lastRow, l.reach.firstColumn, l.reach.lastColumn);
      const __m128i firsts = _mm_set_epi32(0, -1, 0, -1);
      // The last spheres first: the orbiters, drawn after the strands, cover most.
      for (std::int32_t m = count - 1; m > k && occluders.count < kMaxOccluders; --m) {
        const __m128i sure = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&list[m].sure));
        const __m128i apart = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(sure, reach), firsts),
                                           _mm_andnot_si128(firsts, _mm_cmpgt_epi32(reach, sure)));
        if (_mm_movemask_epi8(apart) == 0) occluders.spheres[occluders.count++] = &list[m];
      }
    }
    DrawDisc(pixels, *l.sphere, width, height, pitch, camera, light, l.quality,
             occluders.count > 0 ? &occluders : nullptr);
  }
}

namespace {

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
};

// Bits first to last of a run of steps, clipped to its bits 0 to steps - 1.
template <typename Int>
StepSet StepBits(Int first, Int last, std::int32_t steps) {
  first = std::max<Int>(first, 0);
  last = std::min<Int>(last, steps - 1);
  if (first > last) return 0;
  const StepSet upTo = last == 31 ? ~StepSet{0} : (StepSet{1} << (last + 1)) - 1;
  return upTo & (~StepSet{0} << first);
}

// Up to kChunkSteps consecutive steps of one column and which of their samples
// are shaded.
template <typename Int>
struct StepRun {
  Int firstStep;            // the step of bit 0
  StepSet top, bottom;      // steps whose top, bottom sample is shaded
  Int topRow0, bottomRow0;  // the rows of the column's step 0
  std::int32_t column;
  std::int32_t slot;     // the column's place in its group
  std::int32_t samples;  // how many of the batch's samples are the run's
};

// Columns planned together, and what stays fixed along each.
constexpr std::int32_t kGroupColumns = 8;
template <typename Int>
struct ColumnPlan {
  std::int32_t column, slot;
  PackedColor base;
  Int span, dy0, topRow0, bottomRow0;
  Int topFirst, topLast, bottomFirst, bottomLast, first, last;  // steps inside the buffer
  std::int32_t hiddenCount;
  StepRange<Int> topHidden[kMaxCoveredSpans], bottomHidden[kMaxCoveredSpans];
};

// Samples of several columns, gathered to be shaded together and then written
// run by run in the rasteriser's order.
constexpr std::int32_t kBatchSamples = 128;
constexpr std::int32_t kBatchRuns = 64;

// The fills of one sample, the rows between it and the pass's previous sample:
// reach of them (kStep - 1 unless the buffer's edge comes first), each delta
// elements further from the sample.
template <std::int32_t kStep>
inline __attribute__((always_inline)) void WriteFills(std::uint32_t* at, std::ptrdiff_t delta,
                                                      PackedColor sample, PackedColor previous,
                                                      std::int32_t reach) {
  PackedColor fill[3] = {};
  RowFillColors(sample, previous, kStep, fill);
  if (reach == kStep - 1) {
    at[delta] = fill[0];
    if constexpr (kStep > 2) at[2 * delta] = fill[1];
    if constexpr (kStep > 3) at[3 * delta] = fill[2];
    return;
  }
  for (std::int32_t k = 1; k <= reach; ++k) at[k * delta] = fill[k - 1];
}

// The writes of the gathered runs in order: run by run, step by step, the top
// sample and its fill, then the bottom sample and its fill; where the passes
// overlap the later write stands. The fills of a step reach kStep - 1 rows
// toward the previous step, those above row 1 and below the last row, and
// blend toward the previous sample of the pass in the run's column.
template <std::int32_t kStep, typename Int>
void WriteRuns(std::uint32_t* __restrict pixels, std::size_t stride, Int lastRow, const StepRun<Int>* runs,
               std::int32_t runCount, const PackedColor* __restrict shaded, PackedColor* prevTop,
               PackedColor* prevBottom) {
  constexpr Int kLast = kStep - 1;
  const auto delta = static_cast<std::ptrdiff_t>(stride);
  // One step of one run.
  const auto write = [&](const StepRun<Int>& run, std::int32_t bit, std::int32_t& next) {
    std::uint32_t* const columnPixels = pixels + run.column;
    const Int j = run.firstStep + bit;
    const bool fills = kStep != 1 && j != 0;
    if ((run.top >> bit) & 1) {
      const Int t = run.topRow0 + j * kStep;
      const PackedColor s = shaded[next++];
      std::uint32_t* const at = columnPixels + stride * static_cast<std::size_t>(t);
      *at = s;
      if (fills)
        WriteFills<kStep>(at, -delta, s, prevTop[run.slot],
                          static_cast<std::int32_t>(t >= kStep ? kLast : t - 1));
      prevTop[run.slot] = s;
    }
    if ((run.bottom >> bit) & 1) {
      const Int b = run.bottomRow0 - j * kStep;
      const PackedColor s = shaded[next++];
      std::uint32_t* const at = columnPixels + stride * static_cast<std::size_t>(b);
      *at = s;
      if (fills) {
        WriteFills<kStep>(at, delta, s, prevBottom[run.slot],
                          static_cast<std::int32_t>(b <= lastRow - kLast ? kLast : lastRow - b));
      }
      prevBottom[run.slot] = s;
    }
  };
  // Runs of different columns, gathered in turn, are written in turn too, a
  // step of each: their rows lie close together, and the cache lines they
  // share are written while they are still held.
  std::int32_t next = 0;
  for (std::int32_t n = 0; n < runCount;) {
    std::int32_t end = n + 1;
    std::uint32_t slots = 1u << runs[n].slot;
    while (end < runCount && (slots & (1u << runs[end].slot)) == 0) slots |= 1u << runs[end++].slot;
    std::int32_t cursor[kGroupColumns];
    StepSet any = 0;
    for (std::int32_t k = n; k < end; ++k) {
      cursor[k - n] = next;
      next += runs[k].samples;
      any |= runs[k].top | runs[k].bottom;
    }
    for (; any != 0; any &= any - 1) {
      const std::int32_t bit = LowestBit(any);
      for (std::int32_t k = n; k < end; ++k) {
        if (((runs[k].top | runs[k].bottom) >> bit) & 1) write(runs[k], bit, cursor[k - n]);
      }
    }
    n = end;
  }
}

// The columns of a disc of radius 2 or more, with the row step a constant and
// rows, steps and squares in Int.
template <std::int32_t kStep, typename Int>
void DrawColumns(const Disc& d) {
  constexpr Int kLast = kStep - 1;
  SceneState& st = sceneState;
  const Int x = d.x, y = d.y, r = d.r;
  // Squares in 64 bits unless the radius is at most 46340: the same values as
  // 32-bit ones.
  const Int rr = r * r;
  const Int lastRow = Int{d.height} - 1;
  // The last top and bottom samples of each column of a group.
  PackedColor prevTop[kGroupColumns] = {}, prevBottom[kGroupColumns] = {};

  StepRun<Int> runs[kBatchRuns];
  alignas(32) std::int32_t columns[kBatchSamples + 4];
  alignas(32) PackedColor bases[kBatchSamples + 4];
  alignas(32) std::int32_t rows[kBatchSamples + 4];
  alignas(32) std::int32_t depths[kBatchSamples + 4];
  alignas(32) PackedColor shaded[kBatchSamples + 4];
  std::int32_t stepOf[kBatchSamples + 4];
  Int lifts[kBatchSamples + 1];
  std::int32_t stepDepths[kBatchSamples + 1];
  std::int32_t runCount = 0, sampleCount = 0, stepCount = 0;
  RowSpan covered[kMaxCoveredSpans + 1];

  // Shades what is gathered and writes it, run by run.
  const auto flush = [&] {
    if (sampleCount > 0) {
      SurfaceDepths(d.z, lifts, stepCount, stepDepths);
      for (std::int32_t k = 0; k < sampleCount; ++k) depths[k] = stepDepths[stepOf[k]];
      for (std::int32_t pad = sampleCount; pad % 4 != 0; ++pad) {
        columns[pad] = columns[sampleCount - 1];
        bases[pad] = bases[sampleCount - 1];
        rows[pad] = rows[sampleCount - 1];
        depths[pad] = depths[sampleCount - 1];
      }
      ShadeSamples(*d.shading, columns, bases, rows, depths, sampleCount, shaded);
      st.shadedSamples += static_cast<std::uint32_t>(sampleCount);
    }
    WriteRuns<kStep, Int>(d.pixels, d.stride, lastRow, runs, runCount, shaded, prevTop, prevBottom);
    runCount = sampleCount = stepCount = 0;
  };

  // A column whose first steps lie outside the buffer fills its first step
  // inside toward the last sample of the pass in an earlier column: where that
  // can happen, the last sample of each column is always shaded.
  const bool topCarries = y - (r - 1) <= 1;
  const bool bottomCarries = y + (r - 1) >= d.height;

  // Columns 0 and 1 and those from width on never get a shaded sample, and only a
  // shaded sample fills; walking them would change nothing, prevTop and
  // prevBottom included.
  const Int dxFirst = std::max<Int>(1 - r, 2 - x);
  const Int dxLast = std::min<Int>(r - 1, Int{d.width} - 1 - x);
  if (dxFirst > dxLast) return;
  // A disc that one later sphere covers with kStep - 1 rows to spare, above
  // and below every sample, needs nothing shaded at all.
  if (d.coverCount > 0 && !topCarries && !bottomCarries) {
    const std::int64_t first = std::max<Int>(y - (r - 1), 2) - kLast;
    const std::int64_t last = std::min<Int>(y + (r - 1), lastRow) + kLast;
    for (std::int32_t k = 0; k < d.coverCount; ++k) {
      if (HidesColumns(d.covers[k], static_cast<std::int32_t>(x + dxFirst),
                       static_cast<std::int32_t>(x + dxLast), first, last, d.height)) {
        return;
      }
    }
  }
  // Columns are planned a group at a time and their steps gathered a run of
  // each column in turn: the rows a group shares then stay in the cache while
  // all of its columns write them. A run remembers its column's place in the
  // group, whose previous samples its fills blend toward. Where a pass carries
  // into the next column the group is one column wide, so that the previous
  // samples pass from each column to the next.
  const std::int32_t groupWidth = topCarries || bottomCarries ? 1 : kGroupColumns;
  ColumnPlan<Int> plans[kGroupColumns];
  for (Int groupFirst = dxFirst; groupFirst <= dxLast; groupFirst += groupWidth) {
    std::int32_t planned = 0;
    for (Int dx = groupFirst; dx <= std::min<Int>(dxLast, groupFirst + groupWidth - 1); ++dx) {
      ColumnPlan<Int>& p = plans[planned];
      p.column = static_cast<std::int32_t>(x + dx);
      p.span = rr - dx * dx;
      // The first row inside the circle, at most r - 1 above the centre; the
      // steps dy0 + j * kStep run while below kStep.
      p.dy0 = -std::min<Int>(r - 1, static_cast<Int>(std::sqrt(static_cast<double>(p.span))));
      const Int lastStep = (kLast - p.dy0) / kStep;
      // The steps whose top row y + dy and whose bottom row y - dy lie in rows
      // 2 to height - 1, where samples are shaded.
      p.topRow0 = y + p.dy0;
      p.bottomRow0 = y - p.dy0;
      p.topFirst = std::max<Int>(0, CeilDiv<Int>(2 - p.topRow0, kStep));
      p.topLast = std::min<Int>(lastStep, FloorDiv<Int>(lastRow - p.topRow0, kStep));
      p.bottomFirst = std::max<Int>(0, CeilDiv<Int>(p.bottomRow0 - lastRow, kStep));
      p.bottomLast = std::min<Int>(lastStep, FloorDiv<Int>(p.bottomRow0 - 2, kStep));
      p.first = std::min(p.topFirst, p.bottomFirst);
      p.last = std::max(p.topLast, p.bottomLast);
      if (p.first > p.last) continue;
      p.base = d.edgeColor != 0
                   ? BlendColor(d.color, d.edgeColor, d.r, static_cast<std::int32_t>(dx < 0 ? -dx : dx))
                   : d.flatColor;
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
      p.slot = planned++;
    }

    for (Int offset = 0;; offset += kChunkSteps) {
      bool more = false;
      for (std::int32_t g = 0; g < planned; ++g) {
        const ColumnPlan<Int>& p = plans[g];
        const Int chunk = p.first + offset;
        if (chunk > p.last) continue;
        more = true;
        const std::int32_t steps = static_cast<std::int32_t>(std::min<Int>(kChunkSteps, p.last - chunk + 1));
        StepSet topBits = StepBits<Int>(p.topFirst - chunk, p.topLast - chunk, steps);
        StepSet bottomBits = StepBits<Int>(p.bottomFirst - chunk, p.bottomLast - chunk, steps);
        for (std::int32_t k = 0; k < p.hiddenCount; ++k) {
          topBits &= ~StepBits<Int>(p.topHidden[k].first - chunk, p.topHidden[k].last - chunk, steps);
          bottomBits &=
              ~StepBits<Int>(p.bottomHidden[k].first - chunk, p.bottomHidden[k].last - chunk, steps);
        }
        if (topCarries && p.topFirst <= p.topLast)
          topBits |= StepBits<Int>(p.topLast - chunk, p.topLast - chunk, steps);
        if (bottomCarries && p.bottomFirst <= p.bottomLast) {
          bottomBits |= StepBits<Int>(p.bottomLast - chunk, p.bottomLast - chunk, steps);
        }
        const StepSet any = topBits | bottomBits;
        if (any == 0) continue;
        // At most two samples for each step up to the last one marked.
        const std::int32_t needed = 2 * (HighestBit(any) + 1);
        if (sampleCount + needed > kBatchSamples || runCount == kBatchRuns) flush();
        StepRun<Int>& run = runs[runCount++];
        run = {chunk, topBits, bottomBits, p.topRow0, p.bottomRow0, p.column, p.slot, 0};
        // The counts in locals: the arrays written below cannot then hold them.
        std::int32_t samples = sampleCount, stepsGathered = stepCount;
        for (StepSet bits = any; bits != 0; bits &= bits - 1) {
          const std::int32_t bit = LowestBit(bits);
          const Int j = chunk + bit;
          const Int dy = p.dy0 + j * kStep;
          lifts[stepsGathered] = p.span - dy * dy;
          // Both samples of a step, written unconditionally and kept if shaded.
          columns[samples] = p.column;
          bases[samples] = p.base;
          rows[samples] = static_cast<std::int32_t>(p.topRow0 + j * kStep);
          stepOf[samples] = stepsGathered;
          samples += static_cast<std::int32_t>((topBits >> bit) & 1);
          columns[samples] = p.column;
          bases[samples] = p.base;
          rows[samples] = static_cast<std::int32_t>(p.bottomRow0 - j * kStep);
          stepOf[samples] = stepsGathered;
          samples += static_cast<std::int32_t>((bottomBits >> bit) & 1);
          ++stepsGathered;
        }
        run.samples = samples - sampleCount;
        sampleCount = samples;
        stepCount = stepsGathered;
      }
      if (!more) break;
    }
  }
  flush();
}

template <typename Int>
void DrawColumnsBy(const Disc& d, std::int32_t rowStep) {
  switch (rowStep) {
    case 1:
      DrawColumns<1, Int>(d);
      break;
    case 2:
      DrawColumns<2, Int>(d);
      break;
    case 3:
      DrawColumns<3, Int>(d);
      break;
    default:
      DrawColumns<4, Int>(d);
      break;
  }
}

void DrawDisc(std::uint32_t* pixels, const Sphere& sphere, std::int32_t width, std::int32_t height,
              std::int32_t pitch, const Camera& camera, const Light& light, std::int32_t quality,
              const Occluders* occluders) {
  const std::int32_t x = sphere.x, y = sphere.y, z = sphere.z, r = sphere.radius;
  if (Culled(sphere, width, height, camera)) return;

  SceneState& st = sceneState;
  const bool flashing = sphere.flash != 0;
  const PackedColor flatColor = flashing ? ~sphere.color : sphere.color;
  const std::int32_t lightX = flashing ? camera.centerX : light.x;
  const std::int32_t lightY = flashing ? camera.centerY : light.y;
  const std::int32_t lightZ = flashing ? camera.eyeDistance : light.z;
  if (r == 1) {
    if (x >= 0 && x < width && y >= 0 && y < height) {
      if (!flashing) ++st.shadedSamples;
      pixels[static_cast<std::size_t>(x) + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(y)] =
          flashing ? flatColor
                   : ShadeDiffuse(sphere.color, x, y, WrapAdd(z, 1), light.attenuation, lightX, lightY,
                                  lightZ, sphere.diffuse, x, y, z, static_cast<double>(light.ambient));
    }
    return;
  }

  if (st.laneWidth == 0) st.laneWidth = WideLanesAvailable() ? 4 : 2;
  SampleShading shading = PrepareSampleShading(sphere, lightX, lightY, lightZ, light, camera, st.laneWidth);
  // Every sample lies within the radius of the centre: with all coordinates
  // within 2^29, no difference of two of them leaves 32 bits.
  const auto near = [](std::int64_t v) {
    return v >= -(std::int64_t{1} << 29) && v <= (std::int64_t{1} << 29);
  };
  shading.plainDifferences = near(x) && near(y) && near(z) && near(r) && near(lightX) && near(lightY) &&
                             near(lightZ) && near(camera.centerX) && near(camera.centerY) &&
                             near(camera.eyeDistance) && near(width) && near(height);
  Cover covers[kMaxOccluders];
  const std::int32_t coverCount = occluders != nullptr ? occluders->count : 0;
  for (std::int32_t k = 0; k < coverCount; ++k) {
    const ListedSphere& m = *occluders->spheres[k];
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
  }
  Disc disc;
  disc.pixels = pixels;
  disc.stride = static_cast<std::size_t>(pitch);
  disc.width = width;
  disc.height = height;
  disc.x = x;
  disc.y = y;
  disc.z = z;
  disc.r = r;
  disc.color = sphere.color;
  disc.edgeColor = sphere.edgeColor;
  disc.flatColor = flatColor;
  disc.shading = &shading;
  disc.covers = covers;
  disc.coverCount = coverCount;
  if (Compact(sphere) && width <= kCompactReach && height <= kCompactReach) {
    DrawColumnsBy<std::int32_t>(disc, RowStepFor(r, quality));
  } else {
    DrawColumnsBy<std::int64_t>(disc, RowStepFor(r, quality));
  }
}

}  // namespace
}  // namespace tressil
