/*
 * Puts the shared scene state into its starting condition: InitModule only supplies a seed from
 * the clock, and SetupModule does the work with whatever seed it is given.
 */
#include <ctime>

#include "core/random_source.h"
#include "math/degree_trig.h"
#include "plugin/module_api.h"
#include "plugin/module_state.h"
#include "render/lighting.h"
#include "render/processor_probe.h"
#include "scene/helix.h"
#include "scene/orbiters.h"

namespace tressil {

std::int32_t SetupModule(std::uint32_t seed) {
  SceneState& st = sceneState;
  MotionState& m = st.motion;
  HelixState& helix = st.helix;
  m.helixAngleA = m.helixAngleB = m.helixAngleC = 0;
  m.depthAngle = m.pathAngle = 0;
  // The counts are set before the strand colours below, which read sphereCount back from the
  // state.
  helix.sphereCount = 120;
  helix.bandCount = 15;
  m.modeTimer = 200;
  m.modeBits = Tumble | Hover;
  InitStrandColors(helix.strandA.data(), helix.sphereCount, 0xFF0000u, 0x0000FFu);
  InitStrandColors(helix.strandB.data(), helix.sphereCount, 0x80FF00u, 0x0080FFu);
  m.helixPhase = 0;
  m.energy = 0;
  BuildSineTable(st.tables.sineTable);
  BuildSceneSpecularTable(st.tables.specularTable);
  st.raster.laneWidth = ShadingLanes();
  SeedRandom(seed);
  InitOrbiters(st.orbiters);  // its draws come right after the seeding
  return 0;
}

std::int32_t TRESSIL_CDECL InitModule() {
  // The cast keeps the low 32 bits of the time; two calls within one second pass the same seed.
  return SetupModule(static_cast<std::uint32_t>(std::time(nullptr)));
}

}  // namespace tressil
