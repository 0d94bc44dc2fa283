#include "hosts/common/progress.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace tressil::host {
namespace {

std::string ClockText(double seconds) {
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(std::ostream& out, std::int64_t totalFrames, int fps, bool bar, bool quiet)
    : out_(out), total_(totalFrames), fps_(fps), bar_(bar && !quiet), quiet_(quiet), start_(Clock::now()) {}

double Progress::Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

std::string Progress::BarLine(std::int64_t done, std::int64_t total, double framesPerSecond, int width) {
  const double fraction = total > 0 ? std::clamp(static_cast<double>(done) / total, 0.0, 1.0) : 1.0;
  const int filled = static_cast<int>(fraction * width);
  std::string line(1, '[');
  line.append(filled, '#').append(width - filled, '.').push_back(']');
  char text[128];
  std::snprintf(text, sizeof text, " %3d%%  frame %lld/%lld  %.1f fps", static_cast<int>(fraction * 100),
                static_cast<long long>(done), static_cast<long long>(total), framesPerSecond);
  line += text;
  if (framesPerSecond > 0.0 && done < total)
    line += "  " + ClockText((total - done) / framesPerSecond) + " left";
  return line;
}

std::string Progress::SummaryLine(std::int64_t frames, int fps, double seconds) {
  const double video = static_cast<double>(frames) / fps;
  char text[160];
  std::snprintf(text, sizeof text, "%lld frames (%.1f s of video) in %.1f s, %.1fx real time",
                static_cast<long long>(frames), video, seconds, seconds > 0.0 ? video / seconds : 0.0);
  return text;
}

void Progress::Update(std::int64_t framesDone) {
  if (!bar_) return;
  const Clock::time_point now = Clock::now();
  // Ten redraws a second are plenty and cost nothing next to the frames.
  if (barShown_ && now - lastDrawn_ < std::chrono::milliseconds(100) && framesDone < total_) return;
  lastDrawn_ = now;
  const double elapsed = Elapsed();
  out_ << "\r" << BarLine(framesDone, total_, elapsed > 0.0 ? framesDone / elapsed : 0.0, 30) << "\x1b[K"
       << std::flush;
  barShown_ = true;
}

void Progress::Abandon() {
  if (barShown_) out_ << "\r\x1b[K" << std::flush;
  barShown_ = false;
}

void Progress::Finish(std::int64_t framesDone, const std::string& output) {
  Abandon();
  if (quiet_) return;
  out_ << "tressil: " << SummaryLine(framesDone, fps_, Elapsed()) << " -> " << output << "\n" << std::flush;
}

}  // namespace tressil::host
