#pragma once
// Reduces a 256-bin spectrum to band sums on a logarithmic scale.

#include <cstdint>

namespace tressil {

// Writes bandCount entries of bands (254 when bandCount is 255 or more) from bins
// 1 to 254 of spectrum; later entries keep what they held.
void ComputeBands(const std::uint8_t* spectrum, std::int32_t* bands, std::int32_t bandCount);

}  // namespace tressil
