/*
 * Colours a strand's spheres once and then lays them out every frame. PlaceHelix walks two angles
 * together, one around the large ring and one around the coil, and reads a band for each sphere to
 * set its size and flash.
 */
#include "scene/helix.h"

#include "core/wrap_int.h"
#include "math/degree_trig.h"
#include "render/color.h"
#include "scene/surface.h"

namespace tressil {

void InitStrandColors(Sphere* strand, std::int32_t count, PackedColor first, PackedColor second) {
  // For a count of 6 the blend positions run 0, 1, 2 and then 0, 1, 2 again with the two colours
  // exchanged. An odd count leaves the second half one sphere longer.
  const std::int32_t n = count / 2;
  for (std::int32_t i = 0; i < n; ++i) strand[i].color = BlendColor(first, second, n, i);
  for (std::int32_t i = n; i < count; ++i) strand[i].color = BlendColor(second, first, n, i - n);
  for (std::int32_t i = 0; i < count; ++i) ApplySurfaceDefaults(strand[i]);
}

void PlaceHelix(const SineTable& sines, Sphere* strand, std::int32_t count, const std::int32_t* bands,
                std::int32_t bandCount, std::int32_t width, std::int32_t phase) {
  if (count <= 0) return;
  // Whole degrees: 50 spheres step by 7 and span 350, leaving a wider gap at the end.
  const std::int32_t ringStep = 360 / count;
  const std::int32_t bandStep = 360 / bandCount;
  const std::int32_t coilRadius = width / 10;
  const std::int32_t radius = coilRadius < 5 ? 5 : coilRadius;
  // The angles grow without wrapping; the whole-degree sine reduces any angle.
  SteppedAngle c(WrapAdd(phase, bandStep / 2), bandStep);
  SteppedAngle s(0, ringStep);
  // Sphere i reads band i % bandCount.
  const std::int64_t period = bandCount < 0 ? -std::int64_t{bandCount} : bandCount;
  std::int64_t band = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    Sphere& sphere = strand[i];
    const std::int32_t ring = TruncToInt32(coilRadius * c.NegCos(sines) + width);
    sphere.x = TruncToInt32(s.NegCos(sines) * ring);
    sphere.y = TruncToInt32(c.Sin(sines) * coilRadius);
    sphere.z = TruncToInt32(s.Sin(sines) * ring);
    sphere.radius = radius;
    // The countdown comes before the test, so a flash of 1 ends on the next frame unless the level
    // is still above 120.
    if (sphere.flash > 0) sphere.flash -= 1;
    const std::int32_t level = bands[band];
    if (level > 120) sphere.flash = 1;
    if (level > 300) sphere.radius = 2 * radius;
    c.Advance();
    s.Advance();
    if (++band == period) band = 0;
  }
}

}  // namespace tressil
