#pragma once
// Reports on standard error: a progress bar while rendering (only on a terminal),
// fitted to the terminal's width and redrawn in place, and a closing line with
// the frames, the time taken and the speed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "hosts/common/frame_rate.h"

namespace tressil::host {

// The width of the terminal on `fd`, 80 if it does not say.
int TerminalColumns(int fd);

class Progress {
 public:
  // bar: draw the bar (the stream is a terminal); quiet: say nothing at all.
  // columns: the terminal's width now, asked at every redraw (it can change).
  Progress(
      std::ostream& out, std::int64_t totalFrames, FrameRate fps, bool bar, bool quiet,
      std::function<int()> columns = [] { return 80; });

  void Update(std::int64_t framesDone);
  // Clears the bar and prints the closing line.
  void Finish(std::int64_t framesDone, const std::string& output);
  // Clears the bar, if any, so that a message can follow on a clean line.
  void Abandon();

  // "[#######.......]  48%  frame 288/600  92.1 fps  0:03 left", shorter than
  // `columns` (a line that fills the last column wraps on some terminals): the
  // bar takes what the text leaves, and goes, then the text's tail, when the
  // terminal is narrow.
  static std::string BarLine(std::int64_t done, std::int64_t total, double framesPerSecond, int columns);
  // "600 frames (20.0 s of video) in 4.2 s, 4.8x real time"
  static std::string SummaryLine(std::int64_t frames, FrameRate fps, double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  double Elapsed() const;

  std::ostream& out_;
  std::int64_t total_;
  FrameRate fps_;
  bool bar_;
  bool quiet_;
  std::function<int()> columns_;
  bool barShown_ = false;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
};

}  // namespace tressil::host
