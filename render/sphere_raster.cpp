#include "render/sphere_raster.h"

#include <algorithm>
#include <cmath>

#include "math/wrap_int.h"
#include "render/color.h"
#include "render/lighting.h"
#include "plugin/scene_state.h"

namespace tressil {
namespace {

// What stays fixed over one call: the sphere, where its light comes from and
// which highlight it takes.
struct DiscShading {
  const Sphere& sphere;
  const Camera& camera;
  const Light& light;
  std::int32_t lightX, lightY, lightZ;
  double ambient;
};

PackedColor ShadePoint(const DiscShading& d, PackedColor base, std::int32_t px, std::int32_t py,
                       std::int32_t pz) {
  const Sphere& s = d.sphere;
  ++sceneState.shadedSamples;
  PackedColor c = ShadeDiffuse(base, px, py, pz, d.light.attenuation, d.lightX, d.lightY, d.lightZ,
                               s.diffuse, s.x, s.y, s.z, d.ambient);
  if (s.useTableSpecular == 1) {
    c = ShadeTableSpecular(c, px, py, pz, d.light.specularColor, d.lightX, d.lightY, d.lightZ,
                           s.tableGain, s.shininess, s.x, s.y, s.z, d.camera.centerX,
                           d.camera.centerY, d.camera.eyeDistance);
  } else if (s.useMirrorSpecular == 1) {
    c = ShadeMirrorSpecular(c, px, py, pz, d.light.specularColor, d.lightX, d.lightY, d.lightZ,
                            s.mirrorGain, s.shininess, s.x, s.y, s.z, d.camera.centerX,
                            d.camera.centerY, d.camera.eyeDistance);
  }
  return c;
}

}  // namespace

std::int32_t RowStepFor(std::int32_t radius, std::int32_t quality) {
  if (quality == 0) return 1;
  if (radius < 5) return 1;
  if (radius < 10) return 2;
  if (radius >= 30) return 4;
  return 3;
}

void DrawSphere(std::uint32_t* pixels, const Sphere& sphere, std::int32_t width,
                std::int32_t height, std::int32_t pitch, const Camera& camera, const Light& light,
                std::int32_t quality) {
  const std::int32_t x = sphere.x, y = sphere.y, z = sphere.z, r = sphere.radius;
  // Culling, in this order; the bounds are compared in 64 bits so that no sum overflows.
  if (camera.eyeDistance < z || r < 1) return;
  const std::int64_t r64 = r;
  if (x < -r64 || x > std::int64_t{width} + r64 || y < -r64 || y > std::int64_t{height} + r64) return;

  const bool flashing = sphere.flash != 0;
  const PackedColor flatColor = flashing ? ~sphere.color : sphere.color;
  DiscShading shading{sphere, camera, light, light.x, light.y, light.z,
                      static_cast<double>(light.ambient)};
  if (flashing) {
    shading.lightX = camera.centerX;
    shading.lightY = camera.centerY;
    shading.lightZ = camera.eyeDistance;
  }
  const auto at = [pixels, pitch](std::int64_t c, std::int64_t row) -> std::uint32_t& {
    return pixels[static_cast<std::size_t>(c) + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(row)];
  };

  if (r == 1) {
    if (x >= 0 && x < width && y >= 0 && y < height) {
      if (!flashing) ++sceneState.shadedSamples;
      at(x, y) = flashing ? flatColor
                          : ShadeDiffuse(sphere.color, x, y, WrapAdd(z, 1), light.attenuation,
                                         shading.lightX, shading.lightY, shading.lightZ,
                                         sphere.diffuse, x, y, z, shading.ambient);
    }
    return;
  }

  const std::int32_t rowStep = RowStepFor(r, quality);
  // Squares in 64 bits: the same values as 32-bit ones for every radius up to 46340.
  const std::int64_t rr = r64 * r64;
  PackedColor prevTop = 0, prevBottom = 0;
  // Columns 0 and 1 and those from width on never get a shaded sample, and only a
  // shaded sample fills; walking them would change nothing, prevTop and
  // prevBottom included.
  const std::int32_t dxFirst = static_cast<std::int32_t>(std::max<std::int64_t>(1 - r64, 2 - std::int64_t{x}));
  const std::int32_t dxLast = static_cast<std::int32_t>(std::min<std::int64_t>(r64 - 1, std::int64_t{width} - 1 - x));
  for (std::int32_t dx = dxFirst; dx <= dxLast; ++dx) {
    const std::int32_t c = x + dx;
    const std::int32_t adx = dx < 0 ? -dx : dx;
    const PackedColor base = sphere.edgeColor != 0 ? BlendColor(sphere.color, sphere.edgeColor, r, adx)
                                                   : flatColor;
    const std::int64_t span = rr - std::int64_t{dx} * dx;
    // The first row inside the circle, at most r - 1 above the centre.
    const std::int32_t dy0 = -std::min(r - 1, static_cast<std::int32_t>(std::sqrt(static_cast<double>(span))));
    for (std::int32_t dy = dy0; dy < rowStep; dy += rowStep) {
      const bool firstStep = dy == dy0;
      const double lift = std::sqrt(static_cast<double>(span - std::int64_t{dy} * dy));
      const std::int64_t t = std::int64_t{y} + dy;
      if (t > 1 && t < height) {
        const std::int32_t depth = TruncToInt32(z + lift);
        const PackedColor s = ShadePoint(shading, base, c, static_cast<std::int32_t>(t), depth);
        at(c, t) = s;
        if (!firstStep && rowStep != 1) {
          for (std::int32_t k = 1; k < rowStep; ++k) {
            if (t - k > 0) at(c, t - k) = BlendColor(s, prevTop, rowStep, k);
          }
        }
        prevTop = s;
      }
      const std::int64_t b = std::int64_t{y} - dy;
      if (b > 1 && b < height) {
        const std::int32_t depth = TruncToInt32(z + lift);
        const PackedColor s = ShadePoint(shading, base, c, static_cast<std::int32_t>(b), depth);
        at(c, b) = s;
        if (!firstStep && rowStep != 1) {
          for (std::int32_t k = 1; k < rowStep; ++k) {
            if (b + k < height) at(c, b + k) = BlendColor(s, prevBottom, rowStep, k);
          }
        }
        prevBottom = s;
      }
    }
  }
}

}  // namespace tressil
