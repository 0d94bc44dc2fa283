#pragma once
// The records the scene is made of. Plain data: nothing owned.

#include <array>
#include <cstdint>

namespace tressil {

// 0xAARRGGBB: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31.
using PackedColor = std::uint32_t;

// The host's frame: pixel (x, y) is pixels[x + pitch * y]; rows hold pitch
// elements, of which the first width are visible.
struct PixelBuffer {
  std::uint32_t* pixels;
  std::int32_t width;
  std::int32_t height;
  std::int32_t pitch;
};

struct Sphere {
  std::int32_t x;       // world x; after projection, the pixel column of the centre
  std::int32_t y;       // world y; after projection, the pixel row of the centre
  std::int32_t z;       // world depth, larger toward the eye; projection keeps it
  std::int32_t radius;  // world radius; after projection in pixels (0: behind the eye)
  std::int32_t flash;   // nonzero: drawn inverted and lit from the eye
  std::int32_t useTableSpecular;
  std::int32_t useMirrorSpecular;
  double diffuse;
  double mirrorGain;
  double tableGain;
  std::int32_t shininess;
  PackedColor color;
  PackedColor edgeColor;  // 0: a plain disc in color
};

struct Camera {
  std::int32_t centerX;
  std::int32_t centerY;
  std::int32_t eyeDistance;  // z of the eye
};

struct Light {
  std::int32_t x;
  std::int32_t y;
  std::int32_t z;
  PackedColor specularColor;
  std::uint32_t attenuation;  // 0: no fall-off with distance
  std::int32_t ambient;       // 0 to 255
};

struct Orbiter {
  Sphere sphere;
  std::int32_t sizeFactor;      // radius = sizeFactor * width / 10
  std::int32_t orbitAngle;      // degrees in the x-z plane, advanced by orbitSpeed each frame
  std::int32_t tiltB;           // degrees, turned in the y-z plane
  std::int32_t tiltC;           // degrees, turned in the x-y plane
  std::int32_t orbitSpeed;      // degrees per frame, signed
  std::int32_t distanceFactor;  // orbit radius = distanceFactor * width / 5
  std::int32_t shiftX;
  std::int32_t shiftY;
  std::int32_t shiftZ;
};

inline constexpr int kStrandCapacity = 255;
inline constexpr int kBandCapacity = 256;
inline constexpr int kOrbiterCount = 5;

using Strand = std::array<Sphere, kStrandCapacity>;
using SpectrumBands = std::array<std::int32_t, kBandCapacity>;
using OrbiterSet = std::array<Orbiter, kOrbiterCount>;

using SineTable = std::array<double, 91>;       // sine of 0 to 90 whole degrees
using SpecularTable = std::array<double, 180>;  // distribution by whole degrees

// Bits of MotionState::modeBits; each selects one motion routine.
enum MotionMode : std::int32_t {
  Drift = 1,
  Tumble = 2,
  Spin = 4,
  Hover = 8,
  Screw = 16,
};

}  // namespace tressil
