#pragma once
// Paints projected spheres as lit, shaded discs, clipped to the buffer.

#include <cstdint>

#include "plugin/scene_records.h"
#include "render/listed_sphere.h"

namespace tressil {

// Row step for a disc of this radius: every rowStep-th row of a column is shaded
// and the rows between are blended. A quality of 0 shades every row.
std::int32_t RowStepFor(std::int32_t radius, std::int32_t quality);

void DrawSphere(std::uint32_t* pixels, const Sphere& sphere, std::int32_t width, std::int32_t height,
                std::int32_t pitch, const Camera& camera, const Light& light, std::int32_t quality);

// The spheres of the list in order, each as DrawSphere draws it, except that no
// sample is shaded, and no pixel written, where every pixel and fill that
// depends on it is overwritten by a later sphere of the list.
void DrawSpheres(std::uint32_t* pixels, ListedSphere* list, std::int32_t count, std::int32_t width,
                 std::int32_t height, std::int32_t pitch, const Camera& camera, const Light& light);

}  // namespace tressil
