#pragma once
// Two double lanes in SSE2 registers: the shading kernel of every target. And
// four as two such registers side by side, for targets without a wider vector
// (WebAssembly): the same operations on each half, twice the samples to each
// pass of the kernel's loops, whose independent halves the processor overlaps.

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

struct Sse2PairLanes : PackedIntLanes {
  static constexpr int kWidth = 4;
  struct D {
    __m128d lo, hi;  // lanes 0 and 1, lanes 2 and 3
  };
  static D Splat(double v) { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
  static D Load(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
  static void Store(double* p, D v) {
    _mm_storeu_pd(p, v.lo);
    _mm_storeu_pd(p + 2, v.hi);
  }
  static D Add(D a, D b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
  static D Sub(D a, D b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
  static D Mul(D a, D b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
  static D Div(D a, D b) { return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
  static D Sqrt(D a) { return {_mm_sqrt_pd(a.lo), _mm_sqrt_pd(a.hi)}; }
  static D Min(D a, D b) { return {MinPair(a.lo, b.lo), MinPair(a.hi, b.hi)}; }
  static D Max(D a, D b) { return {MaxPair(a.lo, b.lo), MaxPair(a.hi, b.hi)}; }
  static D Gt(D a, D b) { return {_mm_cmpgt_pd(a.lo, b.lo), _mm_cmpgt_pd(a.hi, b.hi)}; }
  static D Ge(D a, D b) { return {_mm_cmpge_pd(a.lo, b.lo), _mm_cmpge_pd(a.hi, b.hi)}; }
  static D NotLt(D a, D b) { return {_mm_cmpnlt_pd(a.lo, b.lo), _mm_cmpnlt_pd(a.hi, b.hi)}; }
  static D NotEq(D a, D b) { return {_mm_cmpneq_pd(a.lo, b.lo), _mm_cmpneq_pd(a.hi, b.hi)}; }
  static D And(D a, D b) { return {_mm_and_pd(a.lo, b.lo), _mm_and_pd(a.hi, b.hi)}; }
  static D Select(D mask, D a, D b) {
    return {SelectPair(mask.lo, a.lo, b.lo), SelectPair(mask.hi, a.hi, b.hi)};
  }
  static int Bits(D mask) { return _mm_movemask_pd(mask.lo) | _mm_movemask_pd(mask.hi) << 2; }
  static I LoadInts(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void StoreInts(PackedColor* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static D ToDouble(I v) { return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v))}; }
  static I Trunc(D v) { return _mm_unpacklo_epi64(TruncPair(v.lo), TruncPair(v.hi)); }
  static int IntBits(I mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)); }
  // Writes first + k for each set bit k of the lane bits, lowest first, to out
  // (four entries written whatever the bits); returns how many are set.
  static std::int32_t Compact(int bits, std::int32_t first, std::int32_t* out) {
    std::int32_t set = 0;
    for (std::int32_t k = 0; k < kWidth; ++k) {
      out[set] = first + k;
      set += (bits >> k) & 1;
    }
    return set;
  }
};

}  // namespace tressil
