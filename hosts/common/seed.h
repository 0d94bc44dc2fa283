#pragma once
// The seed of the scene's random choices when none is given.

#include <cstdint>
#include <ctime>

namespace tressil::host {

// The clock in whole seconds since 1970, as the module seeds itself when a
// player loads it.
inline std::uint32_t ClockSeed() { return static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace tressil::host
