/*
 * Turns the bass level into changes of the scene's angles and offsets. ScheduleMode chooses a set
 * of mode bits and how long it holds; RunMotion runs the routine of each set bit. The routines
 * share one energy accumulator through EnergyStep, and each call feeds it again, so the number and
 * order of calls affect the speed.
 */
#include "scene/motion.h"

#include <algorithm>

#include "core/random_source.h"
#include "core/wrap_int.h"
#include "math/degree_trig.h"

namespace tressil {
namespace {

// The helix centre traces a 5 : 7 figure across the frame and travels in depth
// between -58 and 2 frame widths.
void PlaceOffsets(MotionState& m, const SineTable& sines, std::int32_t width, std::int32_t height) {
  m.offsetX = TruncToInt32(NegCosDeg(sines, WrapMul(5, m.pathAngle)) * (width / 2));
  m.offsetY = TruncToInt32(SinDeg(sines, WrapMul(7, m.pathAngle)) * (height / 3));
  m.offsetZ = TruncToInt32(SinDeg(sines, m.depthAngle) * WrapMul(30, width) - WrapMul(28, width));
}

// For the depth angle, 60 to 65 degrees hold the helix about 2.0 to 0.8 frame widths below zero,
// and 135 to 145 about 6.8 to 10.8.
bool InHoverWindow(std::int32_t angle) {
  return (angle >= 60 && angle <= 65) || (angle >= 135 && angle <= 145);
}

}  // namespace

// For a bass level of 0 or more the step is 0 to 3. From energy 0, a level of 3000 adds 50, which
// is capped and reduced to 48, and the step is 1 + 49 / 25 + 1 = 3. Silence then drains one unit a
// call: the step falls to 2 at energy 23 and to 0 at energy 0.
std::int32_t EnergyStep(std::int32_t& energy, std::int32_t bassLevel) {
  energy = WrapAdd(energy, bassLevel / 60);
  if (energy > 0) energy = std::min(energy, 49) - 1;
  std::int32_t r = (bassLevel > 0 || energy > 0) ? 1 : bassLevel;
  if (energy > 0) r += (energy + 1) / 25 + 1;
  return r;
}

// The two calls are separate on purpose of the result: each feeds the bass and drains the energy,
// so depth and path can advance by different steps.
void DriftStep(MotionState& m, const SineTable& sines, std::int32_t bassLevel, std::int32_t width,
               std::int32_t height) {
  m.depthAngle = AddAngle(m.depthAngle, EnergyStep(m.energy, bassLevel));
  m.pathAngle = AddAngle(m.pathAngle, EnergyStep(m.energy, bassLevel));
  m.helixPhase = AddAngle(m.helixPhase, 1);
  PlaceOffsets(m, sines, width, height);
}

void TumbleStep(MotionState& m, std::int32_t bassLevel) {
  // Integer division turns steps 1, 2 and 3 into 1, 3 and 4 degrees.
  m.helixAngleA = AddAngle(m.helixAngleA, (3 * EnergyStep(m.energy, bassLevel)) / 2);
  m.helixAngleB = AddAngle(m.helixAngleB, EnergyStep(m.energy, bassLevel));
  m.helixAngleC = AddAngle(m.helixAngleC, EnergyStep(m.energy, bassLevel));
  m.helixPhase = AddAngle(m.helixPhase, 1);
}

void SpinStep(MotionState& m, std::int32_t bassLevel) {
  m.helixAngleA = AddAngle(m.helixAngleA, 2 * EnergyStep(m.energy, bassLevel));
  m.helixPhase = AddAngle(m.helixPhase, 4);
}

// Inside a window the depth's EnergyStep call is skipped too, so the bass is fed once instead of
// twice. Steps of at most 3 cannot jump over the narrower window, which is six degrees wide.
void HoverStep(MotionState& m, const SineTable& sines, std::int32_t bassLevel, std::int32_t width,
               std::int32_t height) {
  // The depth pauses inside its windows: the helix holds its distance while it
  // keeps wandering across the frame.
  if (!InHoverWindow(m.depthAngle)) m.depthAngle = AddAngle(m.depthAngle, EnergyStep(m.energy, bassLevel));
  m.pathAngle = AddAngle(m.pathAngle, EnergyStep(m.energy, bassLevel));
  PlaceOffsets(m, sines, width, height);
}

void ScrewStep(MotionState& m, std::int32_t bassLevel) {
  m.helixPhase = AddAngle(m.helixPhase, 3 * EnergyStep(m.energy, bassLevel) + 1);
}

void RunMotion(MotionState& m, const SineTable& sines, std::int32_t bassLevel, std::int32_t width,
               std::int32_t height) {
  if (m.modeBits & Drift) DriftStep(m, sines, bassLevel, width, height);
  if (m.modeBits & Tumble) TumbleStep(m, bassLevel);
  if (m.modeBits & Spin) SpinStep(m, bassLevel);
  if (m.modeBits & Hover) HoverStep(m, sines, bassLevel, width, height);
  if (m.modeBits & Screw) ScrewStep(m, bassLevel);
}

void ScheduleMode(MotionState& m) {
  // A timer of 100 keeps a mode for 101 frames: the one that picks it and 100 that count down.
  if (m.modeTimer > 0) {
    m.modeTimer -= 1;
    return;
  }
  // Tested as a bit, so Hover combined with another mode lands here; the Screw test below matches
  // Screw alone. Tumble has two chances in four.
  if (m.modeBits & Hover) {
    const std::int32_t r = RandomNext() % 4;
    m.modeBits = r == 0 ? Spin : r == 1 ? Screw : Tumble;
    m.modeTimer = 100;
  } else if (m.modeBits == Screw) {
    m.modeBits = Spin;
    m.modeTimer = 100;
  } else {
    static constexpr std::int32_t kNextModes[6] = {
        Drift | Tumble, Drift | Spin, Tumble, Hover | Screw, Hover | Tumble, Hover | Spin,
    };
    m.modeBits = kNextModes[RandomNext() % 6];
    // A draw of 16384 gives 125 frames on the timer, and 32767 gives 150.
    m.modeTimer = RandomNext() * 50 / 32767 + 100;
  }
}

}  // namespace tressil
