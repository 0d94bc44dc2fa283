#pragma once
// The module's one random source: a 15-bit linear congruential generator whose
// state exists once per calling thread and starts at 1 on every thread.

#include <cstdint>

namespace tressil {

// Advances the calling thread's state; returns a draw from 0 to 32767.
std::int32_t RandomNext();

// Sets the calling thread's state.
void SeedRandom(std::uint32_t seed);

// The calling thread's state, as SeedRandom takes it.
std::uint32_t RandomState();

}  // namespace tressil
