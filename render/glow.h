#pragma once
// The glow of the light body: two fading bars, two diagonal rays and a halo,
// every write ORed into the buffer.

#include <cstdint>

#include "plugin/scene_records.h"

namespace tressil {

void DrawGlow(std::uint32_t* pixels, std::int32_t cx, std::int32_t cy, std::int32_t size,
              PackedColor glowColor, PackedColor maskColor, std::int32_t reserved,
              std::int32_t width, std::int32_t height, std::int32_t pitch);

}  // namespace tressil
