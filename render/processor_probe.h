#pragma once
// What the processor offers the shading kernels, asked once at set-up.

namespace tressil {

// Whether this processor and its system run the wide (four-lane) kernel.
bool WideLanesAvailable();

// Lanes of the shading kernel to use here: 4 for the wide kernel, else 2.
int ShadingLanes();

}  // namespace tressil
