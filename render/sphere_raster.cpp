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
  Hidden,   // its pixel and every fill that uses it are overwritten later
};

// Later spheres that may overwrite what one sphere writes.
constexpr std::int32_t kMaxOccluders = 24;
struct Occluders {
  const ListedSphere* spheres[kMaxOccluders];
  std::int32_t count;
};

// Rows of one column, both ends included.
struct RowSpan {
  std::int64_t first, last;
};

bool Culled(const Sphere& s, std::int32_t width, std::int32_t height, const Camera& camera) {
  const std::int64_t r = s.radius;
  return camera.eyeDistance < s.z || r < 1 || s.x < -r || s.x > width + r || s.y < -r || s.y > height + r;
}

bool Meets(const RowBox& a, const RowBox& b) {
  return a.firstColumn <= b.lastColumn && b.firstColumn <= a.lastColumn && a.firstRow <= b.lastRow &&
         b.firstRow <= a.lastRow;
}

// Rows of column c that a listed sphere is sure to overwrite: up to two spans,
// each within rows 2 to height - 1. In a column at dx from the centre the first
// step lies h = min(r - 1, floor(sqrt(r^2 - dx^2))) rows above the centre row y
// and the steps run rowStep apart to at least the centre row. Every row from
// max(y - h, 2) to the last top step inside the buffer is a top sample or lies
// between two of them and is filled; the last such step lies at y or beyond, or,
// when steps leave the buffer, within rowStep rows of its end, so the top pass
// writes max(y - h, 2) to min(y, height - rowStep). The bottom pass writes
// max(y, rowStep + 1) to min(y + h, height - 1) alike.
std::int32_t SureRows(const ListedSphere& m, std::int32_t c, std::int32_t height, RowSpan* out) {
  if (c < m.sure.firstColumn || c > m.sure.lastColumn) return 0;
  const Sphere& s = *m.sphere;
  const std::int64_t r = s.radius, dx = std::int64_t{c} - s.x, y = s.y;
  const std::int64_t h = std::min<std::int64_t>(r - 1, static_cast<std::int64_t>(std::sqrt(static_cast<double>(r * r - dx * dx))));
  const RowSpan top{std::max<std::int64_t>(y - h, 2), std::min<std::int64_t>(y, std::int64_t{height} - m.rowStep)};
  const RowSpan bottom{std::max<std::int64_t>(y, m.rowStep + 1), std::min<std::int64_t>(y + h, std::int64_t{height} - 1)};
  std::int32_t n = 0;
  if (top.first <= top.last) out[n++] = top;
  if (bottom.first <= bottom.last) out[n++] = bottom;
  return n;
}

// The rows of column c that later spheres overwrite, as sorted spans that
// neither overlap nor touch.
std::int32_t CoveredRows(const Occluders& occluders, std::int32_t c, std::int32_t height, RowSpan* out) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < occluders.count; ++i) {
    RowSpan found[2];
    const std::int32_t got = SureRows(*occluders.spheres[i], c, height, found);
    for (std::int32_t g = 0; g < got; ++g) {
      std::int32_t at = n++;
      while (at > 0 && out[at - 1].first > found[g].first) {
        out[at] = out[at - 1];
        --at;
      }
      out[at] = found[g];
    }
  }
  std::int32_t merged = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (merged > 0 && out[i].first <= out[merged - 1].last + 1) {
      out[merged - 1].last = std::max(out[merged - 1].last, out[i].last);
    } else {
      out[merged++] = out[i];
    }
  }
  return merged;
}

bool Covered(const RowSpan* spans, std::int32_t count, std::int64_t first, std::int64_t last) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (spans[i].first <= first) {
      if (last <= spans[i].last) return true;
    } else {
      return false;
    }
  }
  return false;
}

void DrawDisc(std::uint32_t* pixels, const Sphere& sphere, std::int32_t width, std::int32_t height,
              std::int32_t pitch, const Camera& camera, const Light& light, std::int32_t quality,
              const Occluders* occluders);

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
  DrawDisc(pixels, sphere, width, height, pitch, camera, light, quality, nullptr);
}

void DrawSpheres(std::uint32_t* pixels, ListedSphere* list, std::int32_t count, std::int32_t width,
                 std::int32_t height, std::int32_t pitch, const Camera& camera, const Light& light) {
  constexpr RowBox kNone{0, -1, 0, -1};
  for (std::int32_t i = 0; i < count; ++i) {
    ListedSphere& l = list[i];
    const Sphere& s = *l.sphere;
    l.rowStep = RowStepFor(s.radius, l.quality);
    l.reach = l.sure = kNone;
    if (Culled(s, width, height, camera)) continue;
    const std::int64_t r = s.radius;
    if (r == 1) {
      if (s.x >= 0 && s.x < width && s.y >= 0 && s.y < height) l.reach = {s.x, s.x, s.y, s.y};
      continue;
    }
    // Samples and fills stay within r - 1 of the centre, shaded samples within
    // columns 2 to width - 1 and rows 2 to height - 1, fills within rows 1 to
    // height - 1.
    const auto clip = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
      return static_cast<std::int32_t>(std::clamp(v, lo, hi));
    };
    const std::int32_t firstColumn = clip(s.x - r + 1, 2, width), lastColumn = clip(s.x + r - 1, 1, width - 1);
    l.reach = {firstColumn, lastColumn, clip(s.y - r + 1, 1, height), clip(s.y + r - 1, 0, height - 1)};
    l.sure = {firstColumn, lastColumn, clip(s.y - r + 1, 2, height), clip(s.y + r - 1, 1, height - 1)};
  }
  for (std::int32_t k = 0; k < count; ++k) {
    const ListedSphere& l = list[k];
    Occluders occluders;
    occluders.count = 0;
    if (l.reach.firstColumn <= l.reach.lastColumn && l.sphere->radius > 1) {
      // The last spheres first: the orbiters, drawn after the strands, cover most.
      for (std::int32_t m = count - 1; m > k && occluders.count < kMaxOccluders; --m) {
        if (Meets(list[m].sure, l.reach)) occluders.spheres[occluders.count++] = &list[m];
      }
    }
    DrawDisc(pixels, *l.sphere, width, height, pitch, camera, light, l.quality,
             occluders.count > 0 ? &occluders : nullptr);
  }
}

namespace {

void DrawDisc(std::uint32_t* pixels, const Sphere& sphere, std::int32_t width, std::int32_t height,
              std::int32_t pitch, const Camera& camera, const Light& light, std::int32_t quality,
              const Occluders* occluders) {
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
  RowSpan covered[2 * kMaxOccluders];
  // A column whose first steps lie outside the buffer fills its first step
  // inside toward the last sample of the pass in an earlier column: where that
  // can happen, the last sample of each column is always shaded.
  const bool topCarries = std::int64_t{y} - (r64 - 1) <= 1;
  const bool bottomCarries = std::int64_t{y} + (r64 - 1) >= height;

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
    if (first > last) continue;
    const std::int32_t coveredCount = occluders != nullptr ? CoveredRows(*occluders, c, height, covered) : 0;
    // A sample is needed unless the rows from rowStep - 1 above it to rowStep - 1
    // below it, which hold its pixel, its fills and the fills of the pass's next
    // step, are all overwritten later.
    const auto pass = [&](std::int64_t j, std::int64_t passFirst, std::int64_t passLast, std::int64_t row,
                          bool carries) {
      if (j < passFirst || j > passLast) return Sample::Outside;
      if (coveredCount == 0 || (carries && j == passLast)) return Sample::Shade;
      return Covered(covered, coveredCount, row - (rowStep - 1), row + (rowStep - 1)) ? Sample::Hidden
                                                                                       : Sample::Shade;
    };

    for (std::int64_t chunk = first; chunk <= last; chunk += kChunkSteps) {
      const std::int32_t steps = static_cast<std::int32_t>(std::min<std::int64_t>(kChunkSteps, last - chunk + 1));
      std::int32_t count = 0;
      for (std::int32_t i = 0; i < steps; ++i) {
        const std::int64_t j = chunk + i;
        const std::int64_t dy = dy0 + j * rowStep;
        top[i] = pass(j, topFirst, topLast, topRow0 + j * rowStep, topCarries);
        bottom[i] = pass(j, bottomFirst, bottomLast, bottomRow0 - j * rowStep, bottomCarries);
        if (top[i] != Sample::Shade && bottom[i] != Sample::Shade) continue;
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

}  // namespace
}  // namespace tressil
