#include "math/sphere_transforms.h"
#include "math/wrap_int.h"
#include "plugin/module_api.h"
#include "plugin/scene_state.h"
#include "render/glow.h"
#include "render/sphere_raster.h"
#include "scene/helix.h"
#include "scene/motion.h"
#include "scene/orbiters.h"
#include "scene/spectrum_bands.h"

namespace tressil {
namespace {

constexpr std::int32_t kStrandQuality = 2;
constexpr std::int32_t kOrbiterQuality = 4;

void MoveStrand(Sphere* strand, const SpectrumBands& bands, std::int32_t width,
                std::int32_t height, std::int32_t phase) {
  const SceneState& st = sceneState;
  PlaceHelix(strand, st.sphereCount, bands.data(), st.bandCount, width, height, phase);
  RotateSpheres(strand, st.sphereCount, st.helixAngleA, st.helixAngleB, st.helixAngleC);
  TranslateSpheres(strand, st.sphereCount, st.offsetX, st.offsetY, st.offsetZ);
  ProjectSpheres(strand, st.sphereCount, width, height);
}

}  // namespace

std::int32_t TRESSIL_CDECL RenderFrame(std::uint32_t* pixels, std::int32_t width,
                                       std::int32_t height, std::int32_t pitch,
                                       const std::uint8_t* audio) {
  // A minimised window or a host fault would otherwise divide by zero or write
  // outside the buffer; such a call is a frame with nothing to draw.
  if (pixels == nullptr || audio == nullptr || width < 1 || height < 1 || pitch < width) return 1;

  SceneState& st = sceneState;
  st.shadedSamples = 0;
  st.camera = {width / 2, height / 2, WrapMul(2, width)};

  ScheduleMode();
  // The bands are computed later in the frame: the motion follows the previous
  // frame's bass.
  const std::int32_t bassLevel = WrapAdd(st.bandsA[0], st.bandsB[0]);
  if (st.modeBits & Drift) DriftStep(bassLevel, width, height);
  if (st.modeBits & Tumble) TumbleStep(bassLevel);
  if (st.modeBits & Spin) SpinStep(bassLevel);
  if (st.modeBits & Hover) HoverStep(bassLevel, width, height);
  if (st.modeBits & Screw) ScrewStep(bassLevel);

  ComputeBands(audio + kFirstSpectrumOffset, st.bandsA.data(), st.bandCount);
  ComputeBands(audio + kSecondSpectrumOffset, st.bandsB.data(), st.bandCount);

  MoveStrand(st.strandA.data(), st.bandsA, width, height, st.helixPhase);
  MoveStrand(st.strandB.data(), st.bandsB, width, height, WrapAdd(st.helixPhase, 180));

  UpdateOrbiters(width, height);

  const Sphere& lightBody = st.orbiters[0].sphere;
  st.light = {lightBody.x, lightBody.y, lightBody.z, 0xFFFFFFFFu, 0, 80};

  // The whole frame's spheres go to the rasteriser at once, so that it knows
  // what later spheres overwrite before it shades an earlier one.
  std::int32_t listed = 0;
  for (std::int32_t i = 0; i < st.sphereCount && i < kStrandCapacity; ++i) {
    st.drawList[listed++] = {&st.strandA[i], kStrandQuality, 0, {}, {}};
    st.drawList[listed++] = {&st.strandB[i], kStrandQuality, 0, {}, {}};
  }
  for (int i = 1; i < kOrbiterCount; ++i) {
    st.drawList[listed++] = {&st.orbiters[i].sphere, kOrbiterQuality, 0, {}, {}};
  }
  DrawSpheres(pixels, st.drawList.data(), listed, width, height, pitch, st.camera, st.light);
  DrawGlow(pixels, lightBody.x, lightBody.y, WrapAdd(lightBody.radius, 2), lightBody.color,
           lightBody.color, 0, width, height, pitch);
  return 1;
}

}  // namespace tressil
