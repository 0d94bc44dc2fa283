#pragma once
// FNV-1a (64-bit) over a frame's visible pixels, each as four little-endian bytes,
// row after row: the same bytes a raw video of the frame holds.

#include <cstddef>
#include <cstdint>

namespace tressil::testing {

inline std::uint64_t HashFrame(const std::uint32_t* pixels, int width, int height, int pitch) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      for (int byte = 0; byte < 4; ++byte) {
        hash ^= (row[x] >> (8 * byte)) & 0xFFu;
        hash *= 0x100000001b3ull;
      }
    }
  }
  return hash;
}

}  // namespace tressil::testing
