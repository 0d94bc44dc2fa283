#pragma once
// Takes the rendered frames, one after another, in one of the output formats.

#include <cstdint>

namespace tressil::host {

class FrameWriter {
 public:
  // What reached the output: whole frames, and whether part of the next did too.
  struct Delivered {
    std::int64_t frames = -1;  // -1: the writer cannot tell (an encoder holds frames back)
    bool partOfNext = false;
  };

  virtual ~FrameWriter() = default;
  // pixels: the frame's PackedColor elements, `pitch` elements from row to row.
  virtual void WriteFrame(const std::uint32_t* pixels, int pitch) = 0;
  // Completes the output (flushes, writes trailers). Throws on failure.
  virtual void Finish() = 0;
  virtual Delivered Reached() const { return {}; }
};

}  // namespace tressil::host
