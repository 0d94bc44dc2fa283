// A song's file is the one file its render reads: lists of other files are
// refused before they open anything, and a file that changes under the render
// stops it rather than giving silence.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Complaints;
using testing::RunTressil;
using testing::ScratchFolder;

// Runs the program in scratch folders on songs synthesized by ffmpeg, then checks its exit code,
// its complaint and the files left behind. One test feeds it playlists that point elsewhere. The
// other two start a render in the background, poll until it has visibly begun, truncate the song
// and then wait for the exit. That order matters: a song cut before the program opens it would
// simply be a shorter song.
void Tone(const fs::path& file, double seconds) {
  const auto made = testing::Run(
      FFMPEG_BINARY,
      {"-v", "error", "-y", "-f", "lavfi", "-i",
       "aevalsrc=0.5*sin(2*PI*330*t):s=44100:d=" + std::to_string(seconds), "-ac", "2", file.string()},
      fs::current_path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

TEST(CliSongInputs, FilesThatNameOtherFilesAreRefusedBeforeTheyOpenThem) {
  ScratchFolder scratch;
  Tone(scratch.Path() / "other.wav", 0.5);
  // Opening a pipe for reading blocks while nobody writes to it, so a render that followed a list
  // to this one would hang and show up as a timeout below. The other target is a playable song, so
  // a list naming it can't fail for want of audio.
  ASSERT_EQ(mkfifo((scratch.Path() / "pipe.wav").c_str(), 0644), 0);
  const std::string other = (scratch.Path() / "other.wav").string();
  const std::string pipe = (scratch.Path() / "pipe.wav").string();
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + other + "\n#EXT-X-ENDLIST\n"},
      {"fifo.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + pipe + "\n#EXT-X-ENDLIST\n"},
      {"list.ffconcat", "ffconcat version 1.0\nfile '" + other + "'\n"},
      {"fifo.ffconcat", "ffconcat version 1.0\nfile '" + pipe + "'\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(scratch.Path() / c.name) << c.text;
    const auto run = RunTressil({"render", c.name, "--size", "16x16", "-q", "-o", "out.mp4"}, scratch.Path());
    EXPECT_FALSE(run.timedOut) << c.name;
    EXPECT_EQ(run.exitCode, 2) << c.name << ": " << run.err;
    const auto complaints = Complaints(run.err);
    ASSERT_EQ(complaints.size(), 1u) << c.name << ": " << run.err;
    EXPECT_NE(complaints[0].find("'" + std::string(c.name) + "' is "), std::string::npos) << complaints[0];
    EXPECT_NE(complaints[0].find("can name other files"), std::string::npos) << complaints[0];
    EXPECT_FALSE(fs::exists(scratch.Path() / "out.mp4")) << c.name;
  }
}

TEST(CliSongInputs, ASongCutShortDuringItsRenderStopsIt) {
  ScratchFolder scratch;
  Tone(scratch.Path() / "long.wav", 60.0);
  testing::Running render({"render", "long.wav", "--size", "640x360", "-o", "out.mp4"}, scratch.Path());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The folder starts with the song alone, so a second entry means the render has begun its
  // output. The deadline keeps a render that never gets there from hanging the test.
  while (scratch.Entries().size() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(scratch.Entries().size(), 2u) << "the render never started";
  fs::resize_file(scratch.Path() / "long.wav", 1'000'000);  // about 5.7 s of the 60
  const auto run = render.Wait();
  EXPECT_EQ(run.exitCode, 2) << run.err;
  // Stereo 16-bit sound at 44100 Hz takes 176,400 bytes a second, so 1,000,000 bytes less the
  // header end near 5.67 s. The match stops after "5.6", leaving further digits free.
  EXPECT_NE(run.err.find("'long.wav' changed while it was rendered: it now ends at 5.6"), std::string::npos)
      << run.err;
  EXPECT_EQ(scratch.Entries(), std::set<std::string>{"long.wav"}) << "no output is kept";
}

// Whether process `pid` has `file` open.
bool HasOpen(pid_t pid, const fs::path& file) {
  std::error_code error;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (fs::read_symlink(e.path(), error) == file) return true;
  }
  return false;
}

TEST(CliSongInputs, ASongCutShortWhileItIsFirstReadIsRefused) {
  ScratchFolder scratch;
  Tone(scratch.Path() / "long.wav", 300.0);
  const fs::path song = fs::canonical(scratch.Path() / "long.wav");
  testing::Running render({"render", "long.wav", "--size", "16x16", "-o", "out.mp4"}, scratch.Path());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls without sleeping, so the cut follows closely once the song is seen open.
  while (!HasOpen(render.Pid(), song) && std::chrono::steady_clock::now() < end) {
  }
  fs::resize_file(song, 1'000'000);
  const auto run = render.Wait();
  // Cut during the first pass, the second finds it changed; cut later, the
  // render finds it short. Never a video with silence at its end.
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("'long.wav' changed while it was"), std::string::npos) << run.err;
  EXPECT_EQ(scratch.Entries(), std::set<std::string>{"long.wav"}) << "no output is kept";
}

}  // namespace
}  // namespace tressil::host
