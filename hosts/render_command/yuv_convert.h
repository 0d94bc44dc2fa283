#pragma once
// The module's pixels (0x..RRGGBB, the top byte ignored) to 8-bit yuv420p with
// BT.709 coefficients in limited range (Y 16..235, Cb and Cr 16..240), the
// colours the video stream is tagged with. Chroma is the mean of each 2x2 block.

#include <cstdint>

namespace tressil::host {

struct YuvPlanes {
  std::uint8_t* y;
  std::uint8_t* cb;
  std::uint8_t* cr;
  int yStride;
  int cbStride;
  int crStride;
};

// width and height must be even. pitch: elements from one source row to the next.
void ConvertToYuv420(const std::uint32_t* pixels, int width, int height, int pitch, const YuvPlanes& out);

}  // namespace tressil::host
