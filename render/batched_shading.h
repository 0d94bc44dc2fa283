#pragma once
// The lighting model of one sphere worked out for many samples at once, in
// vector lanes, with the same bits as the per-point functions of lighting.h.

#include <cstdint>

#include "core/records.h"

namespace tressil {

enum class Highlight : std::int32_t { None, Mirror, Table };

// The arrays of samples are padded to a whole number of the widest kernel's
// vectors.
inline constexpr std::int32_t kShadingPad = 8;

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
  std::int32_t lanes;                  // 8 or 4 with the wide kernels, else 2
  const SpecularTable* specularTable;  // for the table highlight
};

// The last highlight whose cosine floor was worked out, for the spheres of a
// list that share its gain, shininess and colour.
struct CosineFloorMemo {
  double gain;
  std::int32_t shininess;
  PackedColor specular;
  double floor;
  bool set;
};

// The highlight is the table one for useTableSpecular 1, else the mirror one for
// useMirrorSpecular 1, else none. lanes 4 and 8 select the wide kernels: only
// where LanesAvailable() says they run. With memo, the cosine floor of the same
// highlight as the last one is not worked out again.
SampleShading PrepareSampleShading(const Sphere& sphere, std::int32_t lightX, std::int32_t lightY,
                                   std::int32_t lightZ, const Light& light, const Camera& camera,
                                   const SpecularTable& specularTable, std::int32_t lanes,
                                   CosineFloorMemo* memo = nullptr);

// Shades count samples: sample i is the surface point (columns[i], rows[i],
// depths[i]) of base colour bases[i], as ShadeDiffuse followed by the sphere's
// highlight gives it. The four input arrays and out must hold count rounded up
// to a multiple of kShadingPad entries; the extra inputs may be any values.
void ShadeSamples(const SampleShading& shading, const std::int32_t* columns, const PackedColor* bases,
                  const std::int32_t* rows, const std::int32_t* depths, std::int32_t count, PackedColor* out);

// Brightens colors[i] by the shading's mirror highlight at mirror cosine
// cosines[i] (at least 0.1), as ShadeMirrorSpecular does, for i below count;
// both arrays must hold count rounded up to a multiple of kShadingPad. Where the outcome
// is settled without it, the power is not taken.
void ApplyHighlights(const SampleShading& shading, const double* cosines, PackedColor* colors,
                     std::int32_t count);

}  // namespace tressil
