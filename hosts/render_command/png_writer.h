#pragma once
// PNG frames: frame-000001.png, frame-000002.png, ... in a folder, as 8-bit RGB
// (the module's alpha byte is not part of the picture), written row by row
// straight from the frame, so that no copy of a frame is held.

#include <cstdint>
#include <cstdio>
#include <string>

#include "hosts/render_command/frame_writer.h"

namespace tressil::host {

// Writes one frame (PackedColor rows `pitch` elements apart) to an open file as
// 8-bit RGB. False when the library refused, with `error` saying why.
bool WritePngFrame(std::FILE* file, const std::uint32_t* pixels, int width, int height, int pitch,
                   std::string& error);

class PngWriter final : public FrameWriter {
 public:
  // folder: an existing, empty folder; `name` is how messages call the output.
  PngWriter(std::string folder, std::string name, int width, int height);
  void WriteFrame(const std::uint32_t* pixels, int pitch) override;
  void Finish() override {}

 private:
  std::string folder_;
  std::string name_;
  int width_;
  int height_;
  long frame_ = 0;
};

}  // namespace tressil::host
