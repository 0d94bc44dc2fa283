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
};

}  // namespace tressil
