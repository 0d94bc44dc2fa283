#include "scene/motion.h"

#include <algorithm>

#include "math/degree_trig.h"
#include "math/wrap_int.h"
#include "plugin/random_source.h"
#include "plugin/scene_records.h"
#include "plugin/scene_state.h"

namespace tressil {
namespace {

// The helix centre traces a 5 : 7 figure across the frame and travels in depth
// between -58 and 2 frame widths.
void PlaceOffsets(std::int32_t width, std::int32_t height) {
  SceneState& st = sceneState;
  st.offsetX = TruncToInt32(NegCosDeg(WrapMul(5, st.pathAngle)) * (width / 2));
  st.offsetY = TruncToInt32(SinDeg(WrapMul(7, st.pathAngle)) * (height / 3));
  st.offsetZ = TruncToInt32(SinDeg(st.depthAngle) * WrapMul(30, width) - WrapMul(28, width));
}

bool InHoverWindow(std::int32_t angle) {
  return (angle >= 60 && angle <= 65) || (angle >= 135 && angle <= 145);
}

}  // namespace

std::int32_t EnergyStep(std::int32_t bassLevel) {
  std::int32_t& energy = sceneState.energy;
  energy = WrapAdd(energy, bassLevel / 60);
  if (energy > 0) energy = std::min(energy, 49) - 1;
  std::int32_t r = (bassLevel > 0 || energy > 0) ? 1 : bassLevel;
  if (energy > 0) r += (energy + 1) / 25 + 1;
  return r;
}

void DriftStep(std::int32_t bassLevel, std::int32_t width, std::int32_t height) {
  SceneState& st = sceneState;
  st.depthAngle = AddAngle(st.depthAngle, EnergyStep(bassLevel));
  st.pathAngle = AddAngle(st.pathAngle, EnergyStep(bassLevel));
  st.helixPhase = AddAngle(st.helixPhase, 1);
  PlaceOffsets(width, height);
}

void TumbleStep(std::int32_t bassLevel) {
  SceneState& st = sceneState;
  st.helixAngleA = AddAngle(st.helixAngleA, (3 * EnergyStep(bassLevel)) / 2);
  st.helixAngleB = AddAngle(st.helixAngleB, EnergyStep(bassLevel));
  st.helixAngleC = AddAngle(st.helixAngleC, EnergyStep(bassLevel));
  st.helixPhase = AddAngle(st.helixPhase, 1);
}

void SpinStep(std::int32_t bassLevel) {
  SceneState& st = sceneState;
  st.helixAngleA = AddAngle(st.helixAngleA, 2 * EnergyStep(bassLevel));
  st.helixPhase = AddAngle(st.helixPhase, 4);
}

void HoverStep(std::int32_t bassLevel, std::int32_t width, std::int32_t height) {
  SceneState& st = sceneState;
  // The depth pauses inside its windows: the helix holds its distance while it
  // keeps wandering across the frame.
  if (!InHoverWindow(st.depthAngle)) st.depthAngle = AddAngle(st.depthAngle, EnergyStep(bassLevel));
  st.pathAngle = AddAngle(st.pathAngle, EnergyStep(bassLevel));
  PlaceOffsets(width, height);
}

void ScrewStep(std::int32_t bassLevel) {
  SceneState& st = sceneState;
  st.helixPhase = AddAngle(st.helixPhase, 3 * EnergyStep(bassLevel) + 1);
}

void ScheduleMode() {
  SceneState& st = sceneState;
  if (st.modeTimer > 0) {
    st.modeTimer -= 1;
    return;
  }
  if (st.modeBits & Hover) {
    const std::int32_t r = RandomNext() % 4;
    st.modeBits = r == 0 ? Spin : r == 1 ? Screw : Tumble;
    st.modeTimer = 100;
  } else if (st.modeBits == Screw) {
    st.modeBits = Spin;
    st.modeTimer = 100;
  } else {
    static constexpr std::int32_t kNextModes[6] = {
        Drift | Tumble, Drift | Spin, Tumble, Hover | Screw, Hover | Tumble, Hover | Spin,
    };
    st.modeBits = kNextModes[RandomNext() % 6];
    st.modeTimer = RandomNext() * 50 / 32767 + 100;
  }
}

}  // namespace tressil
