#pragma once
// Operations on two doubles (and four 32-bit integers) in an SSE2 register that
// WebAssembly has as single instructions, while emscripten's SSE2 header builds
// them from several (a truncation even from a library call per lane). Each
// gives the SSE2 instruction's bits for every operand the kernels pass it.

#include <emmintrin.h>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace tressil {

// Truncation toward zero of both lanes into the low two 32-bit lanes, the high
// two 0. The saturating truncation differs from the SSE2 one only outside the
// int32 range or for a NaN, which no caller converts.
inline __m128i TruncPair(__m128d v) {
#if defined(__wasm_simd128__)
  return (__m128i)(wasm_i32x4_trunc_sat_f64x2_zero((v128_t)(v)));
#else
  return _mm_cvttpd_epi32(v);
#endif
}

// a < b ? a : b per lane (b where either is a NaN, or for zeros of both signs),
// as the SSE2 minimum; the pseudo-minimum takes its operands the other way round.
inline __m128d MinPair(__m128d a, __m128d b) {
#if defined(__wasm_simd128__)
  return (__m128d)(wasm_f64x2_pmin((v128_t)(b), (v128_t)(a)));
#else
  return _mm_min_pd(a, b);
#endif
}

// a > b ? a : b per lane, as the SSE2 maximum.
inline __m128d MaxPair(__m128d a, __m128d b) {
#if defined(__wasm_simd128__)
  return (__m128d)(wasm_f64x2_pmax((v128_t)(b), (v128_t)(a)));
#else
  return _mm_max_pd(a, b);
#endif
}

// The bits of a where mask is set, of b elsewhere.
inline __m128d SelectPair(__m128d mask, __m128d a, __m128d b) {
#if defined(__wasm_simd128__)
  return (__m128d)(wasm_v128_bitselect((v128_t)(a), (v128_t)(b), (v128_t)(mask)));
#else
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
#endif
}
inline __m128i SelectInts(__m128i mask, __m128i a, __m128i b) {
#if defined(__wasm_simd128__)
  return (__m128i)(wasm_v128_bitselect((v128_t)(a), (v128_t)(b), (v128_t)(mask)));
#else
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
#endif
}

}  // namespace tressil
