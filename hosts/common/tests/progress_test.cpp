// The progress bar and the closing line.

#include "hosts/common/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tressil::host {
namespace {

TEST(Progress, BarShowsShareFramesSpeedAndTimeLeft) {
  EXPECT_EQ(Progress::BarLine(0, 600, 0.0, 10), "[..........]   0%  frame 0/600  0.0 fps");
  EXPECT_EQ(Progress::BarLine(300, 600, 100.0, 10), "[#####.....]  50%  frame 300/600  100.0 fps  0:03 left");
  EXPECT_EQ(Progress::BarLine(600, 600, 120.0, 10), "[##########] 100%  frame 600/600  120.0 fps");
  EXPECT_EQ(Progress::BarLine(10, 180010, 20.0, 4), "[....]   0%  frame 10/180010  20.0 fps  2:30:00 left");
}

TEST(Progress, SummaryGivesTheSpeedAsAMultipleOfRealTime) {
  EXPECT_EQ(Progress::SummaryLine(600, 30, 4.0), "600 frames (20.0 s of video) in 4.0 s, 5.0x real time");
  EXPECT_EQ(Progress::SummaryLine(45, 30, 3.0), "45 frames (1.5 s of video) in 3.0 s, 0.5x real time");
}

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
  EXPECT_NE(plain.str().find("10 frames (0.3 s of video)"), std::string::npos);
  EXPECT_NE(plain.str().find("out.mp4"), std::string::npos);
}

TEST(Progress, BarIsRedrawnInPlaceAndClearedAtTheEnd) {
  std::ostringstream out;
  Progress bar(out, 10, 30, true, false);
  bar.Update(1);
  bar.Update(10);
  bar.Finish(10, "out.mp4");
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("\r", 0), 0u);
  EXPECT_NE(text.find("frame 10/10"), std::string::npos);
  // The closing line starts on a cleared line and ends the output.
  EXPECT_NE(text.find("\r\x1b[Ktressil: 10 frames"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace tressil::host
