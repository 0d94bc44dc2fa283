#pragma once
// 32-bit arithmetic with two's-complement wrap-around instead of undefined
// overflow, and a double-to-int32 conversion with a defined result everywhere.

#include <cstdint>

namespace tressil {

constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Truncates toward zero. A value outside the int32 range, or not a number, gives
// INT32_MIN: the "integer indefinite" that the x86 conversion instruction yields.
constexpr std::int32_t TruncToInt32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return INT32_MIN;
}

}  // namespace tressil
