/*
 * Sets up and moves five bodies on tilted circles. InitOrbiters draws the orbit parameters once;
 * UpdateOrbiters then rebuilds each position every frame from the orbit angle, the one orbit value
 * that changes, and rotates, shifts and projects it.
 */
#include "scene/orbiters.h"

#include "core/random_source.h"
#include "core/wrap_int.h"
#include "math/sphere_transforms.h"
#include "scene/surface.h"

namespace tressil {
namespace {

struct OrbiterColors {
  PackedColor color;
  PackedColor edgeColor;
};

constexpr OrbiterColors kOrbiterColors[kOrbiterCount] = {
    {0xFFFFFFE0u, 0x00000000u}, {0xFFFF0000u, 0x000000FFu}, {0xFFEFD0A0u, 0xFFCF0000u},
    {0xFF007F00u, 0xFF8F7F20u}, {0xFF020202u, 0xFF707090u},
};

// A draw scaled to 0..k.
std::int32_t Draw(std::int32_t k) { return RandomNext() * k / 32767; }

}  // namespace

// The order of the draws fixes which random number each field receives, so moving, adding or
// removing one changes the orbits that follow.
void InitOrbiters(OrbiterSet& orbiters) {
  for (int i = 0; i < kOrbiterCount; ++i) {
    Orbiter& o = orbiters[i];
    o.sphere.color = kOrbiterColors[i].color;
    o.sphere.edgeColor = kOrbiterColors[i].edgeColor;
  }
  for (Orbiter& o : orbiters) {
    o.sizeFactor = Draw(5) + 5;
    o.orbitAngle = Draw(360);
    o.tiltB = Draw(360);
    o.tiltC = Draw(360);
    o.distanceFactor = Draw(5) + 5;
    // A distance factor of 5 gives 2 degrees a frame; 6 to 10 give 1.
    o.orbitSpeed = 10 / o.distanceFactor;
    if (RandomNext() % 2 != 0) o.orbitSpeed = -o.orbitSpeed;
    o.shiftX = Draw(20) - 10;
    o.shiftY = Draw(20) - 10;
    o.shiftZ = Draw(20) - 10;
    ApplySurfaceDefaults(o.sphere);
  }
  // The light body keeps its draws' place in the sequence but a fixed close orbit.
  orbiters[0].orbitSpeed = 1;
  orbiters[0].distanceFactor = 1;
}

void UpdateOrbiters(OrbiterSet& orbiters, const SineTable& sines, const Camera& camera, std::int32_t offsetZ,
                    std::int32_t width, std::int32_t height) {
  for (Orbiter& o : orbiters) {
    Sphere& s = o.sphere;
    // Projection overwrote last frame's coordinates, so the body restarts on the x axis. At width
    // 640, factor 1 puts it 128 out.
    s.x = WrapMul(o.distanceFactor, width) / 5;
    s.y = 0;
    s.z = 0;
    s.radius = WrapMul(o.sizeFactor, width) / 10;
    o.orbitAngle += o.orbitSpeed;
    // Speeds are at most 2 either way, so one correction suffices; a starting draw of 360 is also
    // brought back into range here.
    if (o.orbitAngle < 0) o.orbitAngle += 360;
    if (o.orbitAngle >= 360) o.orbitAngle -= 360;
    RotateSpheres(sines, &s, 1, o.orbitAngle, o.tiltB, o.tiltC);
    TranslateSpheres(&s, 1, o.shiftX, o.shiftY, WrapAdd(o.shiftZ, offsetZ));
    ProjectSpheres(&s, 1, camera, width, height);
  }
}

}  // namespace tressil
