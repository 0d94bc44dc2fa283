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
inline __attribute__((always_inline)) void WriteFillColors(std::uint32_t* at, std::ptrdiff_t delta,
                                                           const PackedColor* fill, std::int32_t reach) {
  if (reach == kStep - 1) {
    at[delta] = fill[0];
    if constexpr (kStep > 2) at[2 * delta] = fill[1];
    if constexpr (kStep > 3) at[3 * delta] = fill[2];
    return;
  }
  for (std::int32_t k = 1; k <= reach; ++k) at[k * delta] = fill[k - 1];
}
template <std::int32_t kStep>
inline __attribute__((always_inline)) void WriteFills(std::uint32_t* at, std::ptrdiff_t delta,
                                                      PackedColor sample, PackedColor previous,
                                                      std::int32_t reach) {
  PackedColor fill[3] = {};
  RowFillColors(sample, previous, kStep, fill);
  WriteFillColors<kStep>(at, delta, fill, reach);
}

// The fills of a pass's samples: for step 4, three a sample, worked out four
// samples at a time before they are written; for steps 2 and 3 one sample's at
// a time as it is written (the short runs of small discs gain nothing from
// working ahead); none for step 1.
template <std::int32_t kStep>
struct PassFills {
  static constexpr bool kAhead = kStep == 4;
  alignas(16) PackedColor colors[3][kChunkSteps + 4];
  PackedColor* rows[3] = {colors[0], colors[1], colors[2]};
  void Prepare(const PackedColor* samples, PackedColor previous, std::int32_t count) {
    if constexpr (kAhead) PassFillColors<kStep>(samples, previous, count, rows);
  }
  // The fills of sample i, of colour sample, toward previous.
  void Write(std::uint32_t* at, std::ptrdiff_t delta, std::int32_t i, PackedColor sample,
             PackedColor previous, std::int32_t reach) const {
    if constexpr (kAhead) {
      const PackedColor fill[3] = {colors[0][i], colors[1][i], colors[2][i]};
      WriteFillColors<kStep>(at, delta, fill, reach);
    } else {
      WriteFills<kStep>(at, delta, sample, previous, reach);
    }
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
// on its own, without a test per step; only the steps from the centre row on,
// whose rows the passes share, go step by step, top sample first.
template <std::int32_t kStep, typename Int>
inline void WriteRuns(std::uint32_t* __restrict pixels, std::size_t stride, Int lastRow,
                      const StepRun<Int>* runs, std::int32_t runCount, const PackedColor* __restrict shaded,
                      PackedColor* prevTop, PackedColor* prevBottom) {
  constexpr Int kLast = kStep - 1;
  const auto delta = static_cast<std::ptrdiff_t>(stride);
  for (std::int32_t n = 0; n < runCount; ++n) {
    const StepRun<Int>& run = runs[n];
    std::uint32_t* const columnPixels = pixels + run.column;
    const PackedColor* const tops = shaded;
    const PackedColor* const bottoms = shaded + run.topSamples;
    shaded += run.samples;
    PackedColor previousTop = prevTop[run.slot], previousBottom = prevBottom[run.slot];
    PassFills<kStep> topFills, bottomFills;
    topFills.Prepare(tops, previousTop, run.topSamples);
    bottomFills.Prepare(bottoms, previousBottom, run.samples - run.topSamples);
    std::int32_t topsDone = 0, bottomsDone = 0;
    const auto top = [&](std::int32_t bit) {
      const Int j = run.firstStep + bit;
      const Int t = run.topRow0 + j * kStep;
      const PackedColor s = tops[topsDone];
      std::uint32_t* const at = columnPixels + stride * static_cast<std::size_t>(t);
      *at = s;
      if (kStep != 1 && j != 0) {
        topFills.Write(at, -delta, topsDone, s, previousTop,
                       static_cast<std::int32_t>(t >= kStep ? kLast : t - 1));
      }
      previousTop = s;
      ++topsDone;
    };
    const auto bottom = [&](std::int32_t bit) {
      const Int j = run.firstStep + bit;
      const Int b = run.bottomRow0 - j * kStep;
      const PackedColor s = bottoms[bottomsDone];
      std::uint32_t* const at = columnPixels + stride * static_cast<std::size_t>(b);
      *at = s;
      if (kStep != 1 && j != 0) {
        bottomFills.Write(at, delta, bottomsDone, s, previousBottom,
                          static_cast<std::int32_t>(b <= lastRow - kLast ? kLast : lastRow - b));
      }
      previousBottom = s;
      ++bottomsDone;
    };
    for (StepSet bits = run.top & run.apart; bits != 0; bits &= bits - 1) top(LowestBit(bits));
    for (StepSet bits = run.bottom & run.apart; bits != 0; bits &= bits - 1) bottom(LowestBit(bits));
    for (StepSet bits = (run.top | run.bottom) & ~run.apart; bits != 0; bits &= bits - 1) {
      const std::int32_t bit = LowestBit(bits);
      if ((run.top >> bit) & 1) top(bit);
      if ((run.bottom >> bit) & 1) bottom(bit);
    }
    prevTop[run.slot] = previousTop;
    prevBottom[run.slot] = previousBottom;
  }
}

}  // namespace tressil::raster
