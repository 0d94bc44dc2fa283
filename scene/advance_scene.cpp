/*
 * Carries the scene state through one frame, in an order that matters. The camera comes first
 * because the strands and orbiters are projected with it, and the motion runs before the strands
 * and orbiters are placed from its angles and offsets. The light is read last, from orbiter 0.
 */
#include "scene/advance_scene.h"

#include "core/audio_record.h"
#include "core/wrap_int.h"
#include "math/sphere_transforms.h"
#include "scene/helix.h"
#include "scene/motion.h"
#include "scene/orbiters.h"
#include "scene/spectrum_bands.h"

namespace tressil {
namespace {

// PlaceHelix writes fresh coordinates each frame, so rotation, translation and projection start
// from unmoved spheres and do not accumulate.
void MoveStrand(const SceneState& st, Sphere* strand, const SpectrumBands& bands, std::int32_t width,
                std::int32_t height, std::int32_t phase) {
  const HelixState& helix = st.helix;
  const MotionState& m = st.motion;
  const SineTable& sines = st.tables.sineTable;
  PlaceHelix(sines, strand, helix.sphereCount, bands.data(), helix.bandCount, width, phase);
  RotateSpheres(sines, strand, helix.sphereCount, m.helixAngleA, m.helixAngleB, m.helixAngleC);
  TranslateSpheres(strand, helix.sphereCount, m.offsetX, m.offsetY, m.offsetZ);
  ProjectSpheres(strand, helix.sphereCount, st.view.camera, width, height);
}

}  // namespace

void AdvanceScene(SceneState& st, std::int32_t width, std::int32_t height, const std::uint8_t* audio) {
  HelixState& helix = st.helix;
  MotionState& motion = st.motion;
  // A 640 x 480 frame gives centre 320, 240 and eye distance 1280.
  st.view.camera = {width / 2, height / 2, WrapMul(2, width)};

  ScheduleMode(motion);
  // The bands are computed later in the frame: the motion follows the previous
  // frame's bass.
  RunMotion(motion, st.tables.sineTable, WrapAdd(helix.bandsA[0], helix.bandsB[0]), width, height);

  ComputeBands(audio + kFirstSpectrumOffset, helix.bandsA.data(), helix.bandCount);
  ComputeBands(audio + kSecondSpectrumOffset, helix.bandsB.data(), helix.bandCount);

  MoveStrand(st, helix.strandA.data(), helix.bandsA, width, height, motion.helixPhase);
  // Half a turn of phase puts the second strand opposite the first on the coil.
  MoveStrand(st, helix.strandB.data(), helix.bandsB, width, height, WrapAdd(motion.helixPhase, 180));

  UpdateOrbiters(st.orbiters, st.tables.sineTable, st.view.camera, motion.offsetZ, width, height);

  // Taken after projection, so the light is in the same coordinates as the projected spheres.
  const Sphere& lightBody = st.orbiters[0].sphere;
  st.view.light = {lightBody.x, lightBody.y, lightBody.z, 0xFFFFFFFFu, 0, 80};
}

}  // namespace tressil
