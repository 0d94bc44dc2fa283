#pragma once
// The writes of gathered runs: each shaded sample and the fills between it and
// the pass's previous sample in its column.

#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "render/column_plan.h"
#include "render/raster_steps.h"
#include "render/row_fill.h"

namespace tressil::raster {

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
inline void WriteRuns(std::uint32_t* __restrict pixels, std::size_t stride, Int lastRow,
                      const StepRun<Int>* runs, std::int32_t runCount, const PackedColor* __restrict shaded,
                      PackedColor* prevTop, PackedColor* prevBottom) {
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

}  // namespace tressil::raster
