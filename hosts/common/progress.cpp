/*
 * Draws a progress line that rewrites itself and ends in a summary. Update limits how often it
 * draws, asks for the width and prints what BarLine builds; Finish wipes that line through Abandon
 * before SummaryLine's text goes out. `barShown_` records whether a bar is on the screen, so
 * nothing is erased that was not drawn. The clock starts in the constructor, so speed and time
 * cover everything since then.
 */
#include "hosts/common/progress.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "hosts/common/message.h"
#include "hosts/common/seconds_text.h"

namespace tressil::host {
namespace {

std::string ClockText(double seconds) {
  // Rounds to the nearest second before splitting, so 59.6 reads "1:00" and not "0:60".
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

// Short times keep two decimals, so that a quick render does not read "0.0 s".
std::string DurationText(double seconds) { return SecondsText(seconds, seconds < 10.0 ? 2 : 1) + " s"; }

// The narrowest bar worth drawing.
constexpr int kLeastBar = 4;

}  // namespace

int TerminalColumns(int fd) {
  winsize size{};
  // The call fails when `fd` is not a terminal, and some terminals report zero columns; both give
  // 80.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

Progress::Progress(std::ostream& out, std::int64_t totalFrames, FrameRate fps, bool bar, bool quiet,
                   std::function<int()> columns)
    : out_(out),
      total_(totalFrames),
      fps_(fps),
      bar_(bar && !quiet),
      quiet_(quiet),
      columns_(std::move(columns)),
      start_(Clock::now()) {}

double Progress::Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

std::string Progress::BarLine(std::int64_t done, std::int64_t total, double framesPerSecond, int columns) {
  // With no frames to do, the bar counts as full, which also avoids dividing by zero.
  const double fraction = total > 0 ? std::clamp(static_cast<double>(done) / total, 0.0, 1.0) : 1.0;
  char percent[16], frames[64], speed[32];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  std::snprintf(frames, sizeof frames, "  frame %lld/%lld", static_cast<long long>(done),
                static_cast<long long>(total));
  std::snprintf(speed, sizeof speed, "  %.1f fps", framesPerSecond);
  // The time left needs a speed to divide by: 312 frames to go at 92.1 fps is 3.4 s, shown as
  // "0:03".
  const std::string left = framesPerSecond > 0.0 && done < total
                               ? "  " + ClockText((total - done) / framesPerSecond) + " left"
                               : "";
  // The most that fits, the bar first: then the time left, the speed and the
  // frame count go, in that order.
  const std::string tails[] = {std::string(percent) + frames + speed + left,
                               std::string(percent) + frames + speed, std::string(percent) + frames, percent};
  const int room = std::max(1, columns - 1);
  for (const std::string& tail : tails) {
    // The 3 is for "[" and "] ". At 80 columns a 40-character tail leaves 79 - 40 - 3 = 36 for the
    // bar, of which 48% fills 17. At 40 columns the first tail does not fit, and the next, 29
    // long, leaves a bar of 7.
    const int width = std::min(room - static_cast<int>(tail.size()) - 3, 50);
    if (width < kLeastBar) continue;
    const int filled = static_cast<int>(fraction * width);
    std::string line(1, '[');
    line.append(filled, '#').append(width - filled, '.').append("] ");
    return line + tail;
  }
  // Reached only below 12 columns, where even the percentage leaves no room for a bar. Its padding
  // is stripped to save space.
  for (const std::string& tail : tails) {
    std::string text = tail.substr(tail.find_first_not_of(' '));
    if (static_cast<int>(text.size()) <= room) return text;
  }
  // Narrower than the percentage itself: cut it rather than let the line wrap.
  std::string text = std::string(percent).substr(std::string(percent).find_first_not_of(' '));
  text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(room)));
  return text;
}

std::string Progress::SummaryLine(std::int64_t frames, FrameRate fps, double seconds) {
  const double video = static_cast<double>(frames) / fps.Value();
  char text[160];
  std::snprintf(text, sizeof text, "%lld %s (%s of video) in %s, %.1fx real time",
                static_cast<long long>(frames), frames == 1 ? "frame" : "frames", DurationText(video).c_str(),
                DurationText(seconds).c_str(), seconds > 0.0 ? video / seconds : 0.0);
  return text;
}

void Progress::Update(std::int64_t framesDone) {
  if (!bar_) return;
  const Clock::time_point now = Clock::now();
  // Ten redraws a second are plenty and cost nothing next to the frames.
  if (barShown_ && now - lastDrawn_ < std::chrono::milliseconds(100) && framesDone < total_) return;
  lastDrawn_ = now;
  const double elapsed = Elapsed();
  // The speed is the average since the start. The carriage return writes over the old line, and
  // the escape code erases what a longer one left behind.
  out_ << "\r" << BarLine(framesDone, total_, elapsed > 0.0 ? framesDone / elapsed : 0.0, columns_())
       << "\x1b[K" << std::flush;
  barShown_ = true;
}

void Progress::Abandon() {
  if (barShown_) out_ << "\r\x1b[K" << std::flush;
  barShown_ = false;
}

void Progress::Finish(std::int64_t framesDone, const std::string& output) {
  Abandon();
  if (quiet_) return;
  Message(out_) << SummaryLine(framesDone, fps_, Elapsed()) << " -> " << output;
}

}  // namespace tressil::host
