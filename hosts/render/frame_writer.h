#pragma once
// Takes the rendered frames, one after another, in one of the output formats.

#include <cstdint>

namespace tressil::host {

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // pixels: the frame's PackedColor elements, `pitch` elements from row to row.
  virtual void WriteFrame(const std::uint32_t* pixels, int pitch) = 0;
  // Completes the output (flushes, writes trailers). Throws on failure.
  virtual void Finish() = 0;
};

}  // namespace tressil::host
