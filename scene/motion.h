#pragma once
// The bass energy accumulator, the five motion routines and the mode scheduler,
// over the motion state they own.

#include <cstdint>

#include "core/records.h"
#include "core/scene_state.h"

namespace tressil {

// Feeds bassLevel into the energy accumulator and returns this call's angle step.
std::int32_t EnergyStep(std::int32_t& energy, std::int32_t bassLevel);

void DriftStep(MotionState& motion, const SineTable& sines, std::int32_t bassLevel, std::int32_t width,
               std::int32_t height);
void TumbleStep(MotionState& motion, std::int32_t bassLevel);
void SpinStep(MotionState& motion, std::int32_t bassLevel);
void HoverStep(MotionState& motion, const SineTable& sines, std::int32_t bassLevel, std::int32_t width,
               std::int32_t height);
void ScrewStep(MotionState& motion, std::int32_t bassLevel);

// The routine of each set mode bit in turn, Drift to Screw.
void RunMotion(MotionState& motion, const SineTable& sines, std::int32_t bassLevel, std::int32_t width,
               std::int32_t height);

// Counts the mode timer down, or picks the next mode bits when it has run out.
void ScheduleMode(MotionState& motion);

}  // namespace tressil
