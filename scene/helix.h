#pragma once
// The two strands of the double helix: colours at set-up, placement every frame.

#include <cstdint>

#include "core/records.h"

namespace tressil {

// A colour ramp from first to second over the first half and back over the
// second, and the shading parameters of every strand sphere.
void InitStrandColors(Sphere* strand, std::int32_t count, PackedColor first, PackedColor second);

// Places the spheres on a coil wound around a ring of radius width, and sets their
// size and flash from the bands.
void PlaceHelix(const SineTable& sines, Sphere* strand, std::int32_t count, const std::int32_t* bands,
                std::int32_t bandCount, std::int32_t width, std::int32_t phase);

}  // namespace tressil
