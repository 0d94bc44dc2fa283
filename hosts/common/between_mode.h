#pragma once
// The names of what happens to the picture between frames, in the one order
// every host uses: options and comments take the names, the page's bridge
// takes the position, the live window's key steps to the next one. Plain
// constexpr C++ on the frame buffer's enum, so that every build (the page's
// and Windows' too) can include it.

#include <array>
#include <optional>
#include <string_view>

#include "hosts/common/frame_buffer.h"

namespace tressil::host {

struct BetweenModeName {
  Between mode;
  const char* name;
};

inline constexpr std::array<BetweenModeName, 3> kBetweenModes{{
    {Between::Clear, "clear"},  // to black
    {Between::Keep, "keep"},    // the last frame
    {Between::Fade, "fade"},    // toward black
}};

// "clear", "keep" or "fade".
constexpr const char* BetweenModeText(Between mode) {
  for (const BetweenModeName& entry : kBetweenModes) {
    if (entry.mode == mode) return entry.name;
  }
  return kBetweenModes[0].name;
}

// The mode of a name as written above (lower case); nullopt for any other text.
constexpr std::optional<Between> ParseBetweenMode(std::string_view name) {
  for (const BetweenModeName& entry : kBetweenModes) {
    if (name == entry.name) return entry.mode;
  }
  return std::nullopt;
}

// The mode at `position` in the table (the page's number); nullopt outside it.
constexpr std::optional<Between> BetweenModeAt(int position) {
  if (position < 0 || position >= static_cast<int>(kBetweenModes.size())) return std::nullopt;
  return kBetweenModes[static_cast<std::size_t>(position)].mode;
}

// The mode after `mode` in the table, the last one followed by the first.
constexpr Between NextBetweenMode(Between mode) {
  for (std::size_t i = 0; i < kBetweenModes.size(); ++i) {
    if (kBetweenModes[i].mode == mode) return kBetweenModes[(i + 1) % kBetweenModes.size()].mode;
  }
  return kBetweenModes[0].mode;
}

}  // namespace tressil::host
