#include "math/sphere_transforms.h"

#include <cmath>

#include "math/degree_trig.h"
#include "math/wrap_int.h"
#include "plugin/scene_state.h"

namespace tressil {

void RotatePoint(std::int32_t& x, std::int32_t& y, std::int32_t& z, std::int32_t angleA, std::int32_t angleB,
                 std::int32_t angleC) {
  const double nA = NegCosDeg(angleA), sA = SinDeg(angleA);
  const double nB = NegCosDeg(angleB), sB = SinDeg(angleB);
  const double nC = NegCosDeg(angleC), sC = SinDeg(angleC);
  const double x0 = x, y0 = y, z0 = z;
  const std::int32_t x1 = TruncToInt32(nA * x0 - sA * z0);
  const std::int32_t z1 = TruncToInt32(sA * x0 + nA * z0);
  const std::int32_t y1 = TruncToInt32(nB * y0 - sB * z1);
  const std::int32_t z2 = TruncToInt32(sB * y0 + nB * z1);
  x = TruncToInt32(nC * x1 - sC * y1);
  y = TruncToInt32(sC * x1 + nC * y1);
  z = z2;
}

void RotateSpheres(Sphere* spheres, std::int32_t count, std::int32_t angleA, std::int32_t angleB,
                   std::int32_t angleC) {
  for (std::int32_t i = 0; i < count; ++i) {
    RotatePoint(spheres[i].x, spheres[i].y, spheres[i].z, angleA, angleB, angleC);
  }
}

void TranslateSpheres(Sphere* spheres, std::int32_t count, std::int32_t dx, std::int32_t dy,
                      std::int32_t dz) {
  for (std::int32_t i = 0; i < count; ++i) {
    spheres[i].x = WrapAdd(spheres[i].x, dx);
    spheres[i].y = WrapAdd(spheres[i].y, dy);
    spheres[i].z = WrapAdd(spheres[i].z, dz);
  }
}

void ProjectSpheres(Sphere* spheres, std::int32_t count, std::int32_t width, std::int32_t height) {
  const Camera& camera = sceneState.camera;
  const std::int32_t halfWidth = width / 2;
  const std::int32_t halfHeight = height / 2;
  for (std::int32_t i = 0; i < count; ++i) {
    Sphere& s = spheres[i];
    const std::int32_t d = WrapSub(camera.eyeDistance, s.z);
    if (d <= 0) {
      s.radius = 0;
      continue;
    }
    // 32-bit products as the projection defines them, wrapping instead of overflowing.
    const std::int32_t ox = WrapAdd(WrapSub(halfWidth, camera.centerX), s.x);
    const std::int32_t oy = WrapAdd(WrapSub(halfHeight, camera.centerY), s.y);
    s.x = WrapAdd(WrapMul(ox, camera.eyeDistance) / d, halfWidth);
    s.y = WrapAdd(WrapMul(oy, camera.eyeDistance) / d, halfHeight);
    const double falloff = std::exp((static_cast<double>(d) / width) * 0.5);
    const std::int32_t r = TruncToInt32(s.radius / falloff);
    s.radius = r <= 0 ? 1 : r;
  }
}

}  // namespace tressil
