#include "scene/spectrum_bands.h"

#include <cmath>

namespace tressil {
namespace {

constexpr double kLn255 = 5.541263545158426;

}  // namespace

void ComputeBands(const std::uint8_t* spectrum, std::int32_t* bands, std::int32_t bandCount) {
  const std::int32_t n = bandCount > 255 ? 255 : bandCount;
  const double step = kLn255 / n;
  std::int32_t k = 0;
  bands[0] = 0;
  // Accumulated, not step * k: a bin opens at most one new band.
  double threshold = step;
  for (int i = 1; i <= 254; ++i) {
    if (threshold > std::log(static_cast<double>(i))) {
      bands[k] += spectrum[i];
    } else {
      ++k;
      bands[k] = spectrum[i];
      threshold += step;
    }
  }
}

}  // namespace tressil
