#pragma once
// Two double lanes in SSE2 registers: the shading kernel of every target.

#include <emmintrin.h>

#include <cstdint>

#include "core/records.h"
#include "render/double_pairs.h"
#include "render/int_lanes.h"

namespace tressil {

struct Sse2Lanes : PackedIntLanes {
  static constexpr int kWidth = 2;
  using D = __m128d;
  static D Splat(double v) { return _mm_set1_pd(v); }
  static D Load(const double* p) { return _mm_loadu_pd(p); }
  static void Store(double* p, D v) { _mm_storeu_pd(p, v); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm_div_pd(a, b); }
  static D Sqrt(D a) { return _mm_sqrt_pd(a); }
  static D Min(D a, D b) { return MinPair(a, b); }
  static D Max(D a, D b) { return MaxPair(a, b); }
  static D Gt(D a, D b) { return _mm_cmpgt_pd(a, b); }
  static D Ge(D a, D b) { return _mm_cmpge_pd(a, b); }
  static D NotLt(D a, D b) { return _mm_cmpnlt_pd(a, b); }
  static D NotEq(D a, D b) { return _mm_cmpneq_pd(a, b); }
  static D NotANumber(D a) { return NotANumberPair(a); }
  static D And(D a, D b) { return _mm_and_pd(a, b); }
  static D Select(D mask, D a, D b) { return SelectPair(mask, a, b); }
  static int Bits(D mask) { return _mm_movemask_pd(mask); }
  static I LoadInts(const std::int32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
  static void StoreInts(PackedColor* p, I v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
  static D ToDouble(I v) { return _mm_cvtepi32_pd(v); }
  static I Trunc(D v) { return TruncPair(v); }
  static int IntBits(I mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)) & 3; }
  // Writes first + k for each set bit k of the lane bits, lowest first, to out
  // (two entries written whatever the bits); returns how many are set.
  static std::int32_t Compact(int bits, std::int32_t first, std::int32_t* out) {
    out[0] = first + (bits == 2);
    out[1] = first + 1;
    return (bits & 1) + (bits >> 1);
  }
};

}  // namespace tressil
