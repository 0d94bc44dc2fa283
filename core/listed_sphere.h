#pragma once
// One sphere of a drawing list and what the rasteriser works out about the
// pixels it writes: plain data, kept in the scene state for the frame's list.

#include <cstdint>

#include "core/records.h"

namespace tressil {

// Rows and columns, both ends included; empty when first > last.
struct RowBox {
  std::int32_t firstColumn, lastColumn, firstRow, lastRow;
};

// One sphere of a drawing list. The caller sets sphere and quality; DrawSpheres
// fills in the rest.
struct ListedSphere {
  const Sphere* sphere;
  std::int32_t quality;
  std::int32_t rowStep;
  RowBox reach;  // every pixel the sphere's samples and fills can write
  RowBox sure;   // a box around the pixels it is sure to overwrite; empty if none
  // Where the half heights of its sure columns begin in the frame's
  // CoverHeights, once worked out; negative before (-1 before it covers any
  // sphere, -2 after the first) or when they do not fit.
  std::int32_t heightsAt;
};

// The half heights h of the sure columns of the spheres that cover others,
// worked out once per frame for each such sphere rather than once per column
// of every sphere it covers.
inline constexpr std::int32_t kCoverHeightCapacity = 1 << 16;
struct CoverHeights {
  std::int32_t used;
  std::int32_t heights[kCoverHeightCapacity];
};

}  // namespace tressil
