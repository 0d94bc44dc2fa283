#pragma once
// Integer arithmetic on packed 0xAARRGGBB colours.

#include <cstdint>

#include "core/records.h"

namespace tressil {

// Mixes first toward second by step / steps, channel by channel, alpha included.
// Step 0 (or below) gives first unchanged; step at or beyond steps gives second.
PackedColor BlendColor(PackedColor first, PackedColor second, std::int32_t steps, std::int32_t step);

// Lowers red, green and blue by level * 255 / steps, clamped at 0; alpha 0.
// A negative level, zero steps or a level above steps gives 0.
PackedColor FadeColor(PackedColor color, std::int32_t level, std::int32_t steps);

}  // namespace tressil
