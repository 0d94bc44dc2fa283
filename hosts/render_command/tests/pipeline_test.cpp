// The writer thread: everything arrives in order, and its failures come back.

#include "hosts/render_command/pipeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

std::string Entry(const char* format, long a, long b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Records what it is given, as "f<pixel of row 0>/<pixel of row 1>" and "a<first sample>x<frames>".
class Recorder final : public FrameWriter, public AudioSink {
 public:
  explicit Recorder(int failAtFrame = -1) : failAtFrame_(failAtFrame) {}
  void WriteFrame(const std::uint32_t* pixels, int pitch) override {
    if (static_cast<int>(frames_) == failAtFrame_) throw UserError("disk full");
    ++frames_;
    log.push_back(Entry("f%ld/%ld", static_cast<long>(pixels[0]), static_cast<long>(pixels[pitch])));
  }
  void WriteAudio(const float* interleaved, std::int64_t frames) override {
    log.push_back(Entry("a%ldx%ld", static_cast<long>(interleaved[0]), static_cast<long>(frames)));
  }
  void Finish() override { log.push_back("end"); }
  std::vector<std::string> log;

 private:
  int failAtFrame_;
  std::size_t frames_ = 0;
};

TEST(PipelinedWriter, PassesFramesAndSoundOnInOrderWithoutPadding) {
  Recorder recorder;
  {
    PipelinedWriter pipeline(recorder, &recorder, 2, 2, 2);
    for (std::uint32_t n = 0; n < 20; ++n) {
      // Rows of 2 visible pixels in a pitch of 3: the copy must drop the third.
      const std::uint32_t frame[6] = {n, 0, 999, 100 + n, 0, 999};
      pipeline.WriteFrame(frame, 3);
      const float sound[4] = {static_cast<float>(n), 0.0f, 0.0f, 0.0f};
      pipeline.WriteAudio(sound, 2);
    }
    pipeline.Finish();
  }
  ASSERT_EQ(recorder.log.size(), 41u);
  for (int n = 0; n < 20; ++n) {
    EXPECT_EQ(recorder.log[2 * n], Entry("f%ld/%ld", n, 100 + n));
    EXPECT_EQ(recorder.log[2 * n + 1], Entry("a%ldx%ld", n, 2));
  }
  EXPECT_EQ(recorder.log.back(), "end");
}

TEST(PipelinedWriter, AFailureOnTheWriterThreadComesBackWithItsKind) {
  Recorder recorder(5);
  // Two rows of one pixel: the recorder reads both.
  PipelinedWriter pipeline(recorder, nullptr, 0, 1, 2);
  bool thrown = false;
  try {
    for (std::uint32_t n = 0; n < 1000; ++n) {
      const std::uint32_t frame[2] = {n, 100 + n};
      pipeline.WriteFrame(frame, 1);
    }
    pipeline.Finish();
  } catch (const UserError& e) {
    thrown = true;
    EXPECT_STREQ(e.what(), "disk full");
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(recorder.log.size(), 5u);
}

TEST(PipelinedWriter, StopsCleanlyWhenAbandoned) {
  Recorder recorder;
  {
    PipelinedWriter pipeline(recorder, nullptr, 0, 1, 1);
    for (std::uint32_t n = 0; n < 5; ++n) pipeline.WriteFrame(&n, 1);
  }  // no Finish: an interrupted render
  EXPECT_LE(recorder.log.size(), 5u);
  for (const std::string& entry : recorder.log) EXPECT_NE(entry, "end");
}

}  // namespace
}  // namespace tressil::host
