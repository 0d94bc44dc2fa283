#include "render/color.h"

#include "core/wrap_int.h"

namespace tressil {
namespace {

// Up to this many steps a weighted sum of two bytes fits in 32 bits.
constexpr std::int32_t kMaxNarrowSteps = INT32_MAX / 255;

}  // namespace

PackedColor BlendColor(PackedColor first, PackedColor second, std::int32_t steps, std::int32_t step) {
  if (step <= 0) return first;
  // Callers keep 0 <= step <= steps; past either end the nearer colour stands, so
  // nothing divides by zero and every channel stays a byte.
  if (step >= steps) return second;
  const std::int32_t keep = steps - step;
  PackedColor out = 0;
  if (steps <= kMaxNarrowSteps) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      const std::int32_t a = static_cast<std::int32_t>((first >> shift) & 255u);
      const std::int32_t b = static_cast<std::int32_t>((second >> shift) & 255u);
      out += static_cast<PackedColor>((a * keep + b * step) / steps) << shift;
    }
  } else {
    for (int shift = 24; shift >= 0; shift -= 8) {
      const std::int64_t a = (first >> shift) & 255u;
      const std::int64_t b = (second >> shift) & 255u;
      out += static_cast<PackedColor>((a * keep + b * step) / steps) << shift;
    }
  }
  return out;
}

}  // namespace tressil
