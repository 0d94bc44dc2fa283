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
                         double diffuse, std::int32_t cx, std::int32_t cy, std::int32_t cz, double ambient);

// Adds c^shininess * gain of the specular colour, where c is the cosine between
// the mirrored light direction and the eye direction (from 0.1 on).
PackedColor ShadeMirrorSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                                PackedColor specular, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                                double gain, std::int32_t shininess, std::int32_t cx, std::int32_t cy,
                                std::int32_t cz, std::int32_t ex, std::int32_t ey, std::int32_t ez);

// As the mirror highlight, further weighted by the specular table at the angle
// between the normal and the light-plus-eye vector.
PackedColor ShadeTableSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                               PackedColor specular, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                               double gain, std::int32_t shininess, std::int32_t cx, std::int32_t cy,
                               std::int32_t cz, std::int32_t ex, std::int32_t ey, std::int32_t ez);

// The table entry at the whole-degree angle between N and L + V; 0 behind the
// tangent plane.
double SpecularLookup(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t lx, std::int32_t ly,
                      std::int32_t lz, std::int32_t vx, std::int32_t vy, std::int32_t vz);

// Fills sceneState.specularTable with the distribution of roughness m. Needs the
// sine table.
void BuildSpecularTable(double m);

// Below this mirror cosine a highlight of this gain, shininess and specular
// colour cannot change any channel of the colour it brightens, so its power
// need not be taken. 0 when no cosine is safe to skip.
double HighlightCosineFloor(double gain, std::int32_t shininess, PackedColor specular);

enum class Highlight : std::int32_t { None, Mirror, Table };

// Everything the shading of one sphere's samples shares, with the terms that do
// not change from sample to sample worked out once.
struct SampleShading {
  std::int32_t centerX, centerY, centerZ;
  std::int32_t lightX, lightY, lightZ;
  std::int32_t eyeX, eyeY, eyeZ;
  std::uint32_t attenuation;
  double diffuse;
  double ambient;      // 0 to 255, as ShadeDiffuse takes it
  double ambientTerm;  // ambient / 255 as ShadeDiffuse forms it
  PackedColor specular;
  double specularRed, specularGreen, specularBlue;
  double gain;
  std::int32_t shininess;
  Highlight highlight;
  double cosineFloor;  // HighlightCosineFloor of the mirror highlight
  bool settles;        // the highlight's outcome may be settled without its power
  // Set by a caller whose samples keep every difference of coordinates within
  // 32 bits (points within the sphere, all coordinates within 2^29): the
  // differences are then taken as doubles. PrepareSampleShading leaves it unset.
  bool plainDifferences;
  std::int32_t lanes;  // 4 with the wide kernel, else 2
};

// The highlight is the table one for useTableSpecular 1, else the mirror one for
// useMirrorSpecular 1, else none; lanes 4 asks for the wide kernel, which is
// used only where the processor has it.
SampleShading PrepareSampleShading(const Sphere& sphere, std::int32_t lightX, std::int32_t lightY,
                                   std::int32_t lightZ, const Light& light, const Camera& camera,
                                   std::int32_t lanes);

// Shades count samples: sample i is the surface point (columns[i], rows[i],
// depths[i]) of base colour bases[i], as ShadeDiffuse followed by the sphere's
// highlight gives it. The four input arrays and out must hold count rounded up
// to a multiple of 4 entries; the extra inputs may be any values.
void ShadeSamples(const SampleShading& shading, const std::int32_t* columns, const PackedColor* bases,
                  const std::int32_t* rows, const std::int32_t* depths, std::int32_t count, PackedColor* out);

// Brightens colors[i] by the shading's mirror highlight at mirror cosine
// cosines[i] (at least 0.1), as ShadeMirrorSpecular does, for i below count;
// both arrays must hold count rounded up to a multiple of 4. Where the outcome
// is settled without it, the power is not taken.
void ApplyHighlights(const SampleShading& shading, const double* cosines, PackedColor* colors,
                     std::int32_t count);

// Whether this processor and its system run the wide (four-lane) kernel.
bool WideLanesAvailable();

}  // namespace tressil
