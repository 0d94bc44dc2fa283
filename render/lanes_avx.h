#pragma once
// Four double lanes in AVX registers, for processors that have them. Only code
// compiled for AVX may use these: a caller includes the kernel built on them
// between TRESSIL_AVX_BEGIN and TRESSIL_AVX_END.

#include <immintrin.h>

#include <cstdint>

#include "core/records.h"
#include "render/int_lanes.h"

#if defined(__clang__)
#define TRESSIL_AVX_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx\"))), apply_to = function)")
#define TRESSIL_AVX_END _Pragma("clang attribute pop")
#else
#define TRESSIL_AVX_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx\")")
#define TRESSIL_AVX_END _Pragma("GCC pop_options")
#endif

namespace tressil {

// For each set of four lane bits, the set lanes in order, and how many.
struct CompactedLanes {
  std::int32_t lanes[4];
};
inline constexpr std::int32_t kSetBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
alignas(16) inline constexpr CompactedLanes kCompactedLanes[16] = {
    {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{2, 0, 0, 0}}, {{0, 2, 0, 0}},
    {{1, 2, 0, 0}}, {{0, 1, 2, 0}}, {{3, 0, 0, 0}}, {{0, 3, 0, 0}}, {{1, 3, 0, 0}}, {{0, 1, 3, 0}},
    {{2, 3, 0, 0}}, {{0, 2, 3, 0}}, {{1, 2, 3, 0}}, {{0, 1, 2, 3}},
};

TRESSIL_AVX_BEGIN

struct AvxLanes : PackedIntLanes {
  static constexpr int kWidth = 4;
  using D = __m256d;
  static D Splat(double v) { return _mm256_set1_pd(v); }
  static D Load(const double* p) { return _mm256_loadu_pd(p); }
  static void Store(double* p, D v) { _mm256_storeu_pd(p, v); }
  static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm256_div_pd(a, b); }
  static D Sqrt(D a) { return _mm256_sqrt_pd(a); }
  static D Min(D a, D b) { return _mm256_min_pd(a, b); }
  static D Max(D a, D b) { return _mm256_max_pd(a, b); }
  static D Gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
  static D Ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OS); }
  static D NotLt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NLT_US); }
  static D NotEq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  static D And(D a, D b) { return _mm256_and_pd(a, b); }
  static D Select(D mask, D a, D b) {
    return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
  }
  // The masks of the comparisons are all ones or all zeros in each lane, so
  // the top bit of each byte chooses as the mask itself would.
  static I SelectIntsBy(I mask, I a, I b) { return _mm_blendv_epi8(b, a, mask); }
  static int Bits(D mask) { return _mm256_movemask_pd(mask); }
  static I LoadInts(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void StoreInts(PackedColor* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static D ToDouble(I v) { return _mm256_cvtepi32_pd(v); }
  static I Trunc(D v) { return _mm256_cvttpd_epi32(v); }
  static int IntBits(I mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)); }
  // Writes first + k for each set bit k of the lane bits, lowest first, to out
  // (four entries written whatever the bits); returns how many are set.
  static std::int32_t Compact(int bits, std::int32_t first, std::int32_t* out) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_add_epi32(_mm_set1_epi32(first),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(kCompactedLanes[bits].lanes))));
    return kSetBits[bits];
  }
};

TRESSIL_AVX_END

}  // namespace tressil
