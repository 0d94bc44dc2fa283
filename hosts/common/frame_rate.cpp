#include "hosts/common/frame_rate.h"

#include <cstdio>

namespace tressil::host {

std::string FrameRate::Text() const {
  if (num % den == 0) return std::to_string(num / den);
  // The television rates as they are known, to three decimals at most.
  if (den == 1001 && num % 1000 == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", Value());
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    return out;
  }
  // A rate that a decimal writes exactly (a denominator of 2s and 5s), as that decimal.
  std::int64_t rest = den;
  int places = 0;
  for (; rest % 10 == 0; rest /= 10) ++places;
  for (; rest % 2 == 0 || rest % 5 == 0; rest /= rest % 2 == 0 ? 2 : 5) ++places;
  if (rest == 1 && places <= 18) {
    std::int64_t scale = 1;
    for (int i = 0; i < places; ++i) scale *= 10;
    if (scale % den == 0 && num <= INT64_MAX / (scale / den)) {
      std::string digits = std::to_string(num * (scale / den) % scale);
      digits.insert(0, static_cast<std::size_t>(places) - digits.size(), '0');
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
      return std::to_string(num / den) + "." + digits;
    }
  }
  return std::to_string(num) + "/" + std::to_string(den);
}

}  // namespace tressil::host
