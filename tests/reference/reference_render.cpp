/*
 * Draws whole frames into a caller's 32-bit pixel buffer, one pixel at a time. RenderFrame
 * advances the shared scene state and then draws from it: spheres first, the glow last. DrawSphere
 * shades sampled rows with ShadeDiffuse plus at most one highlight, and fills the rows between
 * samples with BlendColor. Sphere pixels overwrite what is there with no depth test, while glow
 * pixels are ORed in, so the order of the draw calls decides the picture.
 */
#include "reference/reference_render.h"

#include <cmath>

#include "core/wrap_int.h"
#include "math/degree_trig.h"
#include "plugin/module_state.h"
#include "scene/advance_scene.h"

namespace tressil::reference {
namespace {

std::int32_t Channel(PackedColor c, int shift) { return static_cast<std::int32_t>((c >> shift) & 255u); }

// The grouping is part of the result: floating-point addition is not associative, so summing in
// another order can change the last bit and, after truncation, a colour.
double Dot(double ax, double ay, double az, double bx, double by, double bz) {
  return (ax * bx + ay * by) + az * bz;
}

// Adds the scaled highlight to one channel and clamps to 0 to 255: s 0.25, specular 200 and
// channel 100 give 150. The NaN and range tests come before the cast because converting a double
// that does not fit an int32 is undefined.
std::uint32_t SpecularChannel(double s, std::int32_t specular, std::int32_t channel) {
  const double sum = s * specular + channel;
  if (std::isnan(sum)) return static_cast<std::uint32_t>(channel);
  if (sum >= 256.0) return 255;
  if (sum <= 0.0) return 0;
  std::int32_t out = static_cast<std::int32_t>(sum);
  if (out > 255) out = 255;
  return static_cast<std::uint32_t>(out);
}

// Both highlights up to the power: the mirror cosine, or -1 for no highlight.
double MirrorCosine(std::int32_t px, std::int32_t py, std::int32_t pz, std::int32_t lx, std::int32_t ly,
                    std::int32_t lz, std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t ex,
                    std::int32_t ey, std::int32_t ez) {
  const double nx = WrapSub(px, cx), ny = WrapSub(py, cy), nz = WrapSub(pz, cz);
  const double lvx = WrapSub(lx, px), lvy = WrapSub(ly, py), lvz = WrapSub(lz, pz);
  const double vx = WrapSub(ex, px), vy = WrapSub(ey, py), vz = WrapSub(ez, pz);
  // A negative product means the light is behind the surface at this point, so there is nothing to
  // mirror.
  const double d = Dot(nx, ny, nz, lvx, lvy, lvz);
  if (d < 0) return -1;
  const double nn = Dot(nx, ny, nz, nx, ny, nz);
  if (nn == 0) return -1;
  // Reflects the light vector about the normal. Dividing by nn stands in for normalising the
  // normal, which is why a zero normal is turned away first. Normal (0,0,2) and light (3,0,4) give
  // d 8, nn 4 and a factor of 4, so the reflection is (-3,0,4).
  const double rx = (2 * d / nn) * nx - lvx, ry = (2 * d / nn) * ny - lvy, rz = (2 * d / nn) * nz - lvz;
  const double r = Dot(vx, vy, vz, rx, ry, rz);
  if (r < 0) return -1;
  const double rr = Dot(rx, ry, rz, rx, ry, rz), vv = Dot(vx, vy, vz, vx, vy, vz);
  if (rr == 0 || vv == 0) return -1;
  const double c = r / std::sqrt(rr * vv);
  // Written as a negation so that NaN is rejected along with cosines under 0.1. Callers recognise
  // the missing highlight by c < 0.
  if (!(c >= 0.1)) return -1;
  return c;
}

PackedColor Brighten(PackedColor color, PackedColor specular, double s) {
  const std::uint32_t r = SpecularChannel(s, Channel(specular, 16), Channel(color, 16));
  const std::uint32_t g = SpecularChannel(s, Channel(specular, 8), Channel(color, 8));
  const std::uint32_t b = SpecularChannel(s, Channel(specular, 0), Channel(color, 0));
  return r * 65536u + g * 256u + b;
}

// Uses the half vector, the sum of the light and view vectors, and looks up the angle between it
// and the normal in whole degrees. A zero-length vector makes t zero and returns before the
// division. Angles outside 0 to 179 contribute nothing.
double SpecularLookup(const SpecularTable& table, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                      std::int32_t lx, std::int32_t ly, std::int32_t lz, std::int32_t vx, std::int32_t vy,
                      std::int32_t vz) {
  const double hx = lx + vx, hy = ly + vy, hz = lz + vz;
  const double t = Dot(hx, hy, hz, nx, ny, nz);
  if (!(t > 0)) return 0;
  const std::int32_t n = nx * nx + ny * ny + nz * nz;
  const double cosH = t / std::sqrt(n * Dot(hx, hy, hz, hx, hy, hz));
  const std::int32_t a = AcosDeg(cosH);
  if (a >= 0 && a < 180) return table[a];
  return 0;
}

// The largest k in lo to hi with k * k <= x, given lo * lo <= x.
std::int32_t SearchSquares(std::int32_t x, std::int32_t lo, std::int32_t hi) {
  // Stops at the first square above x: for x 10 from lo 1 it passes 4 and 9, meets 16 and returns
  // 3.
  for (std::int32_t k = lo + 1; k <= hi; ++k) {
    if (x < k * k) return k - 1;
  }
  return hi;
}

}  // namespace

PackedColor BlendColor(PackedColor first, PackedColor second, std::int32_t steps, std::int32_t step) {
  // Returning here also keeps a call with both steps and step zero away from the division below.
  if (step == 0) return first;
  PackedColor out = 0;
  for (int shift : {24, 16, 8, 0}) {
    // Weighted mean, truncated: channels 200 and 100 with steps 4 and step 1 give (600 + 100) / 4
    // = 175. With step between 0 and steps the value stays within a byte, so adding the shifted
    // channels never carries into a neighbour.
    const std::int32_t v = (Channel(first, shift) * (steps - step) + Channel(second, shift) * step) / steps;
    out += static_cast<PackedColor>(v) << shift;
  }
  return out;
}

// Fades by subtracting the same amount from each colour channel, not by scaling, so dim channels
// reach zero first. Level 2 of 6 gives k 85, turning 200 into 115 and 60 into 0. Level 0 keeps the
// three channels, and a level equal to steps gives black. The top byte of the result is zero.
PackedColor FadeColor(PackedColor color, std::int32_t level, std::int32_t steps) {
  if (level < 0 || steps == 0 || steps < level) return 0;
  const std::int32_t k = level * 255 / steps;
  PackedColor out = 0;
  for (int shift : {16, 8, 0}) {
    std::int32_t v = Channel(color, shift) - k;
    if (v <= 0) v = 0;
    out |= static_cast<PackedColor>(v) << shift;
  }
  return out;
}

PackedColor ShadeDiffuse(PackedColor base, std::int32_t px, std::int32_t py, std::int32_t pz,
                         std::uint32_t attenuation, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                         double diffuse, std::int32_t cx, std::int32_t cy, std::int32_t cz, double ambient) {
  const double nx = WrapSub(px, cx), ny = WrapSub(py, cy), nz = WrapSub(pz, cz);
  const double lvx = WrapSub(lx, px), lvy = WrapSub(ly, py), lvz = WrapSub(lz, pz);
  const double d = Dot(nx, ny, nz, lvx, lvy, lvz);
  double term = 0;
  // A positive product also proves that both vectors have length, so neither division below can be
  // by zero.
  if (d > 0) {
    const double ll = Dot(lvx, lvy, lvz, lvx, lvy, lvz);
    term = (d / std::sqrt(Dot(nx, ny, nz, nx, ny, nz) * ll)) * diffuse;
    // ll is the squared distance to the light, so the falloff is inverse-square; an attenuation of
    // 0 switches it off.
    if (attenuation != 0) term = (term * attenuation) / ll;
  }
  // The constant is 1/255, which brings an ambient level of 0 to 255 into 0 to 1: ambient 51 adds
  // about 0.2.
  double f = term + ambient * 0.00392156862745098;
  // Capping at 1 keeps each channel within its byte when packed below. NaN counts as full
  // brightness.
  if (f > 1 || std::isnan(f)) f = 1;
  const std::uint32_t r = static_cast<std::uint32_t>(Channel(base, 16) * f);
  const std::uint32_t g = static_cast<std::uint32_t>(Channel(base, 8) * f);
  const std::uint32_t b = static_cast<std::uint32_t>(Channel(base, 0) * f);
  return r * 65536u + g * 256u + b;
}

PackedColor ShadeMirrorSpecular(PackedColor color, std::int32_t px, std::int32_t py, std::int32_t pz,
                                PackedColor specular, std::int32_t lx, std::int32_t ly, std::int32_t lz,
                                double gain, std::int32_t shininess, std::int32_t cx, std::int32_t cy,
                                std::int32_t cz, std::int32_t ex, std::int32_t ey, std::int32_t ez) {
  const double c = MirrorCosine(px, py, pz, lx, ly, lz, cx, cy, cz, ex, ey, ez);
  if (c < 0) return color;
  return Brighten(color, specular, std::pow(c, shininess) * gain);
}

PackedColor ShadeTableSpecular(const SpecularTable& table, PackedColor color, std::int32_t px,
                               std::int32_t py, std::int32_t pz, PackedColor specular, std::int32_t lx,
                               std::int32_t ly, std::int32_t lz, double gain, std::int32_t shininess,
                               std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t ex,
                               std::int32_t ey, std::int32_t ez) {
  // The mirror cosine gates this highlight too: the table is read only when a mirror highlight
  // exists, and its value then scales the power.
  const double c = MirrorCosine(px, py, pz, lx, ly, lz, cx, cy, cz, ex, ey, ez);
  if (c < 0) return color;
  const double d =
      SpecularLookup(table, WrapSub(px, cx), WrapSub(py, cy), WrapSub(pz, cz), WrapSub(lx, px),
                     WrapSub(ly, py), WrapSub(lz, pz), WrapSub(ex, px), WrapSub(ey, py), WrapSub(ez, pz));
  return Brighten(color, specular, (std::pow(c, shininess) * d) * gain);
}

void DrawSphere(const PixelBuffer& frame, const Sphere& sphere, const Camera& camera, const Light& light,
                const SpecularTable& specularTable, std::int32_t quality) {
  std::uint32_t* const pixels = frame.pixels;
  const std::int32_t width = frame.width, height = frame.height, pitch = frame.pitch;
  const std::int32_t x = sphere.x, y = sphere.y, z = sphere.z, r = sphere.radius;
  // A sphere centred beyond the eye is skipped; one centred exactly at the eye's depth is still
  // drawn.
  if (camera.eyeDistance < z) return;
  if (r < 1) return;
  if (x < -r || x > width + r || y < -r || y > height + r) return;

  PackedColor baseColor = sphere.color;
  std::int32_t lx = light.x, ly = light.y, lz = light.z;
  // A flashing sphere takes the inverted colour and is lit from the eye's position instead of the
  // scene's light.
  if (sphere.flash != 0) {
    baseColor = ~sphere.color;
    lx = camera.centerX;
    ly = camera.centerY;
    lz = camera.eyeDistance;
  }
  const double ambient = light.ambient;
  std::int32_t rowStep = 1;
  if (quality != 0) {
    // Larger spheres are sampled more sparsely: every row below radius 5, every 2nd below 10,
    // every 3rd below 30, every 4th from there. Quality 0 samples each row.
    if (r < 5)
      rowStep = 1;
    else if (r < 10)
      rowStep = 2;
    else if (r >= 30)
      rowStep = 4;
    else
      rowStep = 3;
  }
  // A single pixel faces the viewer, hence the depth z + 1. It gets no highlight or edge colour,
  // and a flash writes the inverted colour unlit.
  if (r == 1) {
    if (x >= 0 && x < width && y >= 0 && y < height) {
      pixels[x + pitch * y] = sphere.flash != 0 ? ~sphere.color
                                                : ShadeDiffuse(sphere.color, x, y, z + 1, light.attenuation,
                                                               lx, ly, lz, sphere.diffuse, x, y, z, ambient);
    }
    return;
  }
  const auto shade = [&](PackedColor base, std::int32_t c, std::int32_t row, std::int32_t depth) {
    PackedColor s =
        ShadeDiffuse(base, c, row, depth, light.attenuation, lx, ly, lz, sphere.diffuse, x, y, z, ambient);
    // The table highlight takes precedence when both flags are 1; other values of a flag select
    // nothing.
    if (sphere.useTableSpecular == 1) {
      s = ShadeTableSpecular(specularTable, s, c, row, depth, light.specularColor, lx, ly, lz,
                             sphere.tableGain, sphere.shininess, x, y, z, camera.centerX, camera.centerY,
                             camera.eyeDistance);
    } else if (sphere.useMirrorSpecular == 1) {
      s = ShadeMirrorSpecular(s, c, row, depth, light.specularColor, lx, ly, lz, sphere.mirrorGain,
                              sphere.shininess, x, y, z, camera.centerX, camera.centerY, camera.eyeDistance);
    }
    return s;
  };
  // These hold the last sample of each half and outlive a column, so a column whose first sample
  // is clipped blends its first gap towards an earlier column's value.
  PackedColor prevTop = 0, prevBottom = 0;
  for (std::int32_t dx = 1 - r; dx <= r - 1; ++dx) {
    const std::int32_t c = x + dx;
    if (sphere.edgeColor != 0) baseColor = BlendColor(sphere.color, sphere.edgeColor, r, dx < 0 ? -dx : dx);
    // Finds the column's first row inside the disc: for r 5 and dx 4, row -4 gives 32 > 25 and row
    // -3 gives 25, so dy0 is -3.
    std::int32_t dy0 = 1 - r;
    while (dx * dx + dy0 * dy0 > r * r) ++dy0;
    // Runs on to rowStep - 1 so that the two mirrored halves meet across the centre row: dy0 -3
    // with rowStep 2 samples -3, -1 and 1. The row steps are small enough for their radii that the
    // square root's argument never goes negative.
    for (std::int32_t dy = dy0; dy < rowStep; dy += rowStep) {
      const std::int32_t t = y + dy;
      if (c > 1 && c < width && t > 1 && t < height) {
        const std::int32_t depth =
            TruncToInt32(z + std::sqrt(static_cast<double>(r * r - dx * dx - dy * dy)));
        const PackedColor s = shade(baseColor, c, t, depth);
        pixels[c + pitch * t] = s;
        // The first sample of a column has no earlier one to blend with. Later ones fill the
        // rowStep - 1 rows behind them, starting near s and moving towards the previous sample.
        if (dy != dy0 && rowStep != 1) {
          for (std::int32_t k = 1; k <= rowStep - 1; ++k) {
            if (t - k > 0) pixels[c + pitch * (t - k)] = BlendColor(s, prevTop, rowStep, k);
          }
        }
        prevTop = s;
      }
      // The lower half walks upwards from the bottom edge, so its gaps lie below the sample and
      // are checked against height.
      const std::int32_t b = y - dy;
      if (c > 1 && c < width && b > 1 && b < height) {
        const std::int32_t depth =
            TruncToInt32(z + std::sqrt(static_cast<double>(r * r - dx * dx - dy * dy)));
        const PackedColor s = shade(baseColor, c, b, depth);
        pixels[c + pitch * b] = s;
        if (dy != dy0 && rowStep != 1) {
          for (std::int32_t k = 1; k <= rowStep - 1; ++k) {
            if (b + k < height) pixels[c + pitch * (b + k)] = BlendColor(s, prevBottom, rowStep, k);
          }
        }
        prevBottom = s;
      }
    }
  }
}

void DrawGlow(const PixelBuffer& frame, std::int32_t cx, std::int32_t cy, std::int32_t size,
              PackedColor glowColor, PackedColor maskColor, std::int32_t /*reserved*/) {
  std::uint32_t* const pixels = frame.pixels;
  const std::int32_t width = frame.width, height = frame.height, pitch = frame.pitch;
  const std::int32_t halfSize = size / 2;
  // The halo reaches half the glow's size, at most 48 pixels.
  const std::int32_t haloRadius = halfSize < 48 ? halfSize : 48;
  if (cx < 0 || cx > width || cy < 0 || cy > height || size <= 0) return;
  const auto inside = [&](std::int32_t i, std::int32_t j) {
    return i >= 0 && i < width && j >= 0 && j < height;
  };
  for (std::int32_t i = cx - size; i <= cx + size; ++i) {
    for (std::int32_t j = cy - 1; j <= cy + 1; ++j) {
      if (!inside(i, j)) continue;
      // The arm's middle line fades over the full size; its two neighbours start two levels in and
      // fade over half of it, so the arm tapers. With size 12 and d 3, the middle loses 63 per
      // channel and the sides 212.
      const std::int32_t d = cx - i < 0 ? i - cx : cx - i;
      pixels[i + pitch * j] |=
          j == cy ? FadeColor(glowColor, d, size) : FadeColor(glowColor, d + 2, halfSize);
    }
  }
  for (std::int32_t j = cy - size; j <= cy + size; ++j) {
    for (std::int32_t i = cx - 1; i <= cx + 1; ++i) {
      if (!inside(i, j)) continue;
      const std::int32_t d = cy - j < 0 ? j - cy : cy - j;
      pixels[i + pitch * j] |=
          i == cx ? FadeColor(glowColor, d, size) : FadeColor(glowColor, d + 2, halfSize);
    }
  }
  const std::int32_t rayLength = (2 * size) / 3;
  for (std::int32_t t = -rayLength; t <= rayLength; ++t) {
    const std::int32_t i = cx + t, j = cy + t;
    if (!inside(i, j)) continue;
    // The level grows by two per step, so the ray goes dark about halfway: for size 12, rayLength
    // is 8, t 3 gives level 7 and t 4 gives 9, which FadeColor turns into 0.
    const PackedColor v = FadeColor(glowColor, 2 * (t < 0 ? -t : t) + 1, rayLength);
    pixels[i + pitch * j] |= v;
    // The second diagonal shares row j, already checked, so only its column needs a test. At t 0
    // both hit the same pixel, which ORing the same value leaves unchanged.
    if (cx - t >= 0 && cx - t < width) pixels[(cx - t) + pitch * j] |= v;
  }
  for (std::int32_t i = cx - haloRadius; i <= cx + haloRadius; ++i) {
    for (std::int32_t j = cy - haloRadius; j <= cy + haloRadius; ++j) {
      if (!inside(i, j)) continue;
      const std::int32_t g = ISqrt((cx - i) * (cx - i) + (cy - j) * (cy - j));
      // Cuts the square's corners; distances between haloRadius and this limit come back from
      // FadeColor as 0.
      if (g >= size || g >= 48) continue;
      // The remainder keeps the shift count below 32, as a full-width shift is undefined. With
      // equal colours the shifted value is masked by the colour itself: 0x0F at g 1 becomes 0x1E
      // and then 0x0E.
      const PackedColor halo =
          glowColor == maskColor ? (glowColor << (g % 32)) & maskColor : glowColor >> (g % 32);
      pixels[i + pitch * j] |= FadeColor(halo, g, haloRadius);
    }
  }
}

std::int32_t RenderFrame(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch,
                         const std::uint8_t* audio) {
  // Refused arguments also return 1, and the scene does not advance, so the result does not tell
  // whether a frame was drawn.
  if (pixels == nullptr || audio == nullptr || width < 1 || height < 1 || pitch < width) return 1;
  SceneState& st = sceneState;
  // Must run before any drawing, since the spheres, camera and light below are read from the state
  // it updates.
  AdvanceScene(st, width, height, audio);
  const PixelBuffer frame{pixels, width, height, pitch};
  const Camera& camera = st.view.camera;
  const Light& light = st.view.light;
  const SpecularTable& table = st.tables.specularTable;
  // The strands are drawn alternately, and where spheres overlap the later one stays.
  for (std::int32_t i = 0; i < st.helix.sphereCount; ++i) {
    DrawSphere(frame, st.helix.strandA[i], camera, light, table, kStrandQuality);
    DrawSphere(frame, st.helix.strandB[i], camera, light, table, kStrandQuality);
  }
  for (int i = 1; i <= 4; ++i)
    DrawSphere(frame, st.orbiters[i].sphere, camera, light, table, kOrbiterQuality);
  const Sphere& body = st.orbiters[0].sphere;
  // Orbiter 0 appears only as a glow. Passing its colour as the mask too selects the masked left
  // shift in the halo.
  DrawGlow(frame, body.x, body.y, body.radius + 2, body.color, body.color, 0);
  return 1;
}

std::int32_t ISqrt(std::int32_t x) {
  if (x <= 0) return 0;
  // Each band starts at a square its search may assume, 1, 16 * 16 or 32 * 32, and the top of a
  // band is returned as hi: 1024 gives 32 and 2304 gives 48.
  if (x <= 2304) {
    if (x <= 255) return SearchSquares(x, 1, 16);
    if (x <= 1024) return SearchSquares(x, 16, 32);
    return SearchSquares(x, 32, 48);
  }
  // Exact for every 32-bit input: the root of a double-representable integer
  // below 2^31 never rounds up across a whole number.
  return static_cast<std::int32_t>(std::sqrt(static_cast<double>(x)));
}

}  // namespace tressil::reference
