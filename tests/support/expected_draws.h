#pragma once
// The draws the random source must give after being seeded, computed here from
// its generator so that tests can tell which draws set-up and the frames take.

#include <cstdint>
#include <vector>

namespace tressil::testing {

inline constexpr std::uint32_t kDrawMultiplier = 214013u;
inline constexpr std::uint32_t kDrawIncrement = 2531011u;

inline std::vector<std::int32_t> ExpectedDraws(std::uint32_t seed, int n) {
  std::vector<std::int32_t> draws;
  for (int i = 0; i < n; ++i) {
    seed = seed * kDrawMultiplier + kDrawIncrement;
    draws.push_back(static_cast<std::int32_t>((seed >> 16) & 0x7FFFu));
  }
  return draws;
}

}  // namespace tressil::testing
