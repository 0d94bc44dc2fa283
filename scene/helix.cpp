#include "scene/helix.h"

#include "core/wrap_int.h"
#include "math/degree_trig.h"
#include "render/color.h"
#include "scene/surface.h"

namespace tressil {

void InitStrandColors(Sphere* strand, std::int32_t count, PackedColor first, PackedColor second) {
  const std::int32_t n = count / 2;
  for (std::int32_t i = 0; i < n; ++i) strand[i].color = BlendColor(first, second, n, i);
  for (std::int32_t i = n; i < count; ++i) strand[i].color = BlendColor(second, first, n, i - n);
  for (std::int32_t i = 0; i < count; ++i) ApplySurfaceDefaults(strand[i]);
}

void PlaceHelix(const SineTable& sines, Sphere* strand, std::int32_t count, const std::int32_t* bands,
                std::int32_t bandCount, std::int32_t width, std::int32_t phase) {
  if (count <= 0) return;
  const std::int32_t ringStep = 360 / count;
  const std::int32_t bandStep = 360 / bandCount;
  const std::int32_t coilRadius = width / 10;
  const std::int32_t radius = coilRadius < 5 ? 5 : coilRadius;
  // The angles grow without wrapping; the whole-degree sine reduces any angle.
  std::int32_t c = WrapAdd(phase, bandStep / 2);
  std::int32_t s = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    Sphere& sphere = strand[i];
    const std::int32_t ring = TruncToInt32(coilRadius * NegCosDeg(sines, c) + width);
    sphere.x = TruncToInt32(NegCosDeg(sines, s) * ring);
    sphere.y = TruncToInt32(SinDeg(sines, c) * coilRadius);
    sphere.z = TruncToInt32(SinDeg(sines, s) * ring);
    sphere.radius = radius;
    if (sphere.flash > 0) sphere.flash -= 1;
    const std::int32_t band = bands[i % bandCount];
    if (band > 120) sphere.flash = 1;
    if (band > 300) sphere.radius = 2 * radius;
    c = WrapAdd(c, bandStep);
    s = WrapAdd(s, ringStep);
  }
}

}  // namespace tressil
