#pragma once
// The 32-bit integer operations of the shading kernels: four elements of an
// SSE2 register, the same for either width of the double lanes.

#include <emmintrin.h>

#include <cstdint>

#include "core/records.h"
#include "render/double_pairs.h"

namespace tressil {

struct PackedIntLanes {
  using I = __m128i;
  static I SplatInt(std::int32_t v) { return _mm_set1_epi32(v); }
  static I SubInts(I a, I b) { return _mm_sub_epi32(a, b); }
  static I Pack(I r, I g, I b) {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
  }
  static I SelectIntsBy(I mask, I a, I b) { return SelectInts(mask, a, b); }
  static I AndInts(I a, I b) { return _mm_and_si128(a, b); }
  static I EqInts(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  template <int kBits>
  static I ShiftRightInts(I v) {
    return _mm_srli_epi32(v, kBits);
  }
};

}  // namespace tressil
