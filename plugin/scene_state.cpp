/*
 * Defines the module's static state, including the rasteriser's draw list.
 */
#include "plugin/scene_state.h"

namespace tressil {

constinit SceneState sceneState{};

}  // namespace tressil
