#include "hosts/common/seconds_text.h"

#include <cstdio>
#include <cstdlib>

namespace tressil::host {

std::string SecondsText(double seconds) {
  // Never with an exponent: times are read back as plain decimals. The fewest
  // decimals that read back as the same double (every library here has
  // snprintf and strtod; not every one has to_chars for doubles).
  char text[352];  // the widest double in fixed notation
  for (int decimals = 0; decimals <= 340; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    if (std::strtod(text, nullptr) == seconds) break;
  }
  return text;
}

std::string SecondsText(double seconds, int decimals) {
  char text[352];  // the widest double in fixed notation, with a few decimals
  std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
  return text;
}

}  // namespace tressil::host
