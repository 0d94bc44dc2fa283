#pragma once
// The module's one static state. Zero at load, never allocated or freed; only
// this folder names it, and every step below is handed the parts it works on.

#include "core/scene_state.h"

namespace tressil {

// Constant-initialised to zero: no code runs when the library is loaded.
extern constinit SceneState sceneState;

}  // namespace tressil
