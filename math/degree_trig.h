#pragma once
// Whole-degree trigonometry: sine from a quarter-wave table, inverse sine and
// cosine by threshold search, and angle wrap.

#include <climits>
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

// Any whole-degree angle as 0 to 359, the same turn.
inline std::uint32_t ReduceDegrees(std::int32_t angle) {
  if (angle >= 360) return static_cast<std::uint32_t>(angle % 360);
  if (angle < 0) {
    // Unsigned so that no 32-bit angle overflows: -2147483648 gives 232.
    const std::uint32_t u = static_cast<std::uint32_t>(angle);
    return u + 360u * ((359u - u) / 360u);
  }
  return static_cast<std::uint32_t>(angle);
}

// Sine of an angle of 0 to 359 degrees, read from the table.
inline double SinReduced(const SineTable& table, std::uint32_t n) {
  double sign = 1.0;
  if (n > 180) {
    sign = -1.0;
    n -= 180;
  }
  if (n > 90) n = 180 - n;
  return sign * table[n];
}

// Sine of any whole-degree angle, read from the table (0 from a table of zeros).
// Inline: the scene takes several for each sphere of every frame.
inline double SinDeg(const SineTable& table, std::int32_t angle) {
  return SinReduced(table, ReduceDegrees(angle));
}

// SinDeg(angle - 90): minus the cosine.
inline double NegCosDeg(const SineTable& table, std::int32_t angle) {
  return SinDeg(table, WrapSub(angle, 90));
}

// An angle stepped again and again by one whole-degree step (WrapAdd, as the
// scene steps its angles), kept reduced as it goes: a division only where the
// 32-bit angle wraps or the step is more than a turn. Its sine and minus cosine
// are SinDeg's and NegCosDeg's of the angle.
class SteppedAngle {
 public:
  SteppedAngle(std::int32_t angle, std::int32_t step)
      : angle_(angle), step_(step), reduced_(ReduceDegrees(angle)), small_(step >= -360 && step <= 360) {}

  void Advance() {
    const std::int32_t next = WrapAdd(angle_, step_);
    if (small_ && (step_ >= 0 ? next >= angle_ : next <= angle_)) {
      const std::int32_t r = static_cast<std::int32_t>(reduced_) + step_;
      reduced_ = static_cast<std::uint32_t>(r >= 360 ? r - 360 : r < 0 ? r + 360 : r);
    } else {
      reduced_ = ReduceDegrees(next);
    }
    angle_ = next;
  }

  double Sin(const SineTable& table) const { return SinReduced(table, reduced_); }
  double NegCos(const SineTable& table) const {
    // angle - 90 wraps only below -2147483558.
    if (angle_ < INT32_MIN + 90) return NegCosDeg(table, angle_);
    return SinReduced(table, reduced_ >= 90 ? reduced_ - 90 : reduced_ + 270);
  }

 private:
  std::int32_t angle_, step_;
  std::uint32_t reduced_;
  bool small_;
};

// Whole-degree arcsine, -90 to 90; 0 outside -1 to 1 and for NaN.
std::int32_t AsinDeg(double x);

// 90 - AsinDeg(x): 0 to 180.
std::int32_t AcosDeg(double x);

// angle + step, wrapped at most once in each direction (360 stays 360).
std::int32_t AddAngle(std::int32_t angle, std::int32_t step);

}  // namespace tressil
