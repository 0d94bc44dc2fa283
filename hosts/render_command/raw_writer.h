#pragma once
// Raw frames: each frame's visible pixels as 32-bit little-endian PackedColor
// (bytes B, G, R, A), rows of `width` pixels without padding, frame after frame.
// Ready for `ffmpeg -f rawvideo -pix_fmt bgra -video_size WxH`.
//
// Written with write(2) from a buffer of its own, so that what it says reached
// the output (after an interruption, through a pipe) is what did.

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/render_command/frame_writer.h"

namespace tressil::host {

class RawWriter final : public FrameWriter {
 public:
  // path "-" is standard output, which must not be a terminal.
  // `name` is how messages call the output.
  RawWriter(const std::string& path, const std::string& name, int width, int height);
  ~RawWriter() override;
  RawWriter(const RawWriter&) = delete;
  RawWriter& operator=(const RawWriter&) = delete;

  void WriteFrame(const std::uint32_t* pixels, int pitch) override;
  void Finish() override;
  Delivered Reached() const override;

 private:
  void Append(const void* bytes, std::size_t size);
  void Flush();
  [[noreturn]] void Fail(int error);

  int fd_ = -1;
  bool ownsFile_ = false;
  std::string name_;
  int width_;
  int height_;
  std::vector<unsigned char> buffer_;
  std::size_t buffered_ = 0;
  std::int64_t delivered_ = 0;      // bytes the output took
  std::vector<unsigned char> row_;  // only for big-endian machines
};

}  // namespace tressil::host
