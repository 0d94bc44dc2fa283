// A song as the live viewer streams it: the same records as `tressil render`'s
// analysis of the same file, at any rate and channel count, and memory that
// does not grow with the song's length.

#include "hosts/play/song_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "child_process.h"
#include "hosts/common/audio_source.h"
#include "hosts/common/frame_rate.h"
#include "hosts/common/source_spectra.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::Scratch;

// Waits (a few seconds at most) until `done` holds.
template <class Done>
bool WaitFor(Done done) {
  // The deadline is looked at only after `done` has failed, so a condition that already holds
  // passes without sleeping.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Writes `source`, a lavfi expression, to `name` in `folder`. The `format` options come after the
// input, so ffmpeg applies them to the output: its rate, channel count or layout. A failed run is
// recorded but does not stop the test, and the path is returned either way.
fs::path MakeSong(const fs::path& folder, const std::string& name, const std::string& source,
                  const std::vector<std::string>& format) {
  std::vector<std::string> args = {"-v", "error", "-f", "lavfi", "-i", source};
  args.insert(args.end(), format.begin(), format.end());
  args.push_back("-y");
  args.push_back((folder / name).string());
  const auto made = RunProgram(FFMPEG_BINARY, args);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return folder / name;
}

// Compares two independent decodings of each file, frame by frame: one read by `SourceSpectra`,
// the other by the stream on its own.
TEST(SongStream, GivesTheRecordsRenderAnalyses) {
  Scratch scratch;
  // Each channel its own tone, so that a channel taken in the wrong place (or
  // folded into another) changes the spectra; the third, loudest, is the one a
  // fold of even channels would add to the left.
  const std::string six =
      "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*1250*t)|0.9*sin(2*PI*3100*t)|0.3*sin(2*PI*90*t)|"
      "0.4*sin(2*PI*700*t)|0.4*sin(2*PI*5000*t):s=48000:d=2";
  // The left tone rises at 330 * (1 + 2t) Hz, from 330 Hz to 1650 Hz over the two seconds, so a
  // window taken at the wrong time changes the spectra too.
  const std::string two = "aevalsrc=0.6*sin(2*PI*330*t*(1+t))|0.5*sin(2*PI*2000*t):s=96000:d=2";
  const struct {
    const char* name;
    fs::path file;
  } cases[] = {
      {"48 kHz, 5.1", MakeSong(scratch.Path(), "six.wav", six, {"-channel_layout", "5.1"})},
      {"48 kHz, stereo", MakeSong(scratch.Path(), "two48.flac", two, {"-ar", "48000"})},
      {"96 kHz, stereo", MakeSong(scratch.Path(), "two96.wav", two, {})},
      {"22.05 kHz, mono", MakeSong(scratch.Path(), "mono.ogg", two, {"-ar", "22050", "-ac", "1"})},
      {"44.1 kHz, stereo", MakeSong(scratch.Path(), "two44.wav", two, {"-ar", "44100"})},
  };
  const FrameRate fps(30);
  for (const auto& c : cases) {
    std::string damage;
    const auto source = OpenAudioFile(c.file.string(), damage);
    SourceSpectra render(*source, fps, source->Length(), nullptr);
    SongStream stream(c.file.string());
    // Waits for the end of loading rather than for Ready, so that a failed load is reported at
    // once with its error instead of running into the deadline.
    ASSERT_TRUE(WaitFor([&] { return stream.Status() != SongStream::State::Loading; })) << c.name;
    ASSERT_EQ(stream.Status(), SongStream::State::Ready) << c.name << ": " << stream.Error();
    RecordSpectra play;
    std::vector<float> left(kWindowSize);
    std::vector<float> right(kWindowSize);
    int differ = 0;
    // At 30 fps a two-second song ends at frame 60, so the last two windows are centred at or past
    // the end.
    for (std::int64_t frame = 0; frame < 62; ++frame) {
      AudioRecord expected{};
      render.Next(frame, expected);
      // The window is centred on the frame's sample. For frame 0 it starts at -kWindowSize / 2, so
      // half of it lies before the song.
      const std::int64_t start = fps.SampleOf(frame, kAnalysisRate) - kWindowSize / 2;
      stream.Follow(start);
      ASSERT_TRUE(WaitFor([&] { return stream.Analysed(start, kWindowSize, left.data(), right.data()); }))
          << c.name << " frame " << frame;
      AudioRecord shown{};
      play.Analyze(left.data(), right.data(), shown);
      // Counted rather than expected here, so a mismatch gives one failure per song and not up to
      // 62.
      if (shown != expected) ++differ;
    }
    EXPECT_EQ(differ, 0) << c.name;
  }
}

TEST(SongStream, HoldsAMinuteOfALongSongAndSeeksBackToItsStart) {
  Scratch scratch;
  const fs::path song =
      MakeSong(scratch.Path(), "long.wav", "sine=frequency=300:sample_rate=8000:duration=200", {"-ac", "1"});
  SongStream stream(song.string());
  ASSERT_TRUE(WaitFor([&] { return stream.Status() == SongStream::State::Ready; })) << stream.Error();
  // The length is counted at the analysis rate, not in the file's own 8000 samples a second.
  EXPECT_EQ(stream.Frames(), 200 * std::int64_t{kAnalysisRate});
  // Two floats for each frame, though the file is mono.
  std::vector<float> first(2 * 1000);
  ASSERT_TRUE(WaitFor([&] { return stream.Heard(0, 1000, first.data()) == 1000; }));
  const std::int64_t late = 150 * std::int64_t{kAnalysisRate};
  std::vector<float> left(kWindowSize);
  std::vector<float> right(kWindowSize);
  stream.Follow(late);
  ASSERT_TRUE(WaitFor([&] { return stream.Analysed(late, kWindowSize, left.data(), right.data()); }));
  // Had everything decoded been kept, 150 seconds or more would be held here. The lower bound
  // checks that far more than the analysed window stays in memory.
  EXPECT_LE(stream.HeldFrames(), 70 * std::int64_t{kAnalysisRate});
  EXPECT_GT(stream.HeldFrames(), 30 * std::int64_t{kAnalysisRate});
  // Back before what is held: decoded again from the start.
  std::vector<float> heard(2 * 1000);
  // Shows that the start really was dropped; otherwise the comparison below could pass on samples
  // still held.
  EXPECT_EQ(stream.Heard(0, 1000, heard.data()), 0);
  stream.Follow(0);
  ASSERT_TRUE(WaitFor([&] { return stream.Heard(0, 1000, heard.data()) == 1000; }));
  // Exact equality: decoding again must give the very same samples.
  EXPECT_EQ(heard, first);
}

TEST(SongStream, SaysWhyASongCannotBePlayed) {
  Scratch scratch;
  const fs::path text = scratch.Path() / "notes.ogg";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // song is opened.
  std::ofstream(text) << "0 channels of nothing";
  SongStream stream(text.string());
  ASSERT_TRUE(WaitFor([&] { return stream.Status() != SongStream::State::Loading; }));
  EXPECT_EQ(stream.Status(), SongStream::State::Failed);
  EXPECT_NE(stream.Error().find("notes.ogg"), std::string::npos) << stream.Error();
  EXPECT_EQ(stream.Name(), "notes.ogg");
}

}  // namespace
}  // namespace tressil::host
