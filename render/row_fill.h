#pragma once
// The colours of the rows between two shaded samples of a column: for k = 1 to
// rowStep - 1, BlendColor(sample, previous, rowStep, k), four samples' at once
// and without a division.
//
// Each channel is (a * (rowStep - k) + b * k) / rowStep with bytes a and b. For
// steps 2 and 4 the fills are floored means: with m = (a + b) / 2, (3a + b) / 4
// is (a + m) / 2, since writing a + b = 2m + e (e = 0 or 1), (3a + b) / 4 =
// (a + m) / 2 + e / 4, which adds less than a half to a value that is whole or
// half-whole; so four bytes at a time, (x & y) + ((x ^ y) >> 1) per byte. For
// step 3 the numerator n is at most 255 * 3 and fits a 16-bit lane, and
// division by 3 is (n * 43691) >> 17: 43691 = (2^17 + 1) / 3, so n * 43691 / 2^17
// equals n / 3 + n / (3 * 2^17); with n = 3q + r (r = 0, 1, 2) its floor is q
// exactly when r + n / 2^17 < 3, which holds for every n below 2^17.

#include <emmintrin.h>

#include <cstdint>
#include <utility>

#include "core/records.h"
#include "render/processor_probe.h"

#if TRESSIL_WIDE_LANES
#include <tmmintrin.h>
#endif

namespace tressil {

// The fills of count samples of one pass, each sample's toward the one before
// it and the first's toward previous, for steps 2 to 4: four samples' at once,
// fills[k - 1][i] the colour k rows from sample i. samples is read to count
// rounded up to a multiple of 4; fills must hold as many.
template <std::int32_t kStep>
inline void PassFillColors(const PackedColor* samples, PackedColor previous, std::int32_t count,
                           PackedColor* const* fills) {
  static_assert(kStep >= 2 && kStep <= 4, "fills between samples");
  const __m128i low = _mm_set1_epi32(0x7F7F7F7F);
  const auto means = [low](__m128i x, __m128i y) {
    return _mm_add_epi32(_mm_and_si128(x, y), _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(x, y), 1), low));
  };
  // (2a + b) / 3 and (a + 2b) / 3 of the bytes of two samples in 16-bit lanes.
  const __m128i third = _mm_set1_epi16(static_cast<short>(43691));
  const auto thirds = [third](__m128i a, __m128i b) {
    const __m128i sum = _mm_add_epi16(a, b);
    return std::pair{_mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(sum, a), third), 1),
                     _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(sum, b), third), 1)};
  };
  __m128i carry = _mm_cvtsi32_si128(static_cast<int>(previous));
  for (std::int32_t i = 0; i < count; i += 4) {
    const __m128i sample = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    const __m128i before = _mm_or_si128(_mm_slli_si128(sample, 4), carry);
    carry = _mm_srli_si128(sample, 12);
    if constexpr (kStep == 3) {
      const __m128i zero = _mm_setzero_si128();
      const auto [nearLow, farLow] = thirds(_mm_unpacklo_epi8(sample, zero), _mm_unpacklo_epi8(before, zero));
      const auto [nearHigh, farHigh] =
          thirds(_mm_unpackhi_epi8(sample, zero), _mm_unpackhi_epi8(before, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fills[0] + i), _mm_packus_epi16(nearLow, nearHigh));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fills[1] + i), _mm_packus_epi16(farLow, farHigh));
      continue;
    }
    const __m128i mean = means(sample, before);
    if constexpr (kStep == 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fills[0] + i), mean);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fills[0] + i), means(sample, mean));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fills[1] + i), mean);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fills[2] + i), means(before, mean));
    }
  }
}

#if TRESSIL_WIDE_LANES
// PassFillColors<3> for processors with SSSE3 (every one with AVX): the
// numerators 2a + b and a + 2b come from one multiply-add of each byte pair,
// the same integers as the sums above, so the same fills.
__attribute__((target("ssse3"))) inline void PassThirdsWide(const PackedColor* samples, PackedColor previous,
                                                            std::int32_t count, PackedColor* const* fills) {
  const __m128i third = _mm_set1_epi16(static_cast<short>(43691));
  const __m128i nearWeights = _mm_set1_epi16(0x0102), farWeights = _mm_set1_epi16(0x0201);
  const auto thirds = [third](__m128i numerator) {
    return _mm_srli_epi16(_mm_mulhi_epu16(numerator, third), 1);
  };
  __m128i carry = _mm_cvtsi32_si128(static_cast<int>(previous));
  for (std::int32_t i = 0; i < count; i += 4) {
    const __m128i sample = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    const __m128i before = _mm_or_si128(_mm_slli_si128(sample, 4), carry);
    carry = _mm_srli_si128(sample, 12);
    // Each byte of the sample beside the same byte of the one before it.
    const __m128i low = _mm_unpacklo_epi8(sample, before), high = _mm_unpackhi_epi8(sample, before);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fills[0] + i),
                     _mm_packus_epi16(thirds(_mm_maddubs_epi16(low, nearWeights)),
                                      thirds(_mm_maddubs_epi16(high, nearWeights))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fills[1] + i),
                     _mm_packus_epi16(thirds(_mm_maddubs_epi16(low, farWeights)),
                                      thirds(_mm_maddubs_epi16(high, farWeights))));
  }
}
#endif

}  // namespace tressil
