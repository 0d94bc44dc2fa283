/*
 * Writes one fixed set of shading parameters, leaving a sphere's position, size, colours and flash
 * untouched.
 */
#include "scene/surface.h"

namespace tressil {

void ApplySurfaceDefaults(Sphere& sphere) {
  sphere.useTableSpecular = 0;
  sphere.useMirrorSpecular = 1;
  sphere.diffuse = 0.8;
  sphere.mirrorGain = 1.0;
  sphere.tableGain = 1.0;
  sphere.shininess = 5;
}

}  // namespace tressil
