#include "core/wrap_int.h"
#include "plugin/module_api.h"
#include "plugin/module_state.h"
#include "render/glow.h"
#include "render/sphere_raster.h"
#include "scene/advance_scene.h"

namespace tressil {

std::int32_t TRESSIL_CDECL RenderFrame(std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                                       std::int32_t pitch, const std::uint8_t* audio) {
  // A minimised window or a host fault would otherwise divide by zero or write
  // outside the buffer; such a call is a frame with nothing to draw.
  if (pixels == nullptr || audio == nullptr || width < 1 || height < 1 || pitch < width) return 1;

  SceneState& st = sceneState;
  AdvanceScene(st, width, height, audio);

  // The whole frame's spheres go to the rasteriser at once, so that it knows
  // what later spheres overwrite before it shades an earlier one. It sets the
  // rest of each entry itself.
  RasterScratch& raster = st.raster;
  HelixState& helix = st.helix;
  std::int32_t listed = 0;
  const auto list = [&](const Sphere& sphere, std::int32_t quality) {
    ListedSphere& entry = raster.drawList[listed++];
    entry.sphere = &sphere;
    entry.quality = quality;
  };
  for (std::int32_t i = 0; i < helix.sphereCount && i < kStrandCapacity; ++i) {
    list(helix.strandA[i], kStrandQuality);
    list(helix.strandB[i], kStrandQuality);
  }
  for (int i = 1; i < kOrbiterCount; ++i) list(st.orbiters[i].sphere, kOrbiterQuality);
  const PixelBuffer frame{pixels, width, height, pitch};
  const FrameView& view = st.view;
  raster.shadedSamples = DrawSpheres(frame, raster.drawList.data(), listed, view.camera, view.light,
                                     st.tables.specularTable, raster.laneWidth, &raster.coverHeights);
  const Sphere& lightBody = st.orbiters[0].sphere;
  DrawGlow(frame, lightBody.x, lightBody.y, WrapAdd(lightBody.radius, 2), lightBody.color, lightBody.color,
           0);
  return 1;
}

}  // namespace tressil
