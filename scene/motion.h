#pragma once
// The bass energy accumulator, the five motion routines and the mode scheduler.

#include <cstdint>

namespace tressil {

// Feeds bassLevel into the energy accumulator and returns this call's angle step.
std::int32_t EnergyStep(std::int32_t bassLevel);

void DriftStep(std::int32_t bassLevel, std::int32_t width, std::int32_t height);
void TumbleStep(std::int32_t bassLevel);
void SpinStep(std::int32_t bassLevel);
void HoverStep(std::int32_t bassLevel, std::int32_t width, std::int32_t height);
void ScrewStep(std::int32_t bassLevel);

// Counts the mode timer down, or picks the next mode bits when it has run out.
void ScheduleMode();

}  // namespace tressil
