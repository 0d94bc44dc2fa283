#pragma once
// The writes of gathered runs: each shaded sample and the fills between it and
// the pass's previous sample in its column.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "render/column_plan.h"
#include "render/raster_steps.h"
#include "render/row_fill.h"

namespace tressil::raster {

// Samples and runs gathered into one batch, at most. Large: a batch of a large
// disc then spans many columns, so that the cache lines its columns share are
// written by more of them while they are at hand (see Banded), and the
// shading and the writes are set up less often.
inline constexpr std::int32_t kBatchSamples = 2048;
inline constexpr std::int32_t kBatchRuns = 512;

// The fills of up to kSamples samples, kStep - 1 a sample, worked out four
// samples at a time before they are written: fill k of sample i is row k's
// entry i. kWide, for code that runs only where AVX does, takes the thirds of
// step 3 by multiply-adds.
template <std::int32_t kStep, bool kWide, std::int32_t kSamples>
struct PassFills {
  // The working out writes up to three entries past the last sample.
  alignas(16) PackedColor colors[3][kSamples + 4];
  // The fills of count samples from samples[first] on, toward previous before
  // the first and each one's predecessor after it.
  inline __attribute__((always_inline)) void Prepare(const PackedColor* samples, std::int32_t first,
                                                     PackedColor previous, std::int32_t count) {
    PackedColor* const rows[3] = {colors[0] + first, colors[1] + first, colors[2] + first};
#if TRESSIL_WIDE_LANES
    if constexpr (kWide && kStep == 3) {
      PassThirdsWide(samples + first, previous, count, rows);
      return;
    }
#endif
    if constexpr (kStep > 1) PassFillColors<kStep>(samples + first, previous, count, rows);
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

// Whether the runs of a disc of radius r are written a band of rows at a time
// (WriteRunBands) in a buffer whose rows lie stride pixels apart. The
// level-one cache has 64 sets of 12 lines of 64 bytes; rows a multiple of 16
// pixels apart fall in fewer sets the more factors of 2 their distance has. A
// column of the disc, up to 2r - 1 rows, is written a line a row, and the
// batch's next column writes most of the same lines again: banding pays where
// those lines outnumber what their sets hold, and their sets are 8 or fewer
// (rows a multiple of 512 bytes apart). Elsewhere its own work costs more
// than it saves.
inline bool Banded(std::size_t stride, std::int64_t r) {
  constexpr std::int32_t kSets = 64, kWays = 12;
  if (stride % 16 != 0) return false;
  std::int32_t sets = kSets;
  for (std::size_t lines = stride / 16; lines % 2 == 0 && sets > 1; lines /= 2) sets /= 2;
  return sets <= 8 && 2 * r > std::int64_t{kWays} * sets;
}

// The fills of a top sample i in row t at step j, the rows above it up to row
// 1; of a bottom sample i in row b, the rows below it up to the last. A
// column's first step has none.
template <std::int32_t kStep, typename Int, typename Fills>
inline __attribute__((always_inline)) void TopFillsAt(const Fills& fills, std::uint32_t* at,
                                                      std::ptrdiff_t delta, std::int32_t i, Int j, Int t) {
  if (kStep != 1 && j != 0)
    fills.Write(at, -delta, i, static_cast<std::int32_t>(t >= kStep ? kStep - 1 : t - 1));
}
template <std::int32_t kStep, typename Int, typename Fills>
inline __attribute__((always_inline)) void BottomFillsAt(const Fills& fills, std::uint32_t* at,
                                                         std::ptrdiff_t delta, std::int32_t i, Int j, Int b,
                                                         Int lastRow) {
  if (kStep != 1 && j != 0) {
    fills.Write(at, delta, i,
                static_cast<std::int32_t>(b <= lastRow - (kStep - 1) ? kStep - 1 : lastRow - b));
  }
}

// The top samples of steps, steps above the centre row, and their fills: the
// first is samples[done], fills' entry done, and done moves past those
// written. A pass writes its steps a stretch of consecutive ones at a time:
// only a stretch's first step can be the column's first, which has no fills,
// or have the buffer's edge within its fills.
template <std::int32_t kStep, typename Int, typename Fills>
inline __attribute__((always_inline)) void WriteTopSteps(std::uint32_t* __restrict columnPixels,
                                                         std::size_t stride, const StepRun<Int>& run,
                                                         StepSet steps, const PackedColor* __restrict samples,
                                                         const Fills& fills, std::int32_t& done) {
  const auto delta = static_cast<std::ptrdiff_t>(stride);
  ForEachStretch(steps, [&](std::int32_t first, std::int32_t count) {
    const Int j = run.firstStep + first, t = run.topRow0 + j * kStep;
    std::uint32_t* at = columnPixels + stride * static_cast<std::size_t>(t);
    *at = samples[done];
    TopFillsAt<kStep>(fills, at, delta, done, j, t);
    // Two samples a pass of the loop: a stretch holds a few.
#pragma GCC unroll 2
    for (std::int32_t i = done + 1; i < done + count; ++i) {
      at += kStep * delta;
      *at = samples[i];
      fills.Write(at, -delta, i);
    }
    done += count;
  });
}

// The bottom samples of steps alike.
template <std::int32_t kStep, typename Int, typename Fills>
inline __attribute__((always_inline)) void WriteBottomSteps(std::uint32_t* __restrict columnPixels,
                                                            std::size_t stride, Int lastRow,
                                                            const StepRun<Int>& run, StepSet steps,
                                                            const PackedColor* __restrict samples,
                                                            const Fills& fills, std::int32_t& done) {
  const auto delta = static_cast<std::ptrdiff_t>(stride);
  ForEachStretch(steps, [&](std::int32_t first, std::int32_t count) {
    const Int j = run.firstStep + first, b = run.bottomRow0 - j * kStep;
    std::uint32_t* at = columnPixels + stride * static_cast<std::size_t>(b);
    *at = samples[done];
    BottomFillsAt<kStep>(fills, at, delta, done, j, b, lastRow);
#pragma GCC unroll 2
    for (std::int32_t i = done + 1; i < done + count; ++i) {
      at -= kStep * delta;
      *at = samples[i];
      fills.Write(at, delta, i);
    }
    done += count;
  });
}

// The column's last step where the run holds it, top sample first: the last
// sample of each pass, tops[topLast] and bottoms[bottomLast], with the entries
// of the same index of their fills.
template <std::int32_t kStep, typename Int, typename TopFills, typename BottomFills>
inline __attribute__((always_inline)) void WriteLastStep(
    std::uint32_t* __restrict columnPixels, std::size_t stride, Int lastRow, const StepRun<Int>& run,
    const PackedColor* __restrict tops, std::int32_t topLast, const TopFills& topFills,
    const PackedColor* __restrict bottoms, std::int32_t bottomLast, const BottomFills& bottomFills) {
  const StepSet bits = (run.top | run.bottom) & ~run.apart;
  if (bits == 0) return;
  const auto delta = static_cast<std::ptrdiff_t>(stride);
  const std::int32_t bit = LowestBit(bits);
  const Int j = run.firstStep + bit;
  if ((run.top >> bit) & 1) {
    const Int t = run.topRow0 + j * kStep;
    std::uint32_t* const at = columnPixels + stride * static_cast<std::size_t>(t);
    *at = tops[topLast];
    TopFillsAt<kStep>(topFills, at, delta, topLast, j, t);
  }
  if ((run.bottom >> bit) & 1) {
    const Int b = run.bottomRow0 - j * kStep;
    std::uint32_t* const at = columnPixels + stride * static_cast<std::size_t>(b);
    *at = bottoms[bottomLast];
    BottomFillsAt<kStep>(bottomFills, at, delta, bottomLast, j, b, lastRow);
  }
}

// The writes of the gathered runs: each run's top samples and their fills, its
// bottom samples and theirs; where the passes overlap the later step's write
// stands, and at the same step the bottom sample's. The fills of a step reach
// kStep - 1 rows toward the previous step, those above row 1 and below the last
// row, and blend toward the previous sample of the pass in the run's column.
//
// Within a column, the steps above the centre row write rows above it in the
// top pass and below it in the bottom pass, each row once; only the column's
// last step, from the centre row on, whose rows the passes share, writes rows
// that other steps of the column write too, and it goes after them. Runs of
// different columns write different pixels. So a run can be written whole in
// turn; or, by WriteRunBands, a band of rows at a time: every run's steps above
// the centre row in a band of steps before those of the next band, and then
// every column's last step. A column written whole touches a cache line for
// each of its rows, and where the rows lie a multiple of 512 bytes apart those
// lines fall in a few of the cache's sets and evict each other before the
// batch's next column writes them again (Banded).
//
// Without kRemembers no run's fills need the previous samples of an earlier
// run (a column's first shaded step in each pass is its first step, or follows
// steps whose fills later spheres overwrite): prevTop and prevBottom are then
// neither read nor kept, and those fills blend toward black. kWide as for
// PassFills.
template <std::int32_t kStep, typename Int, bool kRemembers, bool kWide>
inline void WriteRuns(std::uint32_t* __restrict pixels, std::size_t stride, Int lastRow,
                      const StepRun<Int>* runs, std::int32_t runCount, const PackedColor* __restrict shaded,
                      PackedColor* prevTop, PackedColor* prevBottom) {
  for (std::int32_t n = 0; n < runCount; ++n) {
    const StepRun<Int>& run = runs[n];
    const PackedColor* const tops = shaded;
    const PackedColor* const bottoms = shaded + run.topSamples;
    const std::int32_t bottomSamples = run.samples - run.topSamples;
    shaded += run.samples;
    PassFills<kStep, kWide, kChunkSteps> topFills, bottomFills;
    topFills.Prepare(tops, 0, kRemembers ? prevTop[run.slot] : 0, run.topSamples);
    bottomFills.Prepare(bottoms, 0, kRemembers ? prevBottom[run.slot] : 0, bottomSamples);
    std::uint32_t* const columnPixels = pixels + run.column;
    std::int32_t topsDone = 0, bottomsDone = 0;
    WriteTopSteps<kStep>(columnPixels, stride, run, run.top & run.apart, tops, topFills, topsDone);
    WriteBottomSteps<kStep>(columnPixels, stride, lastRow, run, run.bottom & run.apart, bottoms, bottomFills,
                            bottomsDone);
    WriteLastStep<kStep>(columnPixels, stride, lastRow, run, tops, run.topSamples - 1, topFills, bottoms,
                         bottomSamples - 1, bottomFills);
    if constexpr (kRemembers) {
      if (run.topSamples > 0) prevTop[run.slot] = tops[run.topSamples - 1];
      if (bottomSamples > 0) prevBottom[run.slot] = bottoms[bottomSamples - 1];
    }
  }
}

// Asks for the rows of run n's column between its first steps, which the
// batch writes, as soon as the run is gathered, so that they arrive while the
// rest of the batch is gathered and shaded: those of a banded batch, a large
// disc's, lie far apart and mostly not in the cache. A column's rows once a
// batch for each cache line of columns, which runs of both sides of the centre
// take in turn: lines holds the last line of each side. Always inlined: GCC
// takes a function of prefetches alone for one without effects and drops its
// calls.
template <std::int32_t kStep, typename Int>
inline __attribute__((always_inline)) void PrefetchRunRows(const std::uint32_t* pixels, std::size_t stride,
                                                           Int lastRow, const StepRun<Int>& run,
                                                           std::int32_t n, std::uintptr_t (&lines)[2]) {
  constexpr Int kLast = kStep - 1;
  const auto first = reinterpret_cast<std::uintptr_t>(pixels) / sizeof(std::uint32_t);
  const std::uintptr_t line = (first + static_cast<std::uintptr_t>(run.column)) / 16;
  const StepSet steps = run.top | run.bottom;
  if (line == lines[0] || line == lines[1] || steps == 0) return;
  lines[n & 1] = line;
  const Int j = run.firstStep + LowestBit(steps);
  const Int top = std::max<Int>(0, run.topRow0 + j * kStep - kLast);
  const Int bottom = std::min<Int>(lastRow, run.bottomRow0 - j * kStep + kLast);
  const std::uint32_t* const column = pixels + run.column;
  for (Int row = top; row <= bottom; ++row)
    __builtin_prefetch(column + stride * static_cast<std::size_t>(row), 0, 2);
}

// WriteRuns a band of rows at a time. Called once a batch, it stays a call of
// its own rather than grow the column drawing that would inline it.
template <std::int32_t kStep, typename Int, bool kRemembers, bool kWide>
__attribute__((noinline)) void WriteRunBands(std::uint32_t* __restrict pixels, std::size_t stride,
                                             Int lastRow, const StepRun<Int>* runs, std::int32_t runCount,
                                             const PackedColor* __restrict shaded, PackedColor* prevTop,
                                             PackedColor* prevBottom) {
  // Every run's fills first, in the batch's order of samples.
  PassFills<kStep, kWide, kBatchSamples> fills;
  std::int32_t topsDone[kBatchRuns], bottomsDone[kBatchRuns];
  StepSet topLeft[kBatchRuns], bottomLeft[kBatchRuns];
  StepSet anyTop = 0, anyBottom = 0;
  for (std::int32_t n = 0, at = 0; n < runCount; at += runs[n].samples, ++n) {
    const StepRun<Int>& run = runs[n];
    const std::int32_t bottomSamples = run.samples - run.topSamples;
    topsDone[n] = at;
    bottomsDone[n] = at + run.topSamples;
    fills.Prepare(shaded, at, kRemembers ? prevTop[run.slot] : 0, run.topSamples);
    fills.Prepare(shaded, at + run.topSamples, kRemembers ? prevBottom[run.slot] : 0, bottomSamples);
    if constexpr (kRemembers) {
      if (run.topSamples > 0) prevTop[run.slot] = shaded[at + run.topSamples - 1];
      if (bottomSamples > 0) prevBottom[run.slot] = shaded[at + run.samples - 1];
    }
    topLeft[n] = run.top & run.apart;
    bottomLeft[n] = run.bottom & run.apart;
    anyTop |= topLeft[n];
    anyBottom |= bottomLeft[n];
  }
  // Bands of about 16 rows: the same steps of all the batch's runs, whose
  // columns are neighbours or mirrors and whose steps lie in nearly the same
  // rows, before the next steps. Each pass's samples then come in the order of
  // its steps.
  constexpr std::int32_t kBandSteps = kStep >= 16 ? 1 : 16 / kStep;
  constexpr StepSet kBand = kBandSteps >= kChunkSteps ? ~StepSet{0} : (StepSet{1} << kBandSteps) - 1;
  // Calls write(run, steps, n) for each run's steps of left, a band at a time.
  const auto inBands = [&](const StepSet* left, StepSet any, auto write) {
    for (std::int32_t first = 0; first < kChunkSteps; first += kBandSteps) {
      const StepSet band = kBand << first;
      if ((any & band) == 0) continue;
      for (std::int32_t n = 0; n < runCount; ++n) {
        if (const StepSet steps = left[n] & band; steps != 0) write(runs[n], steps, n);
      }
    }
  };
  inBands(topLeft, anyTop, [&](const StepRun<Int>& run, StepSet steps, std::int32_t n) {
    WriteTopSteps<kStep>(pixels + run.column, stride, run, steps, shaded, fills, topsDone[n]);
  });
  inBands(bottomLeft, anyBottom, [&](const StepRun<Int>& run, StepSet steps, std::int32_t n) {
    WriteBottomSteps<kStep>(pixels + run.column, stride, lastRow, run, steps, shaded, fills, bottomsDone[n]);
  });
  for (std::int32_t n = 0, at = 0; n < runCount; at += runs[n].samples, ++n) {
    const StepRun<Int>& run = runs[n];
    WriteLastStep<kStep>(pixels + run.column, stride, lastRow, run, shaded, at + run.topSamples - 1, fills,
                         shaded, at + run.samples - 1, fills);
  }
}

}  // namespace tressil::raster
