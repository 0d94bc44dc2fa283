// What the host does to the frame buffer between frames, and the buffer itself.

#include "hosts/common/frame_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace tressil::host {
namespace {

// A pitch of 5 against a width of 3 leaves two padding pixels at the end of each row. They hold a
// marker that must survive all three modes, so a pass over the whole buffer instead of the visible
// rows would fail.
TEST(PrepareBuffer, ClearsKeepsOrFadesTheVisiblePixelsOnly) {
  const int width = 3, height = 2, pitch = 5;
  const std::uint32_t pad = 0xDEADBEEFu;
  const std::vector<std::uint32_t> before = {0xFF8040u,   0xFFFFFFFFu, 0x01020304u, pad, pad,
                                             0x00000000u, 0x80808080u, 0x00FF0000u, pad, pad};
  // In the Fade row a byte of 0xFF becomes 127 + 63 = 190, which is 0xBE, and 0x01 becomes 0 + 0.
  // No byte may borrow bits from its neighbour.
  const struct {
    Between between;
    std::vector<std::uint32_t> visible;
  } cases[] = {
      {Between::Clear, {0, 0, 0, 0, 0, 0}},
      {Between::Keep, {0xFF8040u, 0xFFFFFFFFu, 0x01020304u, 0, 0x80808080u, 0x00FF0000u}},
      // Three quarters of each byte, rounded down per half and quarter.
      {Between::Fade, {0xBE6030u, 0xBEBEBEBEu, 0x00010103u, 0, 0x60606060u, 0x00BE0000u}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> buffer = before;
    PrepareBuffer(c.between, buffer.data(), width, height, pitch);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < pitch; ++x) {
        const std::uint32_t expected = x < width ? c.visible[y * width + x] : pad;
        EXPECT_EQ(buffer[y * pitch + x], expected) << "x " << x << " y " << y;
      }
    }
  }
}

// Rounding down is what lets a trail vanish: a byte of 1 goes to 0 instead of staying at 1.
TEST(PrepareBuffer, FadeReachesBlack) {
  std::uint32_t pixel = 0xFFFFFFFFu;
  int frames = 0;
  // The limit of 100 makes a fade that gets stuck fail the test rather than hang it.
  while (pixel != 0 && frames < 100) {
    PrepareBuffer(Between::Fade, &pixel, 1, 1, 1);
    ++frames;
  }
  EXPECT_EQ(pixel, 0u);
  EXPECT_LT(frames, 30);
}

// A pixel is 4 bytes, so 64 bytes hold 16 of them and the pitch is the width rounded up to a
// multiple of 16: 17 gives 32 and 97 gives 112.
TEST(FrameBuffer, RowsArePaddedTo64BytesAndAllStartBlack) {
  for (const auto& [width, height, pitch] : {std::tuple{1, 1, 16}, {16, 2, 16}, {17, 3, 32}, {97, 61, 112}}) {
    const FrameBuffer buffer(width, height);
    EXPECT_EQ(buffer.Width(), width);
    EXPECT_EQ(buffer.Height(), height);
    EXPECT_EQ(buffer.Pitch(), pitch) << width;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Pixels()) % 64, 0u) << width;
    // The range covers the pitch, so the padding must start at zero too.
    const std::vector<std::uint32_t> all(buffer.Pixels(), buffer.Pixels() + std::size_t{1} * pitch * height);
    EXPECT_EQ(all, std::vector<std::uint32_t>(all.size(), 0u)) << width;
  }
}

}  // namespace
}  // namespace tressil::host
