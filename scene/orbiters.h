#pragma once
// The five bodies on tilted circular orbits; orbiter 0 is the light.

#include <cstdint>

namespace tressil {

// Fixed colours and 45 random draws (nine per orbiter) for the orbits.
void InitOrbiters();

// Advances, places, turns, moves and projects all five orbiters.
void UpdateOrbiters(std::int32_t width, std::int32_t height);

}  // namespace tressil
