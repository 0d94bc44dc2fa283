#include "render/sphere_raster.h"

#include <algorithm>
#include <cmath>

#include "math/wrap_int.h"
#include "plugin/scene_state.h"
#include "render/color.h"
#include "render/lighting.h"
#include "render/row_fill.h"

namespace tressil {
namespace {

// Steps of one column shaded together: each step shades at most two samples.
constexpr std::int32_t kChunkSteps = 64;

// Largest and smallest q with q * d <= a, q * d >= a, for d > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t d) { return a / d - (a % d != 0 && a < 0); }
std::int64_t CeilDiv(std::int64_t a, std::int64_t d) { return -FloorDiv(-a, d); }

// What one step of a pass does with its sample.
enum class Sample : std::uint8_t {
  Outside,  // the row lies outside the buffer: nothing is shaded or written
  Shade,    // shaded, written and filled
};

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

  SceneState& st = sceneState;
  const bool flashing = sphere.flash != 0;
  const PackedColor flatColor = flashing ? ~sphere.color : sphere.color;
  const std::int32_t lightX = flashing ? camera.centerX : light.x;
  const std::int32_t lightY = flashing ? camera.centerY : light.y;
  const std::int32_t lightZ = flashing ? camera.eyeDistance : light.z;
  const auto at = [pixels, pitch](std::int64_t c, std::int64_t row) -> std::uint32_t& {
    return pixels[static_cast<std::size_t>(c) + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(row)];
  };

  if (r == 1) {
    if (x >= 0 && x < width && y >= 0 && y < height) {
      if (!flashing) ++st.shadedSamples;
      at(x, y) = flashing ? flatColor
                          : ShadeDiffuse(sphere.color, x, y, WrapAdd(z, 1), light.attenuation, lightX, lightY,
                                         lightZ, sphere.diffuse, x, y, z, static_cast<double>(light.ambient));
    }
    return;
  }

  if (st.laneWidth == 0) st.laneWidth = WideLanesAvailable() ? 4 : 2;
  const SampleShading shading = PrepareSampleShading(sphere, lightX, lightY, lightZ, light, camera, st.laneWidth);
  const std::int32_t rowStep = RowStepFor(r, quality);
  const bool fills = rowStep != 1;
  // Squares in 64 bits: the same values as 32-bit ones for every radius up to 46340.
  const std::int64_t rr = r64 * r64;
  const std::int64_t lastRow = std::int64_t{height} - 1;
  PackedColor prevTop = 0, prevBottom = 0;

  // One chunk of steps of a column: the rows and depths to shade, in the order
  // of the writes, and what each step's two passes do.
  Sample top[kChunkSteps], bottom[kChunkSteps];
  alignas(32) std::int32_t rows[2 * kChunkSteps + 4];
  alignas(32) std::int32_t depths[2 * kChunkSteps + 4];
  alignas(32) PackedColor shaded[2 * kChunkSteps + 4];
  PackedColor fill[3];

  // Columns 0 and 1 and those from width on never get a shaded sample, and only a
  // shaded sample fills; walking them would change nothing, prevTop and
  // prevBottom included.
  const std::int32_t dxFirst = static_cast<std::int32_t>(std::max<std::int64_t>(1 - r64, 2 - std::int64_t{x}));
  const std::int32_t dxLast = static_cast<std::int32_t>(std::min<std::int64_t>(r64 - 1, std::int64_t{width} - 1 - x));
  for (std::int32_t dx = dxFirst; dx <= dxLast; ++dx) {
    const std::int32_t c = x + dx;
    const std::int32_t adx = dx < 0 ? -dx : dx;
    const PackedColor base = sphere.edgeColor != 0 ? BlendColor(sphere.color, sphere.edgeColor, r, adx) : flatColor;
    const std::int64_t span = rr - std::int64_t{dx} * dx;
    // The first row inside the circle, at most r - 1 above the centre; the steps
    // dy0 + j * rowStep run while below rowStep.
    const std::int64_t dy0 = -std::min<std::int64_t>(r - 1, static_cast<std::int64_t>(std::sqrt(static_cast<double>(span))));
    const std::int64_t lastStep = (rowStep - 1 - dy0) / rowStep;
    // The steps whose top row y + dy and whose bottom row y - dy lie in rows 2
    // to height - 1, where samples are shaded.
    const std::int64_t topRow0 = std::int64_t{y} + dy0, bottomRow0 = std::int64_t{y} - dy0;
    const std::int64_t topFirst = std::max<std::int64_t>(0, CeilDiv(2 - topRow0, rowStep));
    const std::int64_t topLast = std::min(lastStep, FloorDiv(lastRow - topRow0, rowStep));
    const std::int64_t bottomFirst = std::max<std::int64_t>(0, CeilDiv(bottomRow0 - lastRow, rowStep));
    const std::int64_t bottomLast = std::min(lastStep, FloorDiv(bottomRow0 - 2, rowStep));
    const std::int64_t first = std::min(topFirst, bottomFirst), last = std::max(topLast, bottomLast);

    for (std::int64_t chunk = first; chunk <= last; chunk += kChunkSteps) {
      const std::int32_t steps = static_cast<std::int32_t>(std::min<std::int64_t>(kChunkSteps, last - chunk + 1));
      std::int32_t count = 0;
      for (std::int32_t i = 0; i < steps; ++i) {
        const std::int64_t j = chunk + i;
        const std::int64_t dy = dy0 + j * rowStep;
        top[i] = j >= topFirst && j <= topLast ? Sample::Shade : Sample::Outside;
        bottom[i] = j >= bottomFirst && j <= bottomLast ? Sample::Shade : Sample::Outside;
        if (top[i] == Sample::Outside && bottom[i] == Sample::Outside) continue;
        const double lift = std::sqrt(static_cast<double>(span - dy * dy));
        const std::int32_t depth = TruncToInt32(z + lift);
        if (top[i] == Sample::Shade) {
          rows[count] = static_cast<std::int32_t>(topRow0 + j * rowStep);
          depths[count++] = depth;
        }
        if (bottom[i] == Sample::Shade) {
          rows[count] = static_cast<std::int32_t>(bottomRow0 - j * rowStep);
          depths[count++] = depth;
        }
      }
      if (count == 0) continue;
      for (std::int32_t pad = count; pad % 4 != 0; ++pad) {
        rows[pad] = rows[count - 1];
        depths[pad] = depths[count - 1];
      }
      ShadeSamples(shading, base, c, rows, depths, count, shaded);
      st.shadedSamples += static_cast<std::uint32_t>(count);

      // The writes in their order: step by step, the top sample and its fill,
      // then the bottom sample and its fill; where the passes overlap the later
      // write stands.
      std::int32_t next = 0;
      for (std::int32_t i = 0; i < steps; ++i) {
        const bool firstStep = chunk + i == 0;
        if (top[i] == Sample::Shade) {
          const std::int64_t t = rows[next];
          const PackedColor s = shaded[next++];
          at(c, t) = s;
          if (!firstStep && fills) {
            RowFillColors(s, prevTop, rowStep, fill);
            for (std::int32_t k = 1; k < rowStep; ++k) {
              if (t - k > 0) at(c, t - k) = fill[k - 1];
            }
          }
          prevTop = s;
        }
        if (bottom[i] == Sample::Shade) {
          const std::int64_t b = rows[next];
          const PackedColor s = shaded[next++];
          at(c, b) = s;
          if (!firstStep && fills) {
            RowFillColors(s, prevBottom, rowStep, fill);
            for (std::int32_t k = 1; k < rowStep; ++k) {
              if (b + k < height) at(c, b + k) = fill[k - 1];
            }
          }
          prevBottom = s;
        }
      }
    }
  }
}

}  // namespace tressil
