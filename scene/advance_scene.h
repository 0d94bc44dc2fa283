#pragma once
// One step of the scene, everything of a frame but the drawing: the camera,
// the scheduler, the motion, the bands, both strands and the orbiters placed and
// projected, and the light taken from orbiter 0.

#include <cstdint>

#include "core/scene_state.h"

namespace tressil {

// The strands' spheres and the orbiters' are drawn with these qualities.
inline constexpr std::int32_t kStrandQuality = 2;
inline constexpr std::int32_t kOrbiterQuality = 4;

// Advances the scene by one frame of width x height (both at least 1) from the
// audio record's two spectra.
void AdvanceScene(SceneState& state, std::int32_t width, std::int32_t height, const std::uint8_t* audio);

}  // namespace tressil
