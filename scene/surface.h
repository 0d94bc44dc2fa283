#pragma once
// The surface every scene sphere is shaded with.

#include "core/records.h"

namespace tressil {

// Mirror highlight of gain 1 and shininess 5, diffuse 0.8, no table highlight.
void ApplySurfaceDefaults(Sphere& sphere);

}  // namespace tressil
