/*
 * Turns, shifts and projects spheres in place. Both rotation functions look up their sines once
 * through TurnOf, and the paired SSE2 loop must give the same integers as Apply, which handles the
 * spheres left over. ProjectSpheres replaces scene x and y with pixel positions, so rotation and
 * translation belong before it.
 */
#include "math/sphere_transforms.h"

#include <cmath>
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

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
  // The n factors are minus the cosine, so one plane at angle 0 negates both its coordinates. Each
  // axis takes part in two planes, so the signs cancel and three zero angles leave the point
  // unchanged.
  const double x0 = x, y0 = y, z0 = z;
  const std::int32_t x1 = TruncToInt32(t.nXZ * x0 - t.sXZ * z0);
  const std::int32_t z1 = TruncToInt32(t.sXZ * x0 + t.nXZ * z0);
  const std::int32_t y1 = TruncToInt32(t.nYZ * y0 - t.sYZ * z1);
  // Needs y0, not the new y1: both results of a plane come from the coordinates before its turn.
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
  const Turn t = TurnOf(sines, angleXZ, angleYZ, angleXY);
  std::int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Two spheres at a time, one in each lane, with Apply's operations in its
  // order. x86's truncation gives INT32_MIN outside the int32 range and for a
  // NaN, as TruncToInt32 does; elsewhere each sphere goes through Apply.
  const __m128d nXZ = _mm_set1_pd(t.nXZ), sXZ = _mm_set1_pd(t.sXZ), nYZ = _mm_set1_pd(t.nYZ),
                sYZ = _mm_set1_pd(t.sYZ), nXY = _mm_set1_pd(t.nXY), sXY = _mm_set1_pd(t.sXY);
  const auto both = [](std::int32_t a, std::int32_t b) {
    return _mm_cvtepi32_pd(_mm_setr_epi32(a, b, 0, 0));
  };
  const auto lane1 = [](__m128i v) { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1)); };
  // Stops before an unpaired last sphere: with count 5, the pairs are 0-1 and 2-3, and the loop at
  // the end turns sphere 4.
  for (; i + 1 < count; i += 2) {
    Sphere& a = spheres[i];
    Sphere& b = spheres[i + 1];
    const __m128d x0 = both(a.x, b.x), y0 = both(a.y, b.y), z0 = both(a.z, b.z);
    const __m128i x1 = _mm_cvttpd_epi32(_mm_sub_pd(_mm_mul_pd(nXZ, x0), _mm_mul_pd(sXZ, z0)));
    // The trip through int32 and back drops the fraction, as Apply does before the next plane;
    // keeping the doubles would change results.
    const __m128d z1 =
        _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(sXZ, x0), _mm_mul_pd(nXZ, z0))));
    const __m128i y1 = _mm_cvttpd_epi32(_mm_sub_pd(_mm_mul_pd(nYZ, y0), _mm_mul_pd(sYZ, z1)));
    const __m128i z2 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(sYZ, y0), _mm_mul_pd(nYZ, z1)));
    const __m128d x1d = _mm_cvtepi32_pd(x1), y1d = _mm_cvtepi32_pd(y1);
    const __m128i x = _mm_cvttpd_epi32(_mm_sub_pd(_mm_mul_pd(nXY, x1d), _mm_mul_pd(sXY, y1d)));
    const __m128i y = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(sXY, x1d), _mm_mul_pd(nXY, y1d)));
    a.x = _mm_cvtsi128_si32(x);
    b.x = lane1(x);
    a.y = _mm_cvtsi128_si32(y);
    b.y = lane1(y);
    a.z = _mm_cvtsi128_si32(z2);
    b.z = lane1(z2);
  }
#endif
  for (; i < count; ++i) Apply(t, spheres[i].x, spheres[i].y, spheres[i].z);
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
    // This also keeps zero and negative divisors out of the divisions below. A skipped sphere
    // keeps its scene x and y, so only its radius of 0 marks it.
    if (d <= 0) {
      s.radius = 0;
      continue;
    }
    // 32-bit products as the projection defines them, wrapping instead of overflowing.
    const std::int32_t ox = WrapAdd(WrapSub(halfWidth, camera.centerX), s.x);
    const std::int32_t oy = WrapAdd(WrapSub(halfHeight, camera.centerY), s.y);
    // With eyeDistance 400, z 200, width 640 and centerX 320, x = 50 gives ox = 50 and d = 200, so
    // 50 * 400 / 200 + 320 = 420. Multiplying before dividing keeps precision.
    s.x = WrapAdd(WrapMul(ox, camera.eyeDistance) / d, halfWidth);
    s.y = WrapAdd(WrapMul(oy, camera.eyeDistance) / d, halfHeight);
    // The cast avoids an integer division, which would give 0 for any d below width. For d = 200
    // and width 640 the falloff is about 1.17, so radius 20 becomes 17.
    const double falloff = std::exp((static_cast<double>(d) / width) * 0.5);
    const std::int32_t r = TruncToInt32(s.radius / falloff);
    s.radius = r <= 0 ? 1 : r;
  }
}

}  // namespace tressil
