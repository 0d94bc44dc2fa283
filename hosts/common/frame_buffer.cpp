#include "hosts/common/frame_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "hosts/common/errors.h"

namespace tressil::host {

void PrepareBuffer(Between between, std::uint32_t* pixels, int width, int height, int pitch) {
  switch (between) {
    case Between::Keep:
      return;
    case Between::Clear:
      for (int y = 0; y < height; ++y) std::fill_n(pixels + static_cast<std::size_t>(y) * pitch, width, 0u);
      return;
    case Between::Fade:
      // Three quarters of each byte: trails die away within a dozen frames.
      for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
          const std::uint32_t p = row[x];
          row[x] = ((p >> 1) & 0x7F7F7F7Fu) + ((p >> 2) & 0x3F3F3F3Fu);
        }
      }
      return;
  }
}

namespace {

// Rows start on 64-byte lines; operator new's aligned form is in every
// library here (MinGW's has no aligned_alloc).
constexpr std::align_val_t kRowAlignment{64};

}  // namespace

void FrameBuffer::AlignedFree::operator()(std::uint32_t* p) const { ::operator delete(p, kRowAlignment); }

FrameBuffer::FrameBuffer(int width, int height) : width_(width), height_(height), pitch_((width + 15) & ~15) {
  const std::size_t elements = static_cast<std::size_t>(pitch_) * height;
  pixels_.reset(static_cast<std::uint32_t*>(
      ::operator new(elements * sizeof(std::uint32_t), kRowAlignment, std::nothrow)));
  if (!pixels_)
    throw UserError("not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                    " frame");
  std::fill_n(pixels_.get(), elements, 0u);
}

}  // namespace tressil::host
