#pragma once
// The glow of the light body: two fading bars, two diagonal rays and a halo,
// every write ORed into the buffer.

#include <cstdint>

#include "core/records.h"

namespace tressil {

void DrawGlow(const PixelBuffer& frame, std::int32_t cx, std::int32_t cy, std::int32_t size,
              PackedColor glowColor, PackedColor maskColor, std::int32_t reserved);

}  // namespace tressil
