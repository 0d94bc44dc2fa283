#pragma once
// --progress: blocks of key=value lines for a program to read while a render
// runs, as FFmpeg's tools write them, every half second and once at the end:
//
//   frame=120
//   fps=58.31
//   out_time_us=4000000
//   out_time=00:00:04.000000
//   speed=1.94x
//   progress=continue        (progress=end in the last block)

#include <chrono>
#include <cstdint>
#include <string>

#include "hosts/common/frame_rate.h"

namespace tressil::host {

class ProgressFile {
 public:
  // `path` "-" is standard output. An existing regular file is replaced only
  // when `replace`; a pipe or device is written as it is. Throws UserError.
  ProgressFile(const std::string& path, FrameRate fps, bool replace);
  ~ProgressFile();  // a render that ends early still ends its reader's wait
  ProgressFile(const ProgressFile&) = delete;
  ProgressFile& operator=(const ProgressFile&) = delete;

  void Update(std::int64_t framesDone);
  void Finish(std::int64_t framesDone);

  // One block, at `seconds` since the start.
  static std::string Block(std::int64_t frames, FrameRate fps, double seconds, bool end);

 private:
  using Clock = std::chrono::steady_clock;
  void Write(std::int64_t frames, bool end);

  int fd_ = -1;
  bool ownsFile_ = false;
  FrameRate fps_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::int64_t frames_ = 0;
  bool ended_ = false;
};

}  // namespace tressil::host
