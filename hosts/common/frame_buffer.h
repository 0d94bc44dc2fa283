#pragma once
// The host's frame buffer, which the module draws into, and what the host does
// to it between two frames (the module never clears it).

#include <cstdint>
#include <memory>

namespace tressil::host {

enum class Between { Clear, Keep, Fade };

// Clears, keeps or fades the visible pixels; the padding of each row is left alone.
void PrepareBuffer(Between between, std::uint32_t* pixels, int width, int height, int pitch);

class FrameBuffer {
 public:
  // Black, with rows padded to 64 bytes, as a player's might be. Throws
  // UserError if there is not enough memory.
  FrameBuffer(int width, int height);

  std::uint32_t* Pixels() const { return pixels_.get(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Elements from one row to the next.
  int Pitch() const { return pitch_; }

  void Prepare(Between between) { PrepareBuffer(between, pixels_.get(), width_, height_, pitch_); }

 private:
  struct AlignedFree {
    void operator()(std::uint32_t* p) const;
  };

  int width_;
  int height_;
  int pitch_;
  std::unique_ptr<std::uint32_t, AlignedFree> pixels_;
};

}  // namespace tressil::host
