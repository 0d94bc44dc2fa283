#pragma once
// Per-point lighting in double precision: diffuse with an ambient floor, and a
// mirror or table-weighted specular highlight.

#include <cstdint>

#include "plugin/scene_records.h"

namespace tressil {

// Scales the base colour's red, green and blue by the diffuse term plus ambient/255,
// capped at 1. Alpha of the result is 0.
PackedColor ShadeDiffuse(PackedColor base, std::int32_t px, std::int32_t py, std::int32_t pz,
                         std::uint32_t attenuation, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                         double diffuse, std::int32_t cx, std::int32_t cy, std::int32_t cz,
                         double ambient);

// Adds c^shininess * gain of the specular colour, where c is the cosine between
// the mirrored light direction and the eye direction (from 0.1 on).
PackedColor ShadeMirrorSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                                PackedColor specular, std::int32_t lx, std::int32_t ly,
                                std::int32_t lz, double gain, std::int32_t shininess,
                                std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t ex,
                                std::int32_t ey, std::int32_t ez);

// As the mirror highlight, further weighted by the specular table at the angle
// between the normal and the light-plus-eye vector.
PackedColor ShadeTableSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                               PackedColor specular, std::int32_t lx, std::int32_t ly,
                               std::int32_t lz, double gain, std::int32_t shininess,
                               std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t ex,
                               std::int32_t ey, std::int32_t ez);

// The table entry at the whole-degree angle between N and L + V; 0 behind the
// tangent plane.
double SpecularLookup(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t lx,
                      std::int32_t ly, std::int32_t lz, std::int32_t vx, std::int32_t vy,
                      std::int32_t vz);

// Fills sceneState.specularTable with the distribution of roughness m. Needs the
// sine table.
void BuildSpecularTable(double m);

}  // namespace tressil
