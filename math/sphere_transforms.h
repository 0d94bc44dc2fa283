#pragma once
// Rotation, translation and perspective projection of spheres, in integer
// scene coordinates with truncation after every plane.

#include <cstdint>

#include "plugin/scene_records.h"

namespace tressil {

// Turns the point in the x-z, then y-z, then x-y plane by whole-degree angles.
void RotatePoint(std::int32_t& x, std::int32_t& y, std::int32_t& z, std::int32_t angleA, std::int32_t angleB,
                 std::int32_t angleC);

void RotateSpheres(Sphere* spheres, std::int32_t count, std::int32_t angleA, std::int32_t angleB,
                   std::int32_t angleC);

void TranslateSpheres(Sphere* spheres, std::int32_t count, std::int32_t dx, std::int32_t dy, std::int32_t dz);

// Projects through sceneState.camera: x and y become pixel coordinates, radius a
// pixel radius (0 at or behind the eye, else at least 1); z is kept.
void ProjectSpheres(Sphere* spheres, std::int32_t count, std::int32_t width, std::int32_t height);

}  // namespace tressil
