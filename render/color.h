#pragma once
// Integer arithmetic on packed 0xAARRGGBB colours.

#include <cstdint>

#include "core/records.h"
#include "core/wrap_int.h"

namespace tressil {

// Mixes first toward second by step / steps, channel by channel, alpha included.
// Step 0 (or below) gives first unchanged; step at or beyond steps gives second.
PackedColor BlendColor(PackedColor first, PackedColor second, std::int32_t steps, std::int32_t step);

// Lowers red, green and blue by level * 255 / steps, clamped at 0; alpha 0.
// A negative level, zero steps or a level above steps gives 0. Inline: the
// glow takes one or two for each pixel of its bars' length.
inline PackedColor FadeColor(PackedColor color, std::int32_t level, std::int32_t steps) {
  if (level < 0 || steps == 0 || steps < level) return 0;
  const std::int32_t k = WrapMul(level, 255) / steps;
  PackedColor out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    std::int32_t channel = static_cast<std::int32_t>((color >> shift) & 255u) - k;
    if (channel <= 0) continue;
    // A wrapped product can make k negative; a byte never grows past 255.
    if (channel > 255) channel = 255;
    out |= static_cast<PackedColor>(channel) << shift;
  }
  return out;
}

}  // namespace tressil
