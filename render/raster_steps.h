#pragma once
// Integer helpers for the steps of a column: exact floor and ceiling
// quotients, sets of steps as bits, the runs that a column's steps are gathered
// in, and the rows and surface depths of their samples.

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/wrap_int.h"
#include "render/double_pairs.h"

namespace tressil::raster {

// Steps of one column gathered at a time: each step shades at most two samples.
inline constexpr std::int32_t kChunkSteps = 32;  // the bits of a StepSet

// Largest and smallest q with q * d <= a, q * d >= a, for d > 0.
//
// In 32 bits, for a up to INT32_MAX - d, the floor is an unsigned quotient:
// with b = ceil(2^31 / d), a + b * d lies in [0, 2^32), its quotient by d is
// floor(a / d) + b, and a division by a constant d is then one multiplication
// without the signed fix-ups.
template <typename Int>
inline Int FloorDiv(Int a, Int d) {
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
inline Int CeilDiv(Int a, Int d) {
  return -FloorDiv<Int>(-a, d);
}

// The IEEE square root, always as the one instruction: the library call that
// std::sqrt may become, for the error number of a negative argument, would
// cost a call per column on paths the compiler takes for cold.
inline double SquareRoot(double v) { return _mm_cvtsd_f64(_mm_sqrt_pd(_mm_set_sd(v))); }

// A set of up to kChunkSteps steps, one bit each.
using StepSet = std::uint32_t;

// The lowest and the highest member of a set that is not empty.
inline std::int32_t LowestBit(StepSet bits) { return __builtin_ctz(bits); }
inline std::int32_t HighestBit(StepSet bits) { return 31 - __builtin_clz(bits); }

// Steps of a column, both ends included.
template <typename Int>
struct StepRange {
  Int first, last;
};

// Bits first to last of a run of steps, clipped to its bits 0 to steps - 1.
template <typename Int>
inline StepSet StepBits(Int first, Int last, std::int32_t steps) {
  first = std::max<Int>(first, 0);
  last = std::min<Int>(last, steps - 1);
  if (first > last) return 0;
  const StepSet upTo = last == 31 ? ~StepSet{0} : (StepSet{1} << (last + 1)) - 1;
  return upTo & (~StepSet{0} << first);
}

// Up to kChunkSteps consecutive steps of one column and which of their samples
// are shaded. The run's samples follow each other in the batch: its top
// samples in the order of their steps, then its bottom ones.
template <typename Int>
struct StepRun {
  Int firstStep;            // the step of bit 0
  StepSet top, bottom;      // steps whose top, bottom sample is shaded
  StepSet apart;            // steps above the centre row, whose passes write rows apart;
                            // only the column's last step lies beyond them
  Int topRow0, bottomRow0;  // the rows of the column's step 0
  std::int32_t column;
  std::int32_t slot;        // the column's place in its group
  std::int32_t samples;     // how many of the batch's samples are the run's
  std::int32_t topSamples;  // how many of those are top samples
};

// Calls visit(first, count) for each stretch of consecutive members of a set,
// lowest first: members first to first + count - 1.
template <typename Visit>
inline __attribute__((always_inline)) void ForEachStretch(StepSet bits, Visit&& visit) {
  // Adding the lowest member carries through the lowest stretch and clears it;
  // most sets are that one stretch.
  const StepSet rest = bits & (bits + (bits & (0u - bits)));
  if (rest == 0) {
    if (bits == 0) return;
    const std::int32_t first = LowestBit(bits);
    const StepSet gaps = ~(bits >> first);
    visit(first, gaps == 0 ? kChunkSteps : LowestBit(gaps));
    return;
  }
  while (bits != 0) {
    const std::int32_t first = LowestBit(bits);
    // Only a full set has no gap above its lowest member.
    const StepSet gaps = ~(bits >> first);
    visit(first, gaps == 0 ? kChunkSteps : LowestBit(gaps));
    bits &= bits + (bits & (0u - bits));
  }
}

// The rows and surface depths of one pass's samples in a column, in the order of
// their steps: the step j of each member b of steps (j = firstStep + b) has the
// row row0 + rowStep * j and the depth TruncToInt32(z + sqrt(span - dy * dy)),
// dy = dy0 + kStep * j; returns how many. Entries up to 3 past the last sample
// may be written. Where the other pass of the column has the same steps its
// depths are the same: sameDepths, when not null, holds them.
//
// Every depth lies from z to z + r. Where that is within the int32 range
// (inRange), each truncates without a check, and in 32 bits (radii up to 46340)
// dy * dy and span - dy * dy are exact in double precision, the same values as
// the integers converted: each stretch then goes four rows and two depths at a
// time.
template <std::int32_t kStep, typename Int>
inline std::int32_t PassSamples(StepSet steps, Int firstStep, Int row0, Int rowStep, Int dy0, Int span,
                                std::int32_t z, bool inRange, std::int32_t* __restrict rows,
                                std::int32_t* depths, const std::int32_t* sameDepths) {
  std::int32_t at = 0;
  if constexpr (std::is_same_v<Int, std::int32_t>) {
    if (inRange) {
      const __m128d centre = _mm_set1_pd(static_cast<double>(z)),
                    width = _mm_set1_pd(static_cast<double>(span));
      const __m128d twoSteps = _mm_set1_pd(2.0 * kStep);
      const __m128i rowSteps = _mm_set_epi32(3 * rowStep, 2 * rowStep, rowStep, 0);
      const __m128i fourRows = _mm_set1_epi32(4 * rowStep);
      ForEachStretch(steps, [&](std::int32_t first, std::int32_t count) {
        const std::int32_t j = firstStep + first;
        __m128i row = _mm_add_epi32(_mm_set1_epi32(row0 + rowStep * j), rowSteps);
        for (std::int32_t i = 0; i < count; i += 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + at + i), row);
          row = _mm_add_epi32(row, fourRows);
        }
        if (sameDepths != nullptr) {
          // Read to a whole vector: the lanes past the stretch are padding.
          for (std::int32_t i = 0; i < count; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depths + at + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(sameDepths + at + i)));
          }
          at += count;
          return;
        }
        const double dy = static_cast<double>(dy0 + kStep * j);
        __m128d rise = _mm_set_pd(dy + kStep, dy);
        for (std::int32_t i = 0; i < count; i += 2) {
          const __m128d depth = _mm_add_pd(centre, _mm_sqrt_pd(_mm_sub_pd(width, _mm_mul_pd(rise, rise))));
          rise = _mm_add_pd(rise, twoSteps);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(depths + at + i), TruncPair(depth));
        }
        at += count;
      });
      return at;
    }
  }
  ForEachStretch(steps, [&](std::int32_t first, std::int32_t count) {
    for (Int j = firstStep + first; j < firstStep + first + count; ++j) {
      const Int dy = dy0 + kStep * j;
      rows[at] = static_cast<std::int32_t>(row0 + rowStep * j);
      depths[at] = sameDepths != nullptr ? sameDepths[at]
                                         : TruncToInt32(z + SquareRoot(static_cast<double>(span - dy * dy)));
      ++at;
    }
  });
  return at;
}

}  // namespace tressil::raster
