#include "render/lighting.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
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

PackedColor ShadeTableSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                               PackedColor specular, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                               double gain, std::int32_t shininess, std::int32_t cx, std::int32_t cy,
                               std::int32_t cz, std::int32_t ex, std::int32_t ey, std::int32_t ez) {
  const Vec n = Diff(px, py, pz, cx, cy, cz);
  const Vec l = Diff(lx, ly, lz, px, py, pz);
  const Vec v = Diff(ex, ey, ez, px, py, pz);
  const double c = MirrorCosine(n, l, v);
  if (c < 0) return color;
  const double table =
      SpecularLookup(WrapSub(px, cx), WrapSub(py, cy), WrapSub(pz, cz), WrapSub(lx, px), WrapSub(ly, py),
                     WrapSub(lz, pz), WrapSub(ex, px), WrapSub(ey, py), WrapSub(ez, pz));
  const double share = (std::pow(c, static_cast<double>(shininess)) * table) * gain;
  return Brighten(color, specular, share);
}

double SpecularLookup(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t lx, std::int32_t ly,
                      std::int32_t lz, std::int32_t vx, std::int32_t vy, std::int32_t vz) {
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

SampleShading PrepareSampleShading(const Sphere& sphere, std::int32_t lightX, std::int32_t lightY,
                                   std::int32_t lightZ, const Light& light, const Camera& camera,
                                   std::int32_t lanes) {
  SampleShading s{};
  s.centerX = sphere.x;
  s.centerY = sphere.y;
  s.centerZ = sphere.z;
  s.lightX = lightX;
  s.lightY = lightY;
  s.lightZ = lightZ;
  s.eyeX = camera.centerX;
  s.eyeY = camera.centerY;
  s.eyeZ = camera.eyeDistance;
  s.attenuation = light.attenuation;
  s.diffuse = sphere.diffuse;
  s.ambient = static_cast<double>(light.ambient);
  s.ambientTerm = s.ambient * kInv255;
  s.specular = light.specularColor;
  s.specularRed = static_cast<double>((light.specularColor >> 16) & 255u);
  s.specularGreen = static_cast<double>((light.specularColor >> 8) & 255u);
  s.specularBlue = static_cast<double>(light.specularColor & 255u);
  if (sphere.useTableSpecular == 1) {
    s.highlight = Highlight::Table;
    s.gain = sphere.tableGain;
  } else if (sphere.useMirrorSpecular == 1) {
    s.highlight = Highlight::Mirror;
    s.gain = sphere.mirrorGain;
  } else {
    s.highlight = Highlight::None;
    s.gain = 0;
  }
  s.shininess = sphere.shininess;
  s.cosineFloor = HighlightCosineFloor(s.gain, s.shininess, s.specular);
  s.settles = s.shininess >= 1 && s.shininess <= 16 && s.gain >= 0 && std::isfinite(s.gain);
  s.lanes = lanes == 4 ? 4 : 2;
  return s;
}

namespace {

// Two lanes in SSE2 registers: the baseline of every target.
namespace narrow {

struct Lanes {
  static constexpr int kWidth = 2;
  using D = __m128d;
  using I = __m128i;  // the low two 32-bit elements
  static D Splat(double v) { return _mm_set1_pd(v); }
  static D Load(const double* p) { return _mm_loadu_pd(p); }
  static void Store(double* p, D v) { _mm_storeu_pd(p, v); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm_div_pd(a, b); }
  static D Sqrt(D a) { return _mm_sqrt_pd(a); }
  static D Min(D a, D b) { return _mm_min_pd(a, b); }
  static D Max(D a, D b) { return _mm_max_pd(a, b); }
  static D Gt(D a, D b) { return _mm_cmpgt_pd(a, b); }
  static D Ge(D a, D b) { return _mm_cmpge_pd(a, b); }
  static D NotLt(D a, D b) { return _mm_cmpnlt_pd(a, b); }
  static D NotEq(D a, D b) { return _mm_cmpneq_pd(a, b); }
  static D Unordered(D a, D b) { return _mm_cmpunord_pd(a, b); }
  static D And(D a, D b) { return _mm_and_pd(a, b); }
  static D Select(D mask, D a, D b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
  static int Bits(D mask) { return _mm_movemask_pd(mask); }
  static I SplatInt(std::int32_t v) { return _mm_set1_epi32(v); }
  static I LoadInts(const std::int32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
  static void StoreInts(PackedColor* p, I v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
  static I SubInts(I a, I b) { return _mm_sub_epi32(a, b); }
  static D ToDouble(I v) { return _mm_cvtepi32_pd(v); }
  static I Trunc(D v) { return _mm_cvttpd_epi32(v); }
  static I Pack(I r, I g, I b) {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
  }
  static I SelectIntsBy(I mask, I a, I b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  static I AndInts(I a, I b) { return _mm_and_si128(a, b); }
  static I EqInts(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  template <int kBits>
  static I ShiftRightInts(I v) {
    return _mm_srli_epi32(v, kBits);
  }
  static int IntBits(I mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)) & 3; }
  // Writes first + k for each set bit k of the lane bits, lowest first, to out
  // (two entries written whatever the bits); returns how many are set.
  static std::int32_t Compact(int bits, std::int32_t first, std::int32_t* out) {
    out[0] = first + (bits == 2);
    out[1] = first + 1;
    return (bits & 1) + (bits >> 1);
  }
};

#include "render/shade_lanes.inc"

}  // namespace narrow

// For each set of four lane bits, the set lanes in order, and how many.
struct CompactedLanes {
  std::int32_t lanes[4];
};
constexpr std::int32_t kSetBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
alignas(16) constexpr CompactedLanes kCompactedLanes[16] = {
    {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{2, 0, 0, 0}}, {{0, 2, 0, 0}},
    {{1, 2, 0, 0}}, {{0, 1, 2, 0}}, {{3, 0, 0, 0}}, {{0, 3, 0, 0}}, {{1, 3, 0, 0}}, {{0, 1, 3, 0}},
    {{2, 3, 0, 0}}, {{0, 2, 3, 0}}, {{1, 2, 3, 0}}, {{0, 1, 2, 3}},
};

// Four lanes in AVX registers, for processors that have them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace wide {

struct Lanes {
  static constexpr int kWidth = 4;
  using D = __m256d;
  using I = __m128i;
  static D Splat(double v) { return _mm256_set1_pd(v); }
  static D Load(const double* p) { return _mm256_loadu_pd(p); }
  static void Store(double* p, D v) { _mm256_storeu_pd(p, v); }
  static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm256_div_pd(a, b); }
  static D Sqrt(D a) { return _mm256_sqrt_pd(a); }
  static D Min(D a, D b) { return _mm256_min_pd(a, b); }
  static D Max(D a, D b) { return _mm256_max_pd(a, b); }
  static D Gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
  static D Ge(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OS); }
  static D NotLt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NLT_US); }
  static D NotEq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  static D Unordered(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_UNORD_Q); }
  static D And(D a, D b) { return _mm256_and_pd(a, b); }
  static D Select(D mask, D a, D b) {
    return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
  }
  static int Bits(D mask) { return _mm256_movemask_pd(mask); }
  static I SplatInt(std::int32_t v) { return _mm_set1_epi32(v); }
  static I LoadInts(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void StoreInts(PackedColor* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static I SubInts(I a, I b) { return _mm_sub_epi32(a, b); }
  static D ToDouble(I v) { return _mm256_cvtepi32_pd(v); }
  static I Trunc(D v) { return _mm256_cvttpd_epi32(v); }
  static I Pack(I r, I g, I b) {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
  }
  static I SelectIntsBy(I mask, I a, I b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  static I AndInts(I a, I b) { return _mm_and_si128(a, b); }
  static I EqInts(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  template <int kBits>
  static I ShiftRightInts(I v) {
    return _mm_srli_epi32(v, kBits);
  }
  static int IntBits(I mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)); }
  // Writes first + k for each set bit k of the lane bits, lowest first, to out
  // (four entries written whatever the bits); returns how many are set.
  static std::int32_t Compact(int bits, std::int32_t first, std::int32_t* out) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_add_epi32(_mm_set1_epi32(first),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(kCompactedLanes[bits].lanes))));
    return kSetBits[bits];
  }
};

#include "render/shade_lanes.inc"

}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

bool WideLanesAvailable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool osSavesState = (ecx & bit_OSXSAVE) != 0;
  if (!osSavesState || (ecx & bit_AVX) == 0) return false;
  // The system must save and restore the upper halves of the registers.
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 6u) == 6u;
}

void ApplyHighlights(const SampleShading& shading, const double* cosines, PackedColor* colors,
                     std::int32_t count) {
  constexpr std::int32_t kBlock = 128;
  std::int32_t unsettled[kBlock];
  const double exponent = static_cast<double>(shading.shininess);
  for (std::int32_t done = 0; done < count; done += kBlock) {
    const std::int32_t n = std::min(kBlock, count - done);
    std::int32_t open = n;
    if (shading.settles) {
      open = shading.lanes == 4 ? wide::Settle(shading, cosines + done, colors + done, n, unsettled)
                                : narrow::Settle(shading, cosines + done, colors + done, n, unsettled);
    } else {
      for (std::int32_t k = 0; k < n; ++k) unsettled[k] = k;
    }
    // What the bounds leave open takes the library's power, as
    // ShadeMirrorSpecular does.
    for (std::int32_t k = 0; k < open; ++k) {
      const std::int32_t i = done + unsettled[k];
      colors[i] = Brighten(colors[i], shading.specular, std::pow(cosines[i], exponent) * shading.gain);
    }
  }
}

void ShadeSamples(const SampleShading& shading, const std::int32_t* columns, const PackedColor* bases,
                  const std::int32_t* rows, const std::int32_t* depths, std::int32_t count,
                  PackedColor* out) {
  if (shading.highlight == Highlight::Table) {
    for (std::int32_t i = 0; i < count; ++i) {
      const PackedColor c = ShadeDiffuse(bases[i], columns[i], rows[i], depths[i], shading.attenuation,
                                         shading.lightX, shading.lightY, shading.lightZ, shading.diffuse,
                                         shading.centerX, shading.centerY, shading.centerZ, shading.ambient);
      out[i] =
          ShadeTableSpecular(c, columns[i], rows[i], depths[i], shading.specular, shading.lightX,
                             shading.lightY, shading.lightZ, shading.gain, shading.shininess, shading.centerX,
                             shading.centerY, shading.centerZ, shading.eyeX, shading.eyeY, shading.eyeZ);
    }
    return;
  }
  constexpr std::int32_t kBlock = 128;
  alignas(32) double cosines[kBlock];
  alignas(32) double litCosines[kBlock];
  alignas(32) PackedColor litColors[kBlock];
  std::int32_t lit[kBlock + 4];
  const bool wideLanes = shading.lanes == 4;
  for (std::int32_t done = 0; done < count; done += kBlock) {
    const std::int32_t n = std::min(kBlock, count - done);
    PackedColor* const block = out + done;
    const std::int32_t litCount = wideLanes
                                      ? wide::Shade(shading, columns + done, bases + done, rows + done,
                                                    depths + done, n, block, cosines, lit)
                                      : narrow::Shade(shading, columns + done, bases + done, rows + done,
                                                      depths + done, n, block, cosines, lit);
    if (litCount == 0) continue;
    for (std::int32_t k = 0; k < litCount; ++k) {
      litCosines[k] = cosines[lit[k]];
      litColors[k] = block[lit[k]];
    }
    for (std::int32_t k = litCount; k % 4 != 0; ++k) {
      litCosines[k] = litCosines[litCount - 1];
      litColors[k] = litColors[litCount - 1];
    }
    ApplyHighlights(shading, litCosines, litColors, litCount);
    for (std::int32_t k = 0; k < litCount; ++k) block[lit[k]] = litColors[k];
  }
}

}  // namespace tressil
