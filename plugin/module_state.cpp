/*
 * Defines the zeroed scene state that RenderFrame advances and draws.
 */
#include "plugin/module_state.h"

namespace tressil {

constinit SceneState sceneState{};

}  // namespace tressil
