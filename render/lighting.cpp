#include "render/lighting.h"

#include <algorithm>
#include <cmath>

#include "core/wrap_int.h"
#include "math/degree_trig.h"

namespace tressil {
namespace {

struct Vec {
  double x, y, z;
};

// Component-wise 32-bit difference a - b, then as doubles.
Vec Diff(std::int32_t ax, std::int32_t ay, std::int32_t az, std::int32_t bx, std::int32_t by,
         std::int32_t bz) {
  return {static_cast<double>(WrapSub(ax, bx)), static_cast<double>(WrapSub(ay, by)),
          static_cast<double>(WrapSub(az, bz))};
}

// Summed x, then y, then z, so that every build rounds alike.
double Dot(const Vec& a, const Vec& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

// The mirror cosine c of a highlight at this point, or a negative value when the
// point gets no highlight: light behind the surface, eye behind the mirrored
// light, a zero-length N, R or V, or c below 0.1.
double MirrorCosine(const Vec& n, const Vec& l, const Vec& v) {
  const double d = Dot(n, l);
  if (d < 0) return -1.0;
  const double nn = Dot(n, n);
  if (nn == 0) return -1.0;
  const double scale = (2 * d) / nn;
  const Vec r{scale * n.x - l.x, scale * n.y - l.y, scale * n.z - l.z};
  const double rv = Dot(v, r);
  if (rv < 0) return -1.0;
  const double rr = Dot(r, r);
  const double vv = Dot(v, v);
  if (rr == 0 || vv == 0) return -1.0;
  const double c = rv / std::sqrt(rr * vv);
  if (!(c >= 0.1)) return -1.0;
  return c;
}

}  // namespace

PackedColor ShadeDiffuse(PackedColor base, std::int32_t px, std::int32_t py, std::int32_t pz,
                         std::uint32_t attenuation, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                         double diffuse, std::int32_t cx, std::int32_t cy, std::int32_t cz, double ambient) {
  const Vec n = Diff(px, py, pz, cx, cy, cz);
  const Vec l = Diff(lx, ly, lz, px, py, pz);
  const double d = Dot(n, l);
  double term = 0;
  if (d > 0) {
    const double ll = Dot(l, l);
    term = (d / std::sqrt(Dot(n, n) * ll)) * diffuse;
    if (attenuation != 0) term = (term * attenuation) / ll;
  }
  double f = term + ambient * kInv255;
  if (!(f <= 1)) f = 1;  // also NaN
  // Only negative coefficients, which the scene never passes, reach below 0; stop
  // there so that no channel turns negative and disturbs its neighbour.
  if (f < 0) f = 0;
  const auto scale = [f](std::uint32_t channel) { return static_cast<std::uint32_t>(channel * f); };
  return (scale((base >> 16) & 255u) << 16) | (scale((base >> 8) & 255u) << 8) | scale(base & 255u);
}

PackedColor ShadeMirrorSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                                PackedColor specular, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                                double gain, std::int32_t shininess, std::int32_t cx, std::int32_t cy,
                                std::int32_t cz, std::int32_t ex, std::int32_t ey, std::int32_t ez) {
  const Vec n = Diff(px, py, pz, cx, cy, cz);
  const Vec l = Diff(lx, ly, lz, px, py, pz);
  const Vec v = Diff(ex, ey, ez, px, py, pz);
  const double c = MirrorCosine(n, l, v);
  if (c < 0) return color;
  const double share = std::pow(c, static_cast<double>(shininess)) * gain;
  return Brighten(color, specular, share);
}

PackedColor ShadeTableSpecular(const SpecularTable& table, PackedColor color, std::int32_t px,
                               std::int32_t py, std::int32_t pz, PackedColor specular, std::int32_t lx,
                               std::int32_t ly, std::int32_t lz, double gain, std::int32_t shininess,
                               std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t ex,
                               std::int32_t ey, std::int32_t ez) {
  const Vec n = Diff(px, py, pz, cx, cy, cz);
  const Vec l = Diff(lx, ly, lz, px, py, pz);
  const Vec v = Diff(ex, ey, ez, px, py, pz);
  const double c = MirrorCosine(n, l, v);
  if (c < 0) return color;
  const double weight =
      SpecularLookup(table, WrapSub(px, cx), WrapSub(py, cy), WrapSub(pz, cz), WrapSub(lx, px),
                     WrapSub(ly, py), WrapSub(lz, pz), WrapSub(ex, px), WrapSub(ey, py), WrapSub(ez, pz));
  const double share = (std::pow(c, static_cast<double>(shininess)) * weight) * gain;
  return Brighten(color, specular, share);
}

double SpecularLookup(const SpecularTable& table, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                      std::int32_t lx, std::int32_t ly, std::int32_t lz, std::int32_t vx, std::int32_t vy,
                      std::int32_t vz) {
  const Vec h{static_cast<double>(WrapAdd(lx, vx)), static_cast<double>(WrapAdd(ly, vy)),
              static_cast<double>(WrapAdd(lz, vz))};
  const Vec n{static_cast<double>(nx), static_cast<double>(ny), static_cast<double>(nz)};
  const double t = Dot(h, n);
  if (!(t > 0)) return 0;
  const std::int32_t nn = WrapAdd(WrapAdd(WrapMul(nx, nx), WrapMul(ny, ny)), WrapMul(nz, nz));
  const double cosH = t / std::sqrt(nn * Dot(h, h));
  const std::int32_t a = AcosDeg(cosH);
  if (a < 0 || a >= 180) return 0;
  return table[a];
}

void BuildSpecularTable(SpecularTable& table, const SineTable& sines, double m) {
  for (std::int32_t i = 0; i < 180; ++i) {
    const double c = NegCosDeg(sines, i);
    if (c == 0) {
      // At 90 degrees the distribution would divide 1 by 0. Its neighbours from
      // 84 to 96 have underflowed to exactly 0, and the distribution tends to 0
      // at the tangent plane, so 0 continues it: a half vector grazing the
      // surface adds no highlight.
      table[i] = 0.0;
      continue;
    }
    const double u = (SinDeg(sines, i) / c) / m;
    const double cm = (c * c) * m;
    table[i] = std::exp(-(u * u)) / (cm * cm);
  }
}

double HighlightCosineFloor(double gain, std::int32_t shininess, PackedColor specular) {
  // For 0 <= c < floor <= 1 and shininess n >= m >= 1: c^n <= c^m < floor^m,
  // which is 0.5 / (gain * top) to within a few units in the last place, top
  // being the largest specular channel. The library power is as close to c^n,
  // so share = pow(c, n) * gain stays below 0.5 / top * (1 + 1e-13), and for
  // every channel share * specular < 1: the rounded sum share * specular +
  // channel lies in [channel, channel + 1) and truncates to the channel. A
  // negative or non-finite gain, or a shininess below 1, is never skipped.
  if (shininess < 1 || !(gain >= 0) || !std::isfinite(gain)) return 0.0;
  const std::uint32_t top = std::max({(specular >> 16) & 255u, (specular >> 8) & 255u, specular & 255u});
  const double reach = gain * top;
  // No share of a zero gain or a black highlight changes anything: the cosine
  // is at most 1 and a little, so the power stays finite.
  if (reach == 0) return 2.0;
  const double root = std::pow(0.5 / reach, 1.0 / std::min(shininess, 16));
  return std::min(root, 1.0);
}

}  // namespace tressil
