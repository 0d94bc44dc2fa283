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

// The fills of a pass's samples, kStep - 1 a sample, worked out four samples at
// a time before they are written.
template <std::int32_t kStep>
struct PassFills {
  alignas(16) PackedColor colors[3][kChunkSteps + 4];
  void Prepare(const PackedColor* samples, PackedColor previous, std::int32_t count) {
    if constexpr (kStep > 1) {
      PackedColor* const rows[3] = {colors[0], colors[1], colors[2]};
      PassFillColors<kStep>(samples, previous, count, rows);
    }
  }
  // The fills of sample i, the rows between it and the pass's previous sample:
  // reach of them (kStep - 1 unless the buffer's edge comes first), each delta
  // elements further from the sample.
  inline __attribute__((always_inline)) void Write(std::uint32_t* at, std::ptrdiff_t delta, std::int32_t i,
                                                   std::int32_t reach) const {
    if (reach == kStep - 1) {
      Write(at, delta, i);
      return;
    }
    for (std::int32_t k = 1; k <= reach; ++k) at[k * delta] = colors[k - 1][i];
  }
  // All kStep - 1 of them.
  inline __attribute__((always_inline)) void Write(std::uint32_t* at, std::ptrdiff_t delta,
                                                   std::int32_t i) const {
    if constexpr (kStep > 1) at[delta] = colors[0][i];
    if constexpr (kStep > 2) at[2 * delta] = colors[1][i];
    if constexpr (kStep > 3) at[3 * delta] = colors[2][i];
  }
};

// The writes of the gathered runs: each run's top samples and their fills, its
// bottom samples and theirs; where the passes overlap the later step's write
// stands, and at the same step the bottom sample's. The fills of a step reach
// kStep - 1 rows toward the previous step, those above row 1 and below the last
// row, and blend toward the previous sample of the pass in the run's column.
//
// Runs of different columns write different pixels, so each run is written
// whole in turn. Within a run, the steps above the centre row write rows above
// it in the top pass and below it in the bottom pass, so each pass writes those
// on its own, a stretch of consecutive steps at a time: only a stretch's first
// step can be the column's first, which has no fills, or have the buffer's edge
// within its fills. The step from the centre row on, whose rows the passes
// share and which is the column's last, goes on its own, top sample first.
//
// Without kRemembers no run's fills need the previous samples of an earlier
// run (a column's first shaded step in each pass is its first step, or follows
// steps whose fills later spheres overwrite): prevTop and prevBottom are then
// neither read nor kept, and those fills blend toward black.
template <std::int32_t kStep, typename Int, bool kRemembers>
inline void WriteRuns(std::uint32_t* __restrict pixels, std::size_t stride, Int lastRow,
                      const StepRun<Int>* runs, std::int32_t runCount, const PackedColor* __restrict shaded,
                      PackedColor* prevTop, PackedColor* prevBottom) {
  constexpr Int kLast = kStep - 1;
  const auto delta = static_cast<std::ptrdiff_t>(stride);
  const auto stepDelta = static_cast<std::ptrdiff_t>(kStep) * delta;
  for (std::int32_t n = 0; n < runCount; ++n) {
    const StepRun<Int>& run = runs[n];
    std::uint32_t* const columnPixels = pixels + run.column;
    const PackedColor* const tops = shaded;
    const PackedColor* const bottoms = shaded + run.topSamples;
    const std::int32_t bottomSamples = run.samples - run.topSamples;
    shaded += run.samples;
    PassFills<kStep> topFills, bottomFills;
    topFills.Prepare(tops, kRemembers ? prevTop[run.slot] : 0, run.topSamples);
    bottomFills.Prepare(bottoms, kRemembers ? prevBottom[run.slot] : 0, bottomSamples);
    // The fills of the top sample i in row t, of the bottom one in row b, at
    // step j.
    const auto topFillsAt = [&](std::uint32_t* at, std::int32_t i, Int j, Int t) {
      if (kStep != 1 && j != 0)
        topFills.Write(at, -delta, i, static_cast<std::int32_t>(t >= kStep ? kLast : t - 1));
    };
    const auto bottomFillsAt = [&](std::uint32_t* at, std::int32_t i, Int j, Int b) {
      if (kStep != 1 && j != 0) {
        bottomFills.Write(at, delta, i,
                          static_cast<std::int32_t>(b <= lastRow - kLast ? kLast : lastRow - b));
      }
    };
    std::int32_t topsDone = 0, bottomsDone = 0;
    ForEachStretch(run.top & run.apart, [&](std::int32_t first, std::int32_t count) {
      const Int j = run.firstStep + first, t = run.topRow0 + j * kStep;
      std::uint32_t* at = columnPixels + stride * static_cast<std::size_t>(t);
      *at = tops[topsDone];
      topFillsAt(at, topsDone, j, t);
      // Two samples a pass of the loop: a stretch holds a few.
#pragma GCC unroll 2
      for (std::int32_t i = topsDone + 1; i < topsDone + count; ++i) {
        at += stepDelta;
        *at = tops[i];
        topFills.Write(at, -delta, i);
      }
      topsDone += count;
    });
    ForEachStretch(run.bottom & run.apart, [&](std::int32_t first, std::int32_t count) {
      const Int j = run.firstStep + first, b = run.bottomRow0 - j * kStep;
      std::uint32_t* at = columnPixels + stride * static_cast<std::size_t>(b);
      *at = bottoms[bottomsDone];
      bottomFillsAt(at, bottomsDone, j, b);
#pragma GCC unroll 2
      for (std::int32_t i = bottomsDone + 1; i < bottomsDone + count; ++i) {
        at -= stepDelta;
        *at = bottoms[i];
        bottomFills.Write(at, delta, i);
      }
      bottomsDone += count;
    });
    if (const StepSet bits = (run.top | run.bottom) & ~run.apart; bits != 0) {
      const std::int32_t bit = LowestBit(bits);
      const Int j = run.firstStep + bit;
      if ((run.top >> bit) & 1) {
        const Int t = run.topRow0 + j * kStep;
        std::uint32_t* const at = columnPixels + stride * static_cast<std::size_t>(t);
        *at = tops[topsDone];
        topFillsAt(at, topsDone++, j, t);
      }
      if ((run.bottom >> bit) & 1) {
        const Int b = run.bottomRow0 - j * kStep;
        std::uint32_t* const at = columnPixels + stride * static_cast<std::size_t>(b);
        *at = bottoms[bottomsDone];
        bottomFillsAt(at, bottomsDone++, j, b);
      }
    }
    if constexpr (kRemembers) {
      if (run.topSamples > 0) prevTop[run.slot] = tops[run.topSamples - 1];
      if (bottomSamples > 0) prevBottom[run.slot] = bottoms[bottomSamples - 1];
    }
  }
}

}  // namespace tressil::raster
