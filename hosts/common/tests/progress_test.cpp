// The progress bar and the closing line.

#include "hosts/common/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tressil::host {
namespace {

// The time left is the frames still to do over the speed: 300 at 100 fps is 0:03, and 180000 at 20
// fps is 9000 seconds, or 2:30:00. It is left out at a speed of 0 and once all frames are done.
TEST(Progress, BarShowsShareFramesSpeedAndTimeLeft) {
  EXPECT_EQ(Progress::BarLine(0, 600, 0.0, 40), "[..........]   0%  frame 0/600  0.0 fps");
  EXPECT_EQ(Progress::BarLine(300, 600, 100.0, 55), "[#####.....]  50%  frame 300/600  100.0 fps  0:03 left");
  EXPECT_EQ(Progress::BarLine(600, 600, 120.0, 44), "[##########] 100%  frame 600/600  120.0 fps");
  EXPECT_EQ(Progress::BarLine(10, 180010, 20.0, 53), "[....]   0%  frame 10/180010  20.0 fps  2:30:00 left");
}

TEST(Progress, BarFitsTheTerminalsWidth) {
  // A line that reaches the last column wraps on many terminals, and every
  // redraw would then start a new line.
  for (const int columns : {200, 80, 60, 40, 30, 20, 10, 1}) {
    for (const std::int64_t done : {std::int64_t{0}, std::int64_t{5000}, std::int64_t{99999}}) {
      const std::string line = Progress::BarLine(done, 100000, 123.4, columns);
      // At one column no text could be shorter than the width and still not be empty, so one
      // character is allowed there.
      EXPECT_LT(static_cast<int>(line.size()), std::max(columns, 2)) << columns << ": " << line;
      EXPECT_FALSE(line.empty());
    }
  }
  // As the width shrinks the line first loses the time left, then the frame count and speed, and
  // last the bar itself. This one is 39 characters long, one short of the 40 columns.
  EXPECT_EQ(Progress::BarLine(300, 600, 100.0, 40), "[###...]  50%  frame 300/600  100.0 fps");
  EXPECT_EQ(Progress::BarLine(300, 600, 100.0, 12), "[##..]  50%");
  EXPECT_EQ(Progress::BarLine(300, 600, 100.0, 5), "50%");
  EXPECT_EQ(Progress::BarLine(300, 600, 100.0, 200).find("[#########################"), 0u);
}

// The factor is the video's length over the time taken, worked out before either is rounded for
// display: 1/30 s in 0.012 s is 2.8x, where the printed 0.03 and 0.01 would give 3.
TEST(Progress, SummaryGivesTheSpeedAsAMultipleOfRealTime) {
  EXPECT_EQ(Progress::SummaryLine(600, 30, 40.0), "600 frames (20.0 s of video) in 40.0 s, 0.5x real time");
  EXPECT_EQ(Progress::SummaryLine(45, 30, 3.0), "45 frames (1.50 s of video) in 3.00 s, 0.5x real time");
  EXPECT_EQ(Progress::SummaryLine(1, 30, 0.012), "1 frame (0.03 s of video) in 0.01 s, 2.8x real time");
  EXPECT_EQ(Progress::SummaryLine(300, FrameRate(30000, 1001), 2.0),
            "300 frames (10.0 s of video) in 2.00 s, 5.0x real time");
}

// The last two arguments are whether the output is a terminal and whether to be quiet. Quiet wins
// over a terminal, and without a terminal the closing line is still written.
TEST(Progress, QuietSaysNothingAndNoTerminalMeansNoBar) {
  std::ostringstream quiet, plain;
  Progress silent(quiet, 10, 30, true, true);
  silent.Update(5);
  silent.Finish(10, "out.mp4");
  EXPECT_EQ(quiet.str(), "");

  Progress noBar(plain, 10, 30, false, false);
  noBar.Update(5);
  noBar.Finish(10, "out.mp4");
  EXPECT_EQ(plain.str().find('\r'), std::string::npos);
  EXPECT_NE(plain.str().find("10 frames (0.33 s of video)"), std::string::npos);
  EXPECT_NE(plain.str().find("out.mp4"), std::string::npos);
}

TEST(Progress, BarIsRedrawnInPlaceAndClearedAtTheEnd) {
  std::ostringstream out;
  Progress bar(out, 10, 30, true, false);
  bar.Update(1);
  bar.Update(10);
  bar.Finish(10, "out.mp4");
  const std::string text = out.str();
  // Searching backwards from position 0 can match just at the start, so this asks whether the text
  // begins with a carriage return.
  EXPECT_EQ(text.rfind("\r", 0), 0u);
  EXPECT_NE(text.find("frame 10/10"), std::string::npos);
  // The closing line starts on a cleared line and ends the output.
  EXPECT_NE(text.find("\r\x1b[Ktressil: 10 frames"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace tressil::host
