#pragma once
// The module's one static state. Zero at load, never allocated or freed.

#include <array>
#include <cstdint>

#include "plugin/scene_records.h"
#include "render/listed_sphere.h"

namespace tressil {

using SineTable = std::array<double, 91>;       // sine of 0 to 90 whole degrees
using SpecularTable = std::array<double, 180>;  // distribution by whole degrees

struct SceneState {
  Strand strandA;
  Strand strandB;
  std::int32_t sphereCount;
  std::int32_t bandCount;
  SpectrumBands bandsA;
  SpectrumBands bandsB;
  std::int32_t modeBits;
  std::int32_t modeTimer;
  std::int32_t energy;
  std::int32_t helixPhase;
  std::int32_t helixAngleA;
  std::int32_t helixAngleB;
  std::int32_t helixAngleC;
  std::int32_t pathAngle;
  std::int32_t depthAngle;
  std::int32_t offsetX;
  std::int32_t offsetY;
  std::int32_t offsetZ;
  Camera camera;
  Light light;
  std::array<Orbiter, kOrbiterCount> orbiters;
  SineTable sineTable;
  SpecularTable specularTable;
  // Samples the rasteriser has shaded since the current frame began: what the
  // benchmarks report as the shading work of a frame.
  std::uint32_t shadedSamples;
  // Lanes of the shading kernel: 0 until the rasteriser first asks the
  // processor, then 4 where it runs the wide kernel, else 2. Lowering it to 2
  // selects the two-lane kernel, which gives the same bits.
  std::int32_t laneWidth;
  // The spheres of the frame in drawing order, both strands interleaved and then
  // orbiters 1 to 4, with what the rasteriser works out about each.
  std::array<ListedSphere, 2 * kStrandCapacity + kOrbiterCount - 1> drawList;
};

// Constant-initialised to zero: no code runs when the library is loaded.
extern constinit SceneState sceneState;

}  // namespace tressil
