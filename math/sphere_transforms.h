#pragma once
// Rotation, translation and perspective projection of spheres, in integer
// scene coordinates with truncation after every plane.

#include <cstdint>

#include "core/records.h"

namespace tressil {

// Turns the point in the x-z, then y-z, then x-y plane by whole-degree angles.
void RotatePoint(const SineTable& sines, std::int32_t& x, std::int32_t& y, std::int32_t& z,
                 std::int32_t angleXZ, std::int32_t angleYZ, std::int32_t angleXY);

void RotateSpheres(const SineTable& sines, Sphere* spheres, std::int32_t count, std::int32_t angleXZ,
                   std::int32_t angleYZ, std::int32_t angleXY);

void TranslateSpheres(Sphere* spheres, std::int32_t count, std::int32_t dx, std::int32_t dy, std::int32_t dz);

// Projects through the camera onto a frame of this size: x and y become pixel
// coordinates, radius a pixel radius (0 at or behind the eye, else at least 1);
// z is kept.
void ProjectSpheres(Sphere* spheres, std::int32_t count, const Camera& camera, std::int32_t width,
                    std::int32_t height);

}  // namespace tressil
