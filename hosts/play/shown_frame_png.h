#pragma once
// The `s` key: the frame being shown, saved as an 8-bit RGB PNG.

#include <cstdint>
#include <string>
#include <vector>

namespace tressil::host {

// Writes `pixels` (PackedColor, rows of `width`, no padding) to `path`, under a
// temporary name first so that a failed write leaves nothing. Throws UserError.
void WriteShownFramePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
                        int height);

// "tressil-SEED-N.png" with the first N from `from` whose name is free in the
// current folder. Throws UserError if the folder cannot be looked in.
std::string FreeShotName(std::uint32_t seed, int& from);

}  // namespace tressil::host
