#include "hosts/common/frame_rate.h"

#include <cstdio>

namespace tressil::host {

std::string FrameRate::Text() const {
  if (num % den == 0) return std::to_string(num / den);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", Value());
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  return out;
}

}  // namespace tressil::host
