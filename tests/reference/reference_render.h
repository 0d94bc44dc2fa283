#pragma once
// The straightforward renderer: colour blending, lighting, sphere rasteriser and
// glow written step by step as the scene defines them, with no shortcut. It is
// kept only to check the module's renderer against, frame by frame and bit by
// bit, and to measure it.

#include <cstdint>

#include "core/records.h"

namespace tressil::reference {

PackedColor BlendColor(PackedColor first, PackedColor second, std::int32_t steps, std::int32_t step);
PackedColor FadeColor(PackedColor color, std::int32_t level, std::int32_t steps);

PackedColor ShadeDiffuse(PackedColor base, std::int32_t px, std::int32_t py, std::int32_t pz,
                         std::uint32_t attenuation, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                         double diffuse, std::int32_t cx, std::int32_t cy, std::int32_t cz, double ambient);
PackedColor ShadeMirrorSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                                PackedColor specular, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                                double gain, std::int32_t shininess, std::int32_t cx, std::int32_t cy,
                                std::int32_t cz, std::int32_t ex, std::int32_t ey, std::int32_t ez);
PackedColor ShadeTableSpecular(const SpecularTable& table, PackedColor color, std::int32_t px,
                               std::int32_t py, std::int32_t pz, PackedColor specular, std::int32_t lx,
                               std::int32_t ly, std::int32_t lz, double gain, std::int32_t shininess,
                               std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t ex,
                               std::int32_t ey, std::int32_t ez);

void DrawSphere(const PixelBuffer& frame, const Sphere& sphere, const Camera& camera, const Light& light,
                const SpecularTable& specularTable, std::int32_t quality);

void DrawGlow(const PixelBuffer& frame, std::int32_t cx, std::int32_t cy, std::int32_t size,
              PackedColor glowColor, PackedColor maskColor, std::int32_t reserved);

// Floor of the square root; 0 for 0 and below.
std::int32_t ISqrt(std::int32_t x);

// One whole frame over the module's state: the module's own scene step, drawn
// with the functions above.
std::int32_t RenderFrame(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch,
                         const std::uint8_t* audio);

}  // namespace tressil::reference
