#include "render/sphere_raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/wrap_int.h"
#include "render/batched_shading.h"
#include "render/column_plan.h"
#include "render/lighting.h"
#include "render/occlusion.h"
#include "render/raster_steps.h"
#include "render/run_writes.h"

namespace tressil {

std::int32_t RowStepFor(std::int32_t radius, std::int32_t quality) {
  if (quality == 0) return 1;
  if (radius < 5) return 1;
  if (radius < 10) return 2;
  if (radius >= 30) return 4;
  return 3;
}

namespace raster {
namespace {

// Samples of several columns, gathered to be shaded together and then written
// run by run in the rasteriser's order.
constexpr std::int32_t kBatchSamples = 128;
constexpr std::int32_t kBatchRuns = 64;

// The columns of a disc of radius 2 or more, with the row step a constant and
// rows, steps and squares in Int.
template <std::int32_t kStep, typename Int>
std::uint32_t DrawColumns(const Disc& d) {
  constexpr Int kLast = kStep - 1;
  const Int x = d.x, y = d.y, r = d.r;
  const Int lastRow = Int{d.height} - 1;
  // The last top and bottom samples of each column of a group.
  PackedColor prevTop[kGroupColumns] = {}, prevBottom[kGroupColumns] = {};

  StepRun<Int> runs[kBatchRuns];
  // The gathering writes a few entries past the last sample, and the shading
  // reads to a whole vector.
  alignas(32) std::int32_t columns[kBatchSamples + kShadingPad];
  alignas(32) PackedColor bases[kBatchSamples + kShadingPad];
  alignas(32) std::int32_t rows[kBatchSamples + kShadingPad];
  alignas(32) std::int32_t depths[kBatchSamples + kShadingPad];
  // Read past the last sample, to a whole vector, by the fills worked out
  // four at a time: what lies there is set after each shading.
  alignas(32) PackedColor shaded[kBatchSamples + kShadingPad];
  std::int32_t runCount = 0, sampleCount = 0;
  std::uint32_t shadedCount = 0;

  // Shades what is gathered and writes it, run by run.
  const auto flush = [&] {
    if (sampleCount > 0) {
      for (std::int32_t pad = sampleCount; pad % kShadingPad != 0; ++pad) {
        columns[pad] = columns[sampleCount - 1];
        bases[pad] = bases[sampleCount - 1];
        rows[pad] = rows[sampleCount - 1];
        depths[pad] = depths[sampleCount - 1];
      }
      ShadeSamples(*d.shading, columns, bases, rows, depths, sampleCount, shaded);
      for (std::int32_t k = sampleCount; k < sampleCount + 3; ++k) shaded[k] = 0;
      shadedCount += static_cast<std::uint32_t>(sampleCount);
    }
    WriteRuns<kStep, Int>(d.pixels, d.stride, lastRow, runs, runCount, shaded, prevTop, prevBottom);
    runCount = sampleCount = 0;
  };

  // A column whose first steps lie outside the buffer fills its first step
  // inside toward the last sample of the pass in an earlier column: where that
  // can happen, the last sample of each column is always shaded.
  const bool topCarries = y - (r - 1) <= 1;
  const bool bottomCarries = y + (r - 1) >= d.height;
  // Every surface depth lies from z to z + r.
  const bool depthsInRange = std::int64_t{d.z} + d.r < 2147483648;

  // Columns 0 and 1 and those from width on never get a shaded sample, and only a
  // shaded sample fills; walking them would change nothing, prevTop and
  // prevBottom included.
  const Int dxFirst = std::max<Int>(1 - r, 2 - x);
  const Int dxLast = std::min<Int>(r - 1, Int{d.width} - 1 - x);
  if (dxFirst > dxLast) return 0;
  // A disc that one later sphere covers with kStep - 1 rows to spare, above
  // and below every sample, needs nothing shaded at all.
  if (d.coverCount > 0 && !topCarries && !bottomCarries) {
    const std::int64_t first = std::max<Int>(y - (r - 1), 2) - kLast;
    const std::int64_t last = std::min<Int>(y + (r - 1), lastRow) + kLast;
    for (std::int32_t k = 0; k < d.coverCount; ++k) {
      if (HidesColumns(d.covers[k], static_cast<std::int32_t>(x + dxFirst),
                       static_cast<std::int32_t>(x + dxLast), first, last, d.height)) {
        return 0;
      }
    }
  }
  // Columns are planned a group at a time and their steps gathered a run of
  // each column in turn: the rows a group shares then stay in the cache while
  // all of its columns write them. A run remembers its column's place in the
  // group, whose previous samples its fills blend toward. Where a pass carries
  // into the next column the group is one column wide, so that the previous
  // samples pass from each column to the next.
  const std::int32_t groupWidth = topCarries || bottomCarries ? 1 : kGroupColumns;
  ColumnPlan<Int> plans[kGroupColumns];
  // The rows of the columns left of the centre, by distance, for their
  // mirrors right of it.
  constexpr Int kMirrored = 64;
  ColumnRows<Int> mirrored[kMirrored];
  for (Int groupFirst = dxFirst; groupFirst <= dxLast; groupFirst += groupWidth) {
    std::int32_t planned = 0;
    for (Int dx = groupFirst; dx <= std::min<Int>(dxLast, groupFirst + groupWidth - 1); ++dx) {
      ColumnPlan<Int>& p = plans[planned];
      ColumnRows<Int>& rows = p;
      // The columns left of the centre come first; those right of it within
      // the mirror's reach take their rows.
      if (dx > 0 && dx < kMirrored && -dx >= dxFirst) {
        rows = mirrored[dx];
      } else {
        PlanRows<kStep, Int>(d, dx, rows);
        if (dx < 0 && -dx < kMirrored) mirrored[-dx] = rows;
      }
      if (p.first > p.last) continue;
      p.column = static_cast<std::int32_t>(x + dx);
      PlanCovers<kStep, Int>(d, p);
      p.slot = planned++;
    }

    for (Int offset = 0;; offset += kChunkSteps) {
      bool more = false;
      for (std::int32_t g = 0; g < planned; ++g) {
        const ColumnPlan<Int>& p = plans[g];
        const Int chunk = p.first + offset;
        if (chunk > p.last) continue;
        more = true;
        const std::int32_t steps = static_cast<std::int32_t>(std::min<Int>(kChunkSteps, p.last - chunk + 1));
        StepSet topBits = StepBits<Int>(p.topFirst - chunk, p.topLast - chunk, steps);
        StepSet bottomBits = StepBits<Int>(p.bottomFirst - chunk, p.bottomLast - chunk, steps);
        for (std::int32_t k = 0; k < p.hiddenCount; ++k) {
          topBits &= ~StepBits<Int>(p.topHidden[k].first - chunk, p.topHidden[k].last - chunk, steps);
          bottomBits &=
              ~StepBits<Int>(p.bottomHidden[k].first - chunk, p.bottomHidden[k].last - chunk, steps);
        }
        if (topCarries && p.topFirst <= p.topLast)
          topBits |= StepBits<Int>(p.topLast - chunk, p.topLast - chunk, steps);
        if (bottomCarries && p.bottomFirst <= p.bottomLast) {
          bottomBits |= StepBits<Int>(p.bottomLast - chunk, p.bottomLast - chunk, steps);
        }
        const StepSet any = topBits | bottomBits;
        if (any == 0) continue;
        // At most two samples for each step up to the last one marked.
        if (sampleCount + 2 * (HighestBit(any) + 1) > kBatchSamples || runCount == kBatchRuns) flush();
        StepRun<Int>& run = runs[runCount++];
        const Int apartSteps = std::clamp<Int>(p.centreStep - chunk, 0, kChunkSteps);
        const StepSet apart = apartSteps == kChunkSteps ? ~StepSet{0} : (StepSet{1} << apartSteps) - 1;
        // The top samples first, then the bottom ones, each in the order of
        // their steps; the two samples of a step share its depth.
        const std::int32_t topSamples =
            PassSamples<kStep, Int>(topBits, chunk, p.topRow0, Int{kStep}, p.dy0, p.span, d.z, depthsInRange,
                                    rows + sampleCount, depths + sampleCount);
        const std::int32_t samples =
            topSamples + PassSamples<kStep, Int>(bottomBits, chunk, p.bottomRow0, Int{-kStep}, p.dy0, p.span,
                                                 d.z, depthsInRange, rows + sampleCount + topSamples,
                                                 depths + sampleCount + topSamples);
        run = {chunk,        topBits,  bottomBits, apart,   p.topRow0,
               p.bottomRow0, p.column, p.slot,     samples, topSamples};
        // One column and base colour for all of the run's samples, four at a
        // time (the arrays hold a vector's padding past the batch).
        const __m128i column = _mm_set1_epi32(p.column);
        const __m128i base = _mm_set1_epi32(static_cast<std::int32_t>(p.base));
        for (std::int32_t k = sampleCount; k < sampleCount + samples; k += 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + k), column);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(bases + k), base);
        }
        sampleCount += samples;
      }
      if (!more) break;
    }
  }
  flush();
  return shadedCount;
}

template <typename Int>
std::uint32_t DrawColumnsBy(const Disc& d, std::int32_t rowStep) {
  switch (rowStep) {
    case 1:
      return DrawColumns<1, Int>(d);
    case 2:
      return DrawColumns<2, Int>(d);
    case 3:
      return DrawColumns<3, Int>(d);
    default:
      return DrawColumns<4, Int>(d);
  }
}

std::uint32_t DrawDisc(const PixelBuffer& frame, const Sphere& sphere, const Camera& camera,
                       const Light& light, const SpecularTable& specularTable, std::int32_t quality,
                       std::int32_t lanes, const Occluders* occluders, const CoverHeights* heights,
                       CosineFloorMemo* floors) {
  std::uint32_t* const pixels = frame.pixels;
  const std::int32_t width = frame.width, height = frame.height, pitch = frame.pitch;
  const std::int32_t x = sphere.x, y = sphere.y, z = sphere.z, r = sphere.radius;
  if (Culled(sphere, width, height, camera)) return 0;

  const bool flashing = sphere.flash != 0;
  const PackedColor flatColor = flashing ? ~sphere.color : sphere.color;
  const std::int32_t lightX = flashing ? camera.centerX : light.x;
  const std::int32_t lightY = flashing ? camera.centerY : light.y;
  const std::int32_t lightZ = flashing ? camera.eyeDistance : light.z;
  if (r == 1) {
    if (x < 0 || x >= width || y < 0 || y >= height) return 0;
    pixels[static_cast<std::size_t>(x) + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(y)] =
        flashing ? flatColor
                 : ShadeDiffuse(sphere.color, x, y, WrapAdd(z, 1), light.attenuation, lightX, lightY, lightZ,
                                sphere.diffuse, x, y, z, static_cast<double>(light.ambient));
    return flashing ? 0 : 1;
  }

  SampleShading shading =
      PrepareSampleShading(sphere, lightX, lightY, lightZ, light, camera, specularTable, lanes, floors);
  // Every sample lies within the radius of the centre: with all coordinates
  // within 2^29, no difference of two of them leaves 32 bits.
  const auto near = [](std::int64_t v) {
    return v >= -(std::int64_t{1} << 29) && v <= (std::int64_t{1} << 29);
  };
  shading.plainDifferences = near(x) && near(y) && near(z) && near(r) && near(lightX) && near(lightY) &&
                             near(lightZ) && near(camera.centerX) && near(camera.centerY) &&
                             near(camera.eyeDistance) && near(width) && near(height);
  Cover covers[kMaxOccluders];
  const std::int32_t coverCount = occluders != nullptr ? MakeCovers(*occluders, height, heights, covers) : 0;
  Disc disc;
  disc.pixels = pixels;
  disc.stride = static_cast<std::size_t>(pitch);
  disc.width = width;
  disc.height = height;
  disc.x = x;
  disc.y = y;
  disc.z = z;
  disc.r = r;
  disc.color = sphere.color;
  disc.edgeColor = sphere.edgeColor;
  disc.flatColor = flatColor;
  disc.shading = &shading;
  disc.covers = covers;
  disc.coverCount = coverCount;
  if (Compact(sphere) && width <= kCompactReach && height <= kCompactReach) {
    return DrawColumnsBy<std::int32_t>(disc, RowStepFor(r, quality));
  }
  return DrawColumnsBy<std::int64_t>(disc, RowStepFor(r, quality));
}

}  // namespace
}  // namespace raster

std::uint32_t DrawSphere(const PixelBuffer& frame, const Sphere& sphere, const Camera& camera,
                         const Light& light, const SpecularTable& specularTable, std::int32_t quality,
                         std::int32_t lanes) {
  return raster::DrawDisc(frame, sphere, camera, light, specularTable, quality, lanes, nullptr, nullptr,
                          nullptr);
}

std::uint32_t DrawSpheres(const PixelBuffer& frame, ListedSphere* list, std::int32_t count,
                          const Camera& camera, const Light& light, const SpecularTable& specularTable,
                          std::int32_t lanes, CoverHeights* heights) {
  raster::ListReaches(list, count, frame.width, frame.height, camera);
  raster::SureBoxes boxes;
  raster::GatherSureBoxes(list, count, frame.width, frame.height, boxes);
  if (heights != nullptr) heights->used = 0;
  // The list's spheres mostly share one highlight.
  CosineFloorMemo floors{};
  std::uint32_t shaded = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    raster::Occluders occluders;
    raster::FindOccluders(list, count, k, boxes, occluders);
    if (heights != nullptr) {
      for (std::int32_t i = 0; i < occluders.count; ++i) {
        raster::ProfileCover(list[occluders.spheres[i] - list], frame.height, *heights);
      }
    }
    shaded += raster::DrawDisc(frame, *list[k].sphere, camera, light, specularTable, list[k].quality, lanes,
                               occluders.count > 0 ? &occluders : nullptr, heights, &floors);
  }
  return shaded;
}

}  // namespace tressil
