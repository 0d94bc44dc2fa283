#pragma once
// The scene's whole state, as one record of the parts that different steps own.
// Zero is its state before set-up.

#include <array>
#include <cstdint>

#include "core/listed_sphere.h"
#include "core/records.h"

namespace tressil {

// Built once at set-up, read by every frame.
struct SceneTables {
  SineTable sineTable;
  SpecularTable specularTable;
};

// The motion routines' and the scheduler's state.
struct MotionState {
  std::int32_t modeBits;   // MotionMode bits
  std::int32_t modeTimer;  // frames until the scheduler picks again
  std::int32_t energy;     // bass energy, 0 to 48
  std::int32_t helixPhase;
  std::int32_t helixAngleA;  // the helix's turn in the x-z plane
  std::int32_t helixAngleB;  // in the y-z plane
  std::int32_t helixAngleC;  // in the x-y plane
  std::int32_t pathAngle;
  std::int32_t depthAngle;
  std::int32_t offsetX;
  std::int32_t offsetY;
  std::int32_t offsetZ;
};

// The two strands and the bands that size and flash their spheres.
struct HelixState {
  Strand strandA;
  Strand strandB;
  std::int32_t sphereCount;
  std::int32_t bandCount;
  SpectrumBands bandsA;
  SpectrumBands bandsB;
};

// Where the frame is seen from and lit from; rebuilt every frame.
struct FrameView {
  Camera camera;
  Light light;
};

// What the rasteriser is handed and reports, kept here so that a frame
// allocates nothing.
struct RasterScratch {
  // The spheres of the frame in drawing order, both strands interleaved and then
  // orbiters 1 to 4, with what the rasteriser works out about each.
  std::array<ListedSphere, 2 * kStrandCapacity + kOrbiterCount - 1> drawList;
  CoverHeights coverHeights;
  // Lanes of the shading kernel, chosen at set-up: 4 where the processor runs
  // the wide kernel, else 2. Both give the same bits.
  std::int32_t laneWidth;
  // Samples shaded in the last frame: what the benchmarks report as its
  // shading work.
  std::uint32_t shadedSamples;
};

struct SceneState {
  SceneTables tables;
  MotionState motion;
  HelixState helix;
  OrbiterSet orbiters;
  FrameView view;
  RasterScratch raster;
};

}  // namespace tressil
