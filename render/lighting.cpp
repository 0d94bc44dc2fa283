#include "render/lighting.h"

#include <algorithm>
#include <cmath>

#include "core/wrap_int.h"
#include "math/degree_trig.h"

namespace tressil {
namespace {

// BuildSpecularTable's distribution for roughness 0.3 on the sine table, as
// the correctly rounded exponential gives it: constants, since libraries'
// exponentials round some arguments differently.
constexpr SpecularTable kSceneSpecularEntries = {
    0x1.638e38e38e38ep+3,     // 0
    0x1.6291e3b6c51d7p+3,     // 1
    0x1.5fa05efc6f174p+3,     // 2
    0x1.5ac40b91ccb7bp+3,     // 3
    0x1.540e0208cc549p+3,     // 4
    0x1.4b95c61dd9016p+3,     // 5
    0x1.4178dd19b4831p+3,     // 6
    0x1.35da48aca4158p+3,     // 7
    0x1.28e1e8462ad97p+3,     // 8
    0x1.1abbc364b45f9p+3,     // 9
    0x1.0b973fd22fb34p+3,     // 10
    0x1.f74c8e7876408p+2,     // 11
    0x1.d638c01bbed86p+2,     // 12
    0x1.b45b7bc5a4f85p+2,     // 13
    0x1.921c9ca980027p+2,     // 14
    0x1.6fe18e7a6f604p+2,     // 15
    0x1.4e0b7799ac1c6p+2,     // 16
    0x1.2cf57c072cee7p+2,     // 17
    0x1.0cf324403a30ep+2,     // 18
    0x1.dc9de5f4f4449p+1,     // 19
    0x1.a292681de8c84p+1,     // 20
    0x1.6c2e1bc8abe66p+1,     // 21
    0x1.39c3ba64c8ab2p+1,     // 22
    0x1.0b8dc21da8626p+1,     // 23
    0x1.c35ceb62bafedp+0,     // 24
    0x1.78610b57dd52cp+0,     // 25
    0x1.3610bd0cfbbc4p+0,     // 26
    0x1.f85842603a75bp-1,     // 27
    0x1.949f0067745b4p-1,     // 28
    0x1.3ff2147291968p-1,     // 29
    0x1.f23cecf21cd05p-2,     // 30
    0x1.7d9e7b733cbd5p-2,     // 31
    0x1.1f36a5895c785p-2,     // 32
    0x1.a84acf550debcp-3,     // 33
    0x1.332ae49bb833bp-3,     // 34
    0x1.b346b441eb4e3p-4,     // 35
    0x1.2d5b82a2a0983p-4,     // 36
    0x1.9707aecdeb8cdp-5,     // 37
    0x1.0b9c26b52e33fp-5,     // 38
    0x1.55dc2b2d08e5dp-6,     // 39
    0x1.a74542634d3cdp-7,     // 40
    0x1.faa054f0ca5bdp-8,     // 41
    0x1.2444e725a9c62p-8,     // 42
    0x1.4407470821fd0p-9,     // 43
    0x1.57f8d9e5f5249p-10,    // 44
    0x1.5c406abc1aeddp-11,    // 45
    0x1.4ecc745d84e04p-12,    // 46
    0x1.30210ed605e2ep-13,    // 47
    0x1.039bc7374f0f7p-14,    // 48
    0x1.9de78ae5c3535p-16,    // 49
    0x1.31fc43a5c8534p-17,    // 50
    0x1.a03cdb7767c59p-19,    // 51
    0x1.0224a944e07f7p-20,    // 52
    0x1.20fcb35b6c192p-22,    // 53
    0x1.2099646f3e5e1p-24,    // 54
    0x1.fb60c260aaab9p-27,    // 55
    0x1.8296368ccc938p-29,    // 56
    0x1.f5a2509d15388p-32,    // 57
    0x1.0f7c59359dd6ap-34,    // 58
    0x1.dea12fd3c171dp-38,    // 59
    0x1.4e173f6260086p-41,    // 60
    0x1.65539554319b9p-45,    // 61
    0x1.199777517b455p-49,    // 62
    0x1.382cdb8f2bec3p-54,    // 63
    0x1.cc8d200e5d20dp-60,    // 64
    0x1.a6d5b5d00232bp-66,    // 65
    0x1.bd81a02c6b875p-73,    // 66
    0x1.e7c89ab7a71e4p-81,    // 67
    0x1.eb14942e429a2p-90,    // 68
    0x1.8667f6b5bb6b7p-100,   // 69
    0x1.94d3a2980617dp-112,   // 70
    0x1.ad66cbe229e67p-126,   // 71
    0x1.54deefdeb167fp-142,   // 72
    0x1.0d8e01f3436bcp-161,   // 73
    0x1.efbb2e76b797ap-185,   // 74
    0x1.00fc0f0960a28p-212,   // 75
    0x1.bdb5343c8258fp-247,   // 76
    0x1.42ca2439672e2p-289,   // 77
    0x1.ab0cd91181847p-343,   // 78
    0x1.b6dc0fad4b59cp-412,   // 79
    0x1.ff97038b0e138p-503,   // 80
    0x1.2016d56886704p-625,   // 81
    0x1.37532359a408cp-797,   // 82
    0x0.0000005178b22p-1022,  // 83
    0.0,                      // 84
    0.0,                      // 85
    0.0,                      // 86
    0.0,                      // 87
    0.0,                      // 88
    0.0,                      // 89
    0.0,                      // 90
    0.0,                      // 91
    0.0,                      // 92
    0.0,                      // 93
    0.0,                      // 94
    0.0,                      // 95
    0.0,                      // 96
    0x0.0000005178b22p-1022,  // 97
    0x1.37532359a408cp-797,   // 98
    0x1.2016d56886704p-625,   // 99
    0x1.ff97038b0e138p-503,   // 100
    0x1.b6dc0fad4b59cp-412,   // 101
    0x1.ab0cd91181847p-343,   // 102
    0x1.42ca2439672e2p-289,   // 103
    0x1.bdb5343c8258fp-247,   // 104
    0x1.00fc0f0960a28p-212,   // 105
    0x1.efbb2e76b797ap-185,   // 106
    0x1.0d8e01f3436bcp-161,   // 107
    0x1.54deefdeb167fp-142,   // 108
    0x1.ad66cbe229e67p-126,   // 109
    0x1.94d3a2980617dp-112,   // 110
    0x1.8667f6b5bb6b7p-100,   // 111
    0x1.eb14942e429a2p-90,    // 112
    0x1.e7c89ab7a71e4p-81,    // 113
    0x1.bd81a02c6b875p-73,    // 114
    0x1.a6d5b5d00232bp-66,    // 115
    0x1.cc8d200e5d20dp-60,    // 116
    0x1.382cdb8f2bec3p-54,    // 117
    0x1.199777517b455p-49,    // 118
    0x1.65539554319b9p-45,    // 119
    0x1.4e173f6260086p-41,    // 120
    0x1.dea12fd3c171dp-38,    // 121
    0x1.0f7c59359dd6ap-34,    // 122
    0x1.f5a2509d15388p-32,    // 123
    0x1.8296368ccc938p-29,    // 124
    0x1.fb60c260aaab9p-27,    // 125
    0x1.2099646f3e5e1p-24,    // 126
    0x1.20fcb35b6c192p-22,    // 127
    0x1.0224a944e07f7p-20,    // 128
    0x1.a03cdb7767c59p-19,    // 129
    0x1.31fc43a5c8534p-17,    // 130
    0x1.9de78ae5c3535p-16,    // 131
    0x1.039bc7374f0f7p-14,    // 132
    0x1.30210ed605e2ep-13,    // 133
    0x1.4ecc745d84e04p-12,    // 134
    0x1.5c406abc1aeddp-11,    // 135
    0x1.57f8d9e5f5249p-10,    // 136
    0x1.4407470821fd0p-9,     // 137
    0x1.2444e725a9c62p-8,     // 138
    0x1.faa054f0ca5bdp-8,     // 139
    0x1.a74542634d3cdp-7,     // 140
    0x1.55dc2b2d08e5dp-6,     // 141
    0x1.0b9c26b52e33fp-5,     // 142
    0x1.9707aecdeb8cdp-5,     // 143
    0x1.2d5b82a2a0983p-4,     // 144
    0x1.b346b441eb4e3p-4,     // 145
    0x1.332ae49bb833bp-3,     // 146
    0x1.a84acf550debcp-3,     // 147
    0x1.1f36a5895c785p-2,     // 148
    0x1.7d9e7b733cbd5p-2,     // 149
    0x1.f23cecf21cd05p-2,     // 150
    0x1.3ff2147291968p-1,     // 151
    0x1.949f0067745b4p-1,     // 152
    0x1.f85842603a75bp-1,     // 153
    0x1.3610bd0cfbbc4p+0,     // 154
    0x1.78610b57dd52cp+0,     // 155
    0x1.c35ceb62bafedp+0,     // 156
    0x1.0b8dc21da8626p+1,     // 157
    0x1.39c3ba64c8ab2p+1,     // 158
    0x1.6c2e1bc8abe66p+1,     // 159
    0x1.a292681de8c84p+1,     // 160
    0x1.dc9de5f4f4449p+1,     // 161
    0x1.0cf324403a30ep+2,     // 162
    0x1.2cf57c072cee7p+2,     // 163
    0x1.4e0b7799ac1c6p+2,     // 164
    0x1.6fe18e7a6f604p+2,     // 165
    0x1.921c9ca980027p+2,     // 166
    0x1.b45b7bc5a4f85p+2,     // 167
    0x1.d638c01bbed86p+2,     // 168
    0x1.f74c8e7876408p+2,     // 169
    0x1.0b973fd22fb34p+3,     // 170
    0x1.1abbc364b45f9p+3,     // 171
    0x1.28e1e8462ad97p+3,     // 172
    0x1.35da48aca4158p+3,     // 173
    0x1.4178dd19b4831p+3,     // 174
    0x1.4b95c61dd9016p+3,     // 175
    0x1.540e0208cc549p+3,     // 176
    0x1.5ac40b91ccb7bp+3,     // 177
    0x1.5fa05efc6f174p+3,     // 178
    0x1.6291e3b6c51d7p+3,     // 179
};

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

void BuildSceneSpecularTable(SpecularTable& table) { table = kSceneSpecularEntries; }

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
