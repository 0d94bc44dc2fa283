#pragma once
// Per-point lighting in double precision: diffuse with an ambient floor, and a
// mirror or table-weighted specular highlight.

#include <cmath>
#include <cstdint>

#include "core/records.h"

namespace tressil {

// The ambient level's scale: ambient / 255 is formed as ambient * kInv255.
inline constexpr double kInv255 = 1.0 / 255.0;

// Scales the base colour's red, green and blue by the diffuse term plus ambient/255,
// capped at 1. Alpha of the result is 0.
PackedColor ShadeDiffuse(PackedColor base, std::int32_t px, std::int32_t py, std::int32_t pz,
                         std::uint32_t attenuation, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                         double diffuse, std::int32_t cx, std::int32_t cy, std::int32_t cz, double ambient);

// Adds c^shininess * gain of the specular colour, where c is the cosine between
// the mirrored light direction and the eye direction (from 0.1 on).
PackedColor ShadeMirrorSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                                PackedColor specular, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                                double gain, std::int32_t shininess, std::int32_t cx, std::int32_t cy,
                                std::int32_t cz, std::int32_t ex, std::int32_t ey, std::int32_t ez);

// As the mirror highlight, further weighted by the specular table at the angle
// between the normal and the light-plus-eye vector.
PackedColor ShadeTableSpecular(const SpecularTable& table, PackedColor color, std::int32_t px,
                               std::int32_t py, std::int32_t pz, PackedColor specular, std::int32_t lx,
                               std::int32_t ly, std::int32_t lz, double gain, std::int32_t shininess,
                               std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t ex,
                               std::int32_t ey, std::int32_t ez);

// The table entry at the whole-degree angle between N and L + V; 0 behind the
// tangent plane.
double SpecularLookup(const SpecularTable& table, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                      std::int32_t lx, std::int32_t ly, std::int32_t lz, std::int32_t vx, std::int32_t vy,
                      std::int32_t vz);

// Fills the table with the distribution of roughness m, by whole degrees of the
// sine table.
void BuildSpecularTable(SpecularTable& table, const SineTable& sines, double m);

// The scene's table: BuildSpecularTable of roughness 0.3 on BuildSineTable's
// sines, with the same bits on every target.
void BuildSceneSpecularTable(SpecularTable& table);

// Below this mirror cosine a highlight of this gain, shininess and specular
// colour cannot change any channel of the colour it brightens, so its power
// need not be taken. 0 when no cosine is safe to skip.
double HighlightCosineFloor(double gain, std::int32_t shininess, PackedColor specular);

// One channel of a colour brightened by share of a specular channel. A sum that
// is not finite never reaches the integer conversion: a NaN (an infinite share
// of a zero specular channel) keeps the colour's channel, and anything at or
// beyond 255, infinity included, saturates. A negative sum, possible only with
// a negative gain, stops at 0.
inline std::uint32_t BrightenChannel(double share, std::uint32_t specular, std::uint32_t channel) {
  const double sum = share * specular + channel;
  if (std::isnan(sum)) return channel;
  if (sum >= 255.0) return 255;
  if (sum <= 0.0) return 0;
  return static_cast<std::uint32_t>(sum);
}

// The colour with share of the specular colour added to red, green and blue; alpha 0.
inline PackedColor Brighten(PackedColor color, PackedColor specular, double share) {
  return (BrightenChannel(share, (specular >> 16) & 255u, (color >> 16) & 255u) << 16) |
         (BrightenChannel(share, (specular >> 8) & 255u, (color >> 8) & 255u) << 8) |
         BrightenChannel(share, specular & 255u, color & 255u);
}

}  // namespace tressil
