#pragma once
// Paints a projected sphere as a lit, shaded disc, clipped to the buffer.

#include <cstdint>

#include "plugin/scene_records.h"

namespace tressil {

// Row step for a disc of this radius: every rowStep-th row of a column is shaded
// and the rows between are blended. A quality of 0 shades every row.
std::int32_t RowStepFor(std::int32_t radius, std::int32_t quality);

void DrawSphere(std::uint32_t* pixels, const Sphere& sphere, std::int32_t width,
                std::int32_t height, std::int32_t pitch, const Camera& camera, const Light& light,
                std::int32_t quality);

}  // namespace tressil
