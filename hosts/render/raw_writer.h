#pragma once
// Raw frames: each frame's visible pixels as 32-bit little-endian PackedColor
// (bytes B, G, R, A), rows of `width` pixels without padding, frame after frame.
// Ready for `ffmpeg -f rawvideo -pix_fmt bgra -video_size WxH`.

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/render/frame_writer.h"

namespace tressil::host {

class RawWriter final : public FrameWriter {
 public:
  // path "-" is standard output, which must not be a terminal.
  // `name` is how messages call the output.
  RawWriter(const std::string& path, const std::string& name, int width, int height);
  ~RawWriter() override;
  void WriteFrame(const std::uint32_t* pixels, int pitch) override;
  void Finish() override;

 private:
  [[noreturn]] void Fail(int error);

  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  std::string name_;
  int width_;
  int height_;
  std::vector<unsigned char> row_;  // only for big-endian machines
};

}  // namespace tressil::host
