#pragma once
// The five bodies on tilted circular orbits; orbiter 0 is the light.

#include <cstdint>

#include "core/records.h"

namespace tressil {

// Fixed colours and 45 random draws (nine per orbiter) for the orbits.
void InitOrbiters(OrbiterSet& orbiters);

// Advances, places, turns, moves (with the helix's depth offsetZ) and projects
// all five orbiters.
void UpdateOrbiters(OrbiterSet& orbiters, const SineTable& sines, const Camera& camera, std::int32_t offsetZ,
                    std::int32_t width, std::int32_t height);

}  // namespace tressil
