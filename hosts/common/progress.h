#pragma once
// Reports on standard error: a progress bar while rendering (only on a terminal)
// and a closing line with the frames, the time taken and the speed.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace tressil::host {

class Progress {
 public:
  // bar: draw the bar (the stream is a terminal); quiet: say nothing at all.
  Progress(std::ostream& out, std::int64_t totalFrames, int fps, bool bar, bool quiet);

  void Update(std::int64_t framesDone);
  // Clears the bar and prints the closing line.
  void Finish(std::int64_t framesDone, const std::string& output);
  // Clears the bar, if any, so that a message can follow on a clean line.
  void Abandon();

  // "[#######.......]  48%  frame 288/600  92.1 fps  0:03 left", `width` characters of bar.
  static std::string BarLine(std::int64_t done, std::int64_t total, double framesPerSecond, int width);
  // "600 frames (20.0 s of video) in 4.2 s, 4.8x real time"
  static std::string SummaryLine(std::int64_t frames, int fps, double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  double Elapsed() const;

  std::ostream& out_;
  std::int64_t total_;
  int fps_;
  bool bar_;
  bool quiet_;
  bool barShown_ = false;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
};

}  // namespace tressil::host
