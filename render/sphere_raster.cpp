/*
 * Draws shaded spheres into a pixel buffer, singly or as a list in drawing order. DrawSphere and
 * DrawSpheres both end in DrawDisc, which drops culled spheres, writes a radius of 1 as one pixel,
 * and otherwise packs shading, covers and bounds into a Disc for the column code. With wide lanes
 * built in, that column code is included twice, in separate namespaces, and the lane count picks
 * one at run time. For a list, passes over all its spheres come before the first draw, because a
 * sphere's occluders lie later in the list.
 */
#include "render/sphere_raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "core/wrap_int.h"
#include "render/batched_shading.h"
#include "render/column_plan.h"
#include "render/lighting.h"
#include "render/occlusion.h"
#include "render/processor_probe.h"
#include "render/raster_steps.h"
#include "render/run_writes.h"
#if TRESSIL_WIDE_LANES
#include "render/lanes_avx.h"
#endif

namespace tressil {

// Any nonzero quality gives the same steps: radius 4 gives 1, 5 to 9 give 2, 10 to 29 give 3, and
// 30 upwards gives 4.
std::int32_t RowStepFor(std::int32_t radius, std::int32_t quality) {
  if (quality == 0) return 1;
  if (radius < 5) return 1;
  if (radius < 10) return 2;
  if (radius >= 30) return 4;
  return 3;
}

namespace raster {
namespace {

namespace plain {
#define TRESSIL_COLUMNS_INLINE
#define TRESSIL_COLUMNS_AVX 0
#include "render/column_drawing.inc"
#undef TRESSIL_COLUMNS_AVX
#undef TRESSIL_COLUMNS_INLINE
}  // namespace plain

#if TRESSIL_WIDE_LANES
// With the wide kernels, the columns are drawn in AVX's three-operand
// encoding too, the helpers of each column inlined into it.
TRESSIL_AVX_BEGIN
namespace vex {
#define TRESSIL_COLUMNS_INLINE __attribute__((flatten))
#define TRESSIL_COLUMNS_AVX 1
#include "render/column_drawing.inc"
#undef TRESSIL_COLUMNS_AVX
#undef TRESSIL_COLUMNS_INLINE
}  // namespace vex
TRESSIL_AVX_END
#endif

// The columns of the disc, by the instruction set of the shading's lanes.
template <typename Int>
std::uint32_t DrawColumnsBy(const Disc& d, std::int32_t rowStep) {
#if TRESSIL_WIDE_LANES
  // Building the AVX columns in is not enough to run them: a processor without AVX would fault, so
  // fewer than 4 lanes stay on the plain columns.
  if (d.shading->lanes >= 4) return vex::DrawColumnsBy<Int>(d, rowStep);
#endif
  return plain::DrawColumnsBy<Int>(d, rowStep);
}

// Null occluders mean no covers, so nothing is skipped as hidden. Returns the samples shaded, 0
// for a culled sphere.
std::uint32_t DrawDisc(const PixelBuffer& frame, const Sphere& sphere, const Camera& camera,
                       const Light& light, const SpecularTable& specularTable, std::int32_t quality,
                       std::int32_t lanes, const Occluders* occluders, const CoverHeights* heights,
                       CosineFloorMemo* floors) {
  std::uint32_t* const pixels = frame.pixels;
  const std::int32_t width = frame.width, height = frame.height, pitch = frame.pitch;
  const std::int32_t x = sphere.x, y = sphere.y, z = sphere.z, r = sphere.radius;
  if (Culled(sphere, width, height, camera)) return 0;

  const bool flashing = sphere.flash != 0;
  // The complement flips all the bits, the top byte included: 0x00FF8000 becomes 0xFF007FFF.
  const PackedColor flatColor = flashing ? ~sphere.color : sphere.color;
  const std::int32_t lightX = flashing ? camera.centerX : light.x;
  const std::int32_t lightY = flashing ? camera.centerY : light.y;
  const std::int32_t lightZ = flashing ? camera.eyeDistance : light.z;
  if (r == 1) {
    // This path bypasses the column code and its clipping, so the single pixel needs its own
    // bounds test.
    if (x < 0 || x >= width || y < 0 || y >= height) return 0;
    // Widening before the multiplication matters: pitch 100000 at row 30000 is index 3000000000,
    // past 32-bit signed range. The shaded point lies one unit from the centre along z.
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
  // The widest case still fits: a centre plus radius of 2^30 minus a light at -2^29 is 1610612736,
  // below 2^31. One value out of range turns the shortcut off for the whole disc.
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
  // The disc only points at shading and covers, which are locals here, so it must not outlive this
  // call.
  disc.shading = &shading;
  disc.covers = covers;
  disc.coverCount = coverCount;
  disc.banded = Banded(disc.stride, r);
  // Squares outgrow 32 bits quickly, 46341 squared being 2147488281, so a large sphere or frame
  // side takes the 64-bit columns.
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
  // Restarts the shared storage for this list, so entries from an earlier call are not kept.
  if (heights != nullptr) heights->used = 0;
  // The list's spheres mostly share one highlight.
  CosineFloorMemo floors{};
  std::uint32_t shaded = 0;
  // Ascending order is essential: samples are skipped on the promise that a later sphere
  // overwrites them.
  for (std::int32_t k = 0; k < count; ++k) {
    raster::Occluders occluders;
    raster::FindOccluders(list, count, k, boxes, occluders);
    if (heights != nullptr) {
      for (std::int32_t i = 0; i < occluders.count; ++i) {
        // Subtracting list turns the occluder's pointer into an index, reaching the same element
        // through the writable list. This must precede DrawDisc, which hands heights to
        // MakeCovers.
        raster::ProfileCover(list[occluders.spheres[i] - list], frame.height, *heights);
      }
    }
    shaded += raster::DrawDisc(frame, *list[k].sphere, camera, light, specularTable, list[k].quality, lanes,
                               occluders.count > 0 ? &occluders : nullptr, heights, &floors);
  }
  return shaded;
}

}  // namespace tressil
