#pragma once
// Whole-degree trigonometry: sine from a quarter-wave table, inverse sine and
// cosine by threshold search, and angle wrap.

#include <cstdint>

#include "core/records.h"
#include "core/wrap_int.h"

namespace tressil {

// Degrees-to-radians factor the sine table is built with: pi rounded to fifteen
// significant digits, over 180 (five units in the last place below pi/180).
inline constexpr double DegreeFactor = 0x1.1df46a2529d34p-6;

// Fills the table with sin(i * DegreeFactor) for i = 0 to 90, correctly rounded:
// the same bits on every target, whatever its library sine gives.
void BuildSineTable(SineTable& table);

// Sine of any whole-degree angle, read from the table (0 from a table of zeros).
// Inline: the scene takes several for each sphere of every frame.
inline double SinDeg(const SineTable& table, std::int32_t angle) {
  std::uint32_t n;
  if (angle >= 360) {
    n = static_cast<std::uint32_t>(angle % 360);
  } else if (angle < 0) {
    // Unsigned so that no 32-bit angle overflows: -2147483648 gives 232.
    std::uint32_t u = static_cast<std::uint32_t>(angle);
    n = u + 360u * ((359u - u) / 360u);
  } else {
    n = static_cast<std::uint32_t>(angle);
  }
  double sign = 1.0;
  if (n > 180) {
    sign = -1.0;
    n -= 180;
  }
  if (n > 90) n = 180 - n;
  return sign * table[n];
}

// SinDeg(angle - 90): minus the cosine.
inline double NegCosDeg(const SineTable& table, std::int32_t angle) {
  return SinDeg(table, WrapSub(angle, 90));
}

// Whole-degree arcsine, -90 to 90; 0 outside -1 to 1 and for NaN.
std::int32_t AsinDeg(double x);

// 90 - AsinDeg(x): 0 to 180.
std::int32_t AcosDeg(double x);

// angle + step, wrapped at most once in each direction (360 stays 360).
std::int32_t AddAngle(std::int32_t angle, std::int32_t step);

}  // namespace tressil
