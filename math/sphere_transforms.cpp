#include "math/sphere_transforms.h"

#include <cmath>

#include "core/wrap_int.h"
#include "math/degree_trig.h"

namespace tressil {

namespace {

// The sines and negated cosines of a rotation's three angles, looked up once
// for all the points it turns.
struct Turn {
  double nXZ, sXZ, nYZ, sYZ, nXY, sXY;
};

Turn TurnOf(const SineTable& sines, std::int32_t angleXZ, std::int32_t angleYZ, std::int32_t angleXY) {
  return {NegCosDeg(sines, angleXZ), SinDeg(sines, angleXZ),    NegCosDeg(sines, angleYZ),
          SinDeg(sines, angleYZ),    NegCosDeg(sines, angleXY), SinDeg(sines, angleXY)};
}

void Apply(const Turn& t, std::int32_t& x, std::int32_t& y, std::int32_t& z) {
  const double x0 = x, y0 = y, z0 = z;
  const std::int32_t x1 = TruncToInt32(t.nXZ * x0 - t.sXZ * z0);
  const std::int32_t z1 = TruncToInt32(t.sXZ * x0 + t.nXZ * z0);
  const std::int32_t y1 = TruncToInt32(t.nYZ * y0 - t.sYZ * z1);
  const std::int32_t z2 = TruncToInt32(t.sYZ * y0 + t.nYZ * z1);
  x = TruncToInt32(t.nXY * x1 - t.sXY * y1);
  y = TruncToInt32(t.sXY * x1 + t.nXY * y1);
  z = z2;
}

}  // namespace

void RotatePoint(const SineTable& sines, std::int32_t& x, std::int32_t& y, std::int32_t& z,
                 std::int32_t angleXZ, std::int32_t angleYZ, std::int32_t angleXY) {
  Apply(TurnOf(sines, angleXZ, angleYZ, angleXY), x, y, z);
}

void RotateSpheres(const SineTable& sines, Sphere* spheres, std::int32_t count, std::int32_t angleXZ,
                   std::int32_t angleYZ, std::int32_t angleXY) {
  const Turn turn = TurnOf(sines, angleXZ, angleYZ, angleXY);
  for (std::int32_t i = 0; i < count; ++i) Apply(turn, spheres[i].x, spheres[i].y, spheres[i].z);
}

void TranslateSpheres(Sphere* spheres, std::int32_t count, std::int32_t dx, std::int32_t dy,
                      std::int32_t dz) {
  for (std::int32_t i = 0; i < count; ++i) {
    spheres[i].x = WrapAdd(spheres[i].x, dx);
    spheres[i].y = WrapAdd(spheres[i].y, dy);
    spheres[i].z = WrapAdd(spheres[i].z, dz);
  }
}

void ProjectSpheres(Sphere* spheres, std::int32_t count, const Camera& camera, std::int32_t width,
                    std::int32_t height) {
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
