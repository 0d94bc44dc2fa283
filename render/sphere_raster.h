#pragma once
// Paints projected spheres as lit, shaded discs, clipped to the buffer.
//
// The rasteriser's words:
// - step: a disc is drawn column by column; in each column every rowStep-th row
//   from the top of the circle is a step, and each step has two samples, one
//   above the centre row and its mirror below.
// - pass: the top pass writes a column's top samples, from the top of the circle
//   down; the bottom pass its bottom samples, from the bottom up. Where they
//   overlap, the later write stands.
// - sample: a shaded pixel of a step; shading works out its colour from the
//   lighting model at the surface point above it.
// - fill: the rows between a sample and the pass's previous sample, blended
//   from the two.
// - run: up to 32 consecutive steps of one column gathered together, with the
//   set of steps whose samples are shaded.
// - stretch: consecutive steps of a run whose samples one pass shades; their
//   rows and depths are gathered, and their pixels written, as one.
// - cover: a later sphere of a drawing list that may overwrite an earlier
//   one's pixels, with what its column bounds need.
// - sure rows: the rows of a column that a cover is certain to overwrite, so
//   that no sample whose pixel and fills lie within them needs shading.
// - settle: a highlight whose outcome is decided by bounds on its power, so the
//   power need not be taken.

#include <cstdint>

#include "core/listed_sphere.h"
#include "core/records.h"

namespace tressil {

// Row step for a disc of this radius: every rowStep-th row of a column is shaded
// and the rows between are blended. A quality of 0 shades every row.
std::int32_t RowStepFor(std::int32_t radius, std::int32_t quality);

// Draws one sphere as a lit disc, lit by the light (or from the eye when it
// flashes), its table highlight from specularTable; lanes selects the shading
// kernel (4 only where ShadingLanes() gives 4). Returns the samples shaded.
std::uint32_t DrawSphere(const PixelBuffer& frame, const Sphere& sphere, const Camera& camera,
                         const Light& light, const SpecularTable& specularTable, std::int32_t quality,
                         std::int32_t lanes);

// The spheres of the list in order, each as DrawSphere draws it, except that no
// sample is shaded, and no pixel written, where every pixel and fill that
// depends on it is overwritten by a later sphere of the list. Returns the
// samples shaded. With heights, the covers' half heights are worked out there
// once for the frame; the pixels are the same either way.
std::uint32_t DrawSpheres(const PixelBuffer& frame, ListedSphere* list, std::int32_t count,
                          const Camera& camera, const Light& light, const SpecularTable& specularTable,
                          std::int32_t lanes, CoverHeights* heights = nullptr);

}  // namespace tressil
