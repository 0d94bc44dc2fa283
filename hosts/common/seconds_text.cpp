#include "hosts/common/seconds_text.h"

#include <charconv>
#include <cstdio>

namespace tressil::host {

std::string SecondsText(double seconds) {
  // Never with an exponent: times are read back as plain decimals.
  char text[352];
  const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

std::string SecondsText(double seconds, int decimals) {
  char text[352];  // the widest double in fixed notation, with a few decimals
  std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
  return text;
}

}  // namespace tressil::host
