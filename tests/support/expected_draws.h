#pragma once
// The draws the random source must give after being seeded, computed here from
// its generator so that tests can tell which draws set-up and the frames take,
// and the seeds that lead to chosen draws.

#include <cstdint>
#include <vector>

namespace tressil::testing {

inline constexpr std::uint32_t kDrawMultiplier = 214013u;
inline constexpr std::uint32_t kDrawIncrement = 2531011u;

// Advances a generator state as the random source does; returns its draw.
constexpr std::int32_t NextDraw(std::uint32_t& state) {
  state = state * kDrawMultiplier + kDrawIncrement;
  return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
}

inline std::vector<std::int32_t> ExpectedDraws(std::uint32_t seed, int n) {
  std::vector<std::int32_t> draws;
  for (int i = 0; i < n; ++i) draws.push_back(NextDraw(seed));
  return draws;
}

// The multiplier's inverse modulo 2^32: right to 3 bits for an odd number, and
// each Newton step doubles that.
inline constexpr std::uint32_t kDrawInverse = [] {
  std::uint32_t x = kDrawMultiplier;
  for (int i = 0; i < 5; ++i) x *= 2u - kDrawMultiplier * x;
  return x;
}();
static_assert(kDrawInverse * kDrawMultiplier == 1u);

// The seed from which n steps of the generator reach this state.
constexpr std::uint32_t SeedBefore(std::uint32_t state, int n) {
  for (int i = 0; i < n; ++i) state = (state - kDrawIncrement) * kDrawInverse;
  return state;
}

// A seed after which the n-th draw (counting from 1) is r.
constexpr std::uint32_t SeedForDraw(std::int32_t r, int n) {
  return SeedBefore(static_cast<std::uint32_t>(r) << 16, n);
}

}  // namespace tressil::testing
