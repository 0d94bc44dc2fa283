#include <ctime>

#include "math/degree_trig.h"
#include "plugin/module_api.h"
#include "plugin/random_source.h"
#include "plugin/scene_state.h"
#include "render/lighting.h"
#include "scene/helix.h"
#include "scene/orbiters.h"

namespace tressil {

std::int32_t SetupModule(std::uint32_t seed) {
  SceneState& st = sceneState;
  st.helixAngleA = st.helixAngleB = st.helixAngleC = 0;
  st.depthAngle = st.pathAngle = 0;
  st.sphereCount = 120;
  st.bandCount = 15;
  st.modeTimer = 200;
  st.modeBits = Tumble | Hover;
  InitStrandColors(st.strandA.data(), 120, 0xFF0000u, 0x0000FFu);
  InitStrandColors(st.strandB.data(), st.sphereCount, 0x80FF00u, 0x0080FFu);
  st.helixPhase = 0;
  st.energy = 0;
  BuildSineTable();
  BuildSpecularTable(0.3);  // reads the sine table
  SeedRandom(seed);
  InitOrbiters();  // its draws come right after the seeding
  return 0;
}

std::int32_t TRESSIL_CDECL InitModule() {
  return SetupModule(static_cast<std::uint32_t>(std::time(nullptr)));
}

}  // namespace tressil
