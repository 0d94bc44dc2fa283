#pragma once
// Eight double lanes in AVX-512 registers, for processors (and systems) that
// have them, with the 32-bit integers eight to an AVX2 register. Comparisons
// give mask registers, which And and Select take where the narrower kernels
// take vectors of all-ones or all-zero lanes. Only code compiled for these instructions may use them: a
// caller includes the kernel built on them between TRESSIL_AVX512_BEGIN and TRESSIL_AVX512_END.

#include <immintrin.h>

#include <cstdint>

#include "core/records.h"
#include "render/lanes_avx.h"

// clang-format off
#if defined(__clang__)
#define TRESSIL_AVX512_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2,avx512f,avx512dq,avx512bw,avx512vl\"))), apply_to = function)")
#define TRESSIL_AVX512_END _Pragma("clang attribute pop")
#else
#define TRESSIL_AVX512_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,avx512f,avx512dq,avx512bw,avx512vl\")")
#define TRESSIL_AVX512_END _Pragma("GCC pop_options")
#endif
// clang-format on

namespace tressil {

TRESSIL_AVX512_BEGIN

struct Avx512Lanes {
  static constexpr int kWidth = 8;
  using D = __m512d;
  using I = __m256i;
  using M = __mmask8;
  static D Splat(double v) { return _mm512_set1_pd(v); }
  static D Load(const double* p) { return _mm512_loadu_pd(p); }
  static void Store(double* p, D v) { _mm512_storeu_pd(p, v); }
  static D Add(D a, D b) { return _mm512_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm512_div_pd(a, b); }
  static D Sqrt(D a) { return _mm512_sqrt_pd(a); }
  static D Min(D a, D b) { return _mm512_min_pd(a, b); }
  static D Max(D a, D b) { return _mm512_max_pd(a, b); }
  static M Gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OS); }
  static M Ge(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OS); }
  static M NotLt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_NLT_US); }
  static M NotEq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ); }
  static M And(M a, M b) { return static_cast<M>(a & b); }
  // v in the lanes of the mask, +0 elsewhere.
  static D And(M mask, D v) { return _mm512_maskz_mov_pd(mask, v); }
  static D Select(M mask, D a, D b) { return _mm512_mask_blend_pd(mask, b, a); }
  static int Bits(M mask) { return static_cast<int>(mask); }
  static I LoadInts(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void StoreInts(PackedColor* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static D ToDouble(I v) { return _mm512_cvtepi32_pd(v); }
  static I Trunc(D v) { return _mm512_cvttpd_epi32(v); }
  static I SplatInt(std::int32_t v) { return _mm256_set1_epi32(v); }
  static I SubInts(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I Pack(I r, I g, I b) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)), b);
  }
  static I SelectIntsBy(I mask, I a, I b) { return _mm256_blendv_epi8(b, a, mask); }
  static I AndInts(I a, I b) { return _mm256_and_si256(a, b); }
  static I EqInts(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
  template <int kBits>
  static I ShiftRightInts(I v) {
    return _mm256_srli_epi32(v, kBits);
  }
  static int IntBits(I mask) { return _mm256_movemask_ps(_mm256_castsi256_ps(mask)); }
  // Writes first + k for each set bit k of the lane bits, lowest first, to out
  // (eight entries written whatever the bits); returns how many are set.
  static std::int32_t Compact(int bits, std::int32_t first, std::int32_t* out) {
    const int low = bits & 15, high = bits >> 4;
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_add_epi32(_mm_set1_epi32(first),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(kCompactedLanes[low].lanes))));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + kSetBits[low]),
        _mm_add_epi32(_mm_set1_epi32(first + 4),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(kCompactedLanes[high].lanes))));
    return kSetBits[low] + kSetBits[high];
  }
};

TRESSIL_AVX512_END

}  // namespace tressil
