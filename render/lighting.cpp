#include "render/lighting.h"

#include <cmath>

#include "math/degree_trig.h"
#include "math/wrap_int.h"
#include "plugin/scene_state.h"

namespace tressil {
namespace {

constexpr double kInv255 = 1.0 / 255.0;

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

// One channel of a brightened colour. A sum that is not finite never reaches the
// integer conversion: a NaN (an infinite share of a zero specular channel) keeps
// the colour's channel, and anything at or beyond 255, infinity included,
// saturates. A negative sum, possible only with a negative gain, stops at 0.
std::uint32_t BrightenChannel(double share, std::uint32_t specular, std::uint32_t channel) {
  const double sum = share * specular + channel;
  if (std::isnan(sum)) return channel;
  if (sum >= 255.0) return 255;
  if (sum <= 0.0) return 0;
  return static_cast<std::uint32_t>(sum);
}

PackedColor Brighten(PackedColor color, PackedColor specular, double share) {
  return (BrightenChannel(share, (specular >> 16) & 255u, (color >> 16) & 255u) << 16) |
         (BrightenChannel(share, (specular >> 8) & 255u, (color >> 8) & 255u) << 8) |
         BrightenChannel(share, specular & 255u, color & 255u);
}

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
                         double diffuse, std::int32_t cx, std::int32_t cy, std::int32_t cz,
                         double ambient) {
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
  const auto scale = [f](std::uint32_t channel) {
    return static_cast<std::uint32_t>(channel * f);
  };
  return (scale((base >> 16) & 255u) << 16) | (scale((base >> 8) & 255u) << 8) | scale(base & 255u);
}

PackedColor ShadeMirrorSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                                PackedColor specular, std::int32_t lx, std::int32_t ly,
                                std::int32_t lz, double gain, std::int32_t shininess,
                                std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t ex,
                                std::int32_t ey, std::int32_t ez) {
  const Vec n = Diff(px, py, pz, cx, cy, cz);
  const Vec l = Diff(lx, ly, lz, px, py, pz);
  const Vec v = Diff(ex, ey, ez, px, py, pz);
  const double c = MirrorCosine(n, l, v);
  if (c < 0) return color;
  const double share = std::pow(c, static_cast<double>(shininess)) * gain;
  return Brighten(color, specular, share);
}

PackedColor ShadeTableSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                               PackedColor specular, std::int32_t lx, std::int32_t ly,
                               std::int32_t lz, double gain, std::int32_t shininess,
                               std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t ex,
                               std::int32_t ey, std::int32_t ez) {
  const Vec n = Diff(px, py, pz, cx, cy, cz);
  const Vec l = Diff(lx, ly, lz, px, py, pz);
  const Vec v = Diff(ex, ey, ez, px, py, pz);
  const double c = MirrorCosine(n, l, v);
  if (c < 0) return color;
  const double table = SpecularLookup(WrapSub(px, cx), WrapSub(py, cy), WrapSub(pz, cz),
                                      WrapSub(lx, px), WrapSub(ly, py), WrapSub(lz, pz),
                                      WrapSub(ex, px), WrapSub(ey, py), WrapSub(ez, pz));
  const double share = (std::pow(c, static_cast<double>(shininess)) * table) * gain;
  return Brighten(color, specular, share);
}

double SpecularLookup(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t lx,
                      std::int32_t ly, std::int32_t lz, std::int32_t vx, std::int32_t vy,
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
  return sceneState.specularTable[a];
}

void BuildSpecularTable(double m) {
  for (std::int32_t i = 0; i < 180; ++i) {
    const double c = NegCosDeg(i);
    if (c == 0) {
      // At 90 degrees the distribution would divide 1 by 0. Its neighbours from
      // 84 to 96 have underflowed to exactly 0, and the distribution tends to 0
      // at the tangent plane, so 0 continues it: a half vector grazing the
      // surface adds no highlight.
      sceneState.specularTable[i] = 0.0;
      continue;
    }
    const double u = (SinDeg(i) / c) / m;
    const double cm = (c * c) * m;
    sceneState.specularTable[i] = std::exp(-(u * u)) / (cm * cm);
  }
}

}  // namespace tressil
