// `tressil play` end to end: the deterministic mode on a real X server, read
// from the screen; songs on SDL's dummy sound device, which plays in real time
// with no sound server; and the errors a user can make.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "child_process.h"
#include "media_files.h"
#include "support/frame_hash.h"
#include "support/x_server.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Environment;
using testing::kUnset;
using testing::MakeTone;
using testing::Probe;
using testing::ReadBytes;
using testing::RunProgram;
using testing::Scratch;
using testing::XServer;

const std::string kSpectra = std::string(TRESSIL_FIXTURES) + "/music.spectra";

// One X server serves all tests of the suite, so each test must end its own windows. Desktop reads
// the server's display and works only between the suite's set-up and tear-down.
class PlayCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new XServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static Environment Desktop() {
    return {{"DISPLAY", server_->Display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}};
  }
  static XServer* server_;
};

XServer* PlayCli::server_ = nullptr;

// Compares two ways to the same picture: `play` holds its last frame in a window, which is
// captured from the screen, and `render` writes the same frames to a file with the same spectra,
// seed, size and between mode. The last frame written must hash like the captured one.
TEST_F(PlayCli, TheHeldFrameOnScreenIsTheFrameRenderWrites) {
  const struct {
    int width;
    int height;
    int frames;
    const char* seed;
    const char* between;
  } cases[] = {
      {80, 60, 12, "77", "clear"},
      {33, 17, 5, "4294967295", "keep"},
      {120, 90, 20, "9", "fade"},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string frames = std::to_string(c.frames);
    Child play(TRESSIL_BINARY,
               {"play", "--spectra", kSpectra, "--seed", c.seed, "--frames", frames, "--hold", "--size", size,
                "--between", c.between},
               Desktop(), scratch.Path());
    // The capture must wait for this line: before it, an earlier frame may be on the screen. With
    // --hold the last frame then stays up, so the time the capture takes does not matter.
    ASSERT_TRUE(play.WaitForError("frame " + frames + " shown", std::chrono::seconds(30))) << play.ErrSoFar();

    const auto found =
        RunProgram("xdotool", {"search", "--sync", "--pid", std::to_string(play.Pid()), "--name", "^Tressil"},
                   {{"DISPLAY", server_->Display()}});
    ASSERT_EQ(found.exitCode, 0) << found.err;
    // The search prints one window id to a line; the first is taken.
    const std::string window = found.out.substr(0, found.out.find('\n'));
    const fs::path shot = scratch.Path() / "shot.bgra";
    // The bgra format is bare pixels, four bytes each and no header, so the file can be compared
    // by size and copied straight into an array.
    const auto imported = RunProgram("import", {"-window", window, "-depth", "8", "bgra:" + shot.string()},
                                     {{"DISPLAY", server_->Display()}});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;

    const auto render =
        RunProgram(TRESSIL_BINARY,
                   {"render", "--spectra", kSpectra, "--seed", c.seed, "--frames", frames, "--size", size,
                    "--between", c.between, "--format", "raw", "-o", "frames.raw", "-q"},
                   {}, scratch.Path());
    ASSERT_EQ(render.exitCode, 0) << render.err;
    const auto written = ReadBytes(scratch.Path() / "frames.raw");
    // At 80x60 a frame is 80 * 60 * 4 = 19200 bytes, and the 12 frames of that case make a file of
    // 230400.
    const std::size_t frameBytes = static_cast<std::size_t>(c.width) * c.height * 4;
    ASSERT_EQ(written.size(), frameBytes * c.frames);
    const auto screen = ReadBytes(shot);
    ASSERT_EQ(screen.size(), frameBytes) << size;
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(c.width) * c.height);
    std::vector<std::uint32_t> seen(expected.size());
    // The frames lie one after another, so the last starts after c.frames - 1 others: for 12
    // frames of 19200 bytes, at byte 211200.
    std::memcpy(expected.data(), written.data() + (c.frames - 1) * frameBytes, frameBytes);
    std::memcpy(seen.data(), screen.data(), frameBytes);
    for (auto* pixels : {&expected, &seen}) {
      // On a little-endian machine the fourth byte of a pixel is the top one of the word, and the
      // mask clears it on both sides before hashing.
      for (auto& p : *pixels) p &= 0x00FFFFFFu;  // the screen has no alpha
    }
    EXPECT_EQ(tressil::testing::HashFrame(seen.data(), c.width, c.height, c.width),
              tressil::testing::HashFrame(expected.data(), c.width, c.height, c.width))
        << size << " " << c.between;

    // Held until closed: a signal closes it like the window's close button.
    play.Signal(SIGTERM);
    // Status 0 shows that the program handled SIGTERM and left by itself; had the signal killed
    // it, exitCode would be -1.
    const auto finished = play.Wait(std::chrono::seconds(20));
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
  }
}

// The two songs differ in format, WAV and FLAC, and both must be announced on standard error in
// the one run.
TEST_F(PlayCli, SongsPlayToTheirEndOnTheDummyDevice) {
  Scratch scratch;
  MakeTone(scratch.Path(), "a.wav", 0.6);
  MakeTone(scratch.Path(), "b.flac", 0.4);
  const auto run = RunProgram(TRESSIL_BINARY, {"play", "a.wav", "b.flac", "--size", "64x48", "--seed", "1"},
                              Desktop(), scratch.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("playing a.wav"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("playing b.flac"), std::string::npos) << run.err;
}

// Three recordings: a song gives a video and an audio stream, spectra give video alone, and a
// .webm name gives VP9 where .mp4 gave H.264.
TEST_F(PlayCli, RecordsWhatIsShownWithTheSoundHeard) {
  Scratch scratch;
  MakeTone(scratch.Path(), "tone.wav", 1.0);
  const auto played =
      RunProgram(TRESSIL_BINARY, {"play", "tone.wav", "--size", "64x48", "--record", "live.mp4"}, Desktop(),
                 scratch.Path());
  ASSERT_EQ(played.exitCode, 0) << played.err;
  EXPECT_EQ(Probe(scratch.Path() / "live.mp4", "v", "codec_name"), "h264");
  EXPECT_EQ(Probe(scratch.Path() / "live.mp4", "a", "codec_name"), "aac");
  EXPECT_EQ(Probe(scratch.Path() / "live.mp4", "v", "width,height"), "64,48");

  const auto shown = RunProgram(
      TRESSIL_BINARY,
      {"play", "--spectra", kSpectra, "--frames", "15", "--size", "64x48", "--record", "spectra.mp4"},
      Desktop(), scratch.Path());
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // The frames are counted by decoding the file, so all 15 must really be in it.
  EXPECT_EQ(Probe(scratch.Path() / "spectra.mp4", "v", "nb_read_frames"), "15");
  // Probe gives an empty string when the file has no such stream: there is no song here, so no
  // audio is expected.
  EXPECT_EQ(Probe(scratch.Path() / "spectra.mp4", "a", "codec_name"), "");

  // The container and encoders as `render` takes them.
  const auto webm = RunProgram(TRESSIL_BINARY,
                               {"play", "--spectra", kSpectra, "--frames", "4", "--size", "32x32", "--record",
                                "clip.webm", "--crf", "40", "-q"},
                               Desktop(), scratch.Path());
  ASSERT_EQ(webm.exitCode, 0) << webm.err;
  EXPECT_EQ(Probe(scratch.Path() / "clip.webm", "v", "codec_name"), "vp9");
}

// Each case must end with status 2 and a single line on standard error that holds the text in
// `says`. The cases share one folder, so the checks at the end see what any of them left or
// changed.
TEST_F(PlayCli, WhatCannotBePlayedIsOneLineAndStatusTwo) {
  Scratch scratch;
  std::ofstream(scratch.Path() / "notes.wav") << "not a sound";
  MakeTone(scratch.Path(), "tone.wav", 0.3);
  std::ofstream(scratch.Path() / "kept.mp4") << "an earlier recording";
  MakeTone(scratch.Path(), "song.mp4", 0.3);
  // Taken before the cases run, to be compared once they have tried to record over the song.
  const std::size_t songBytes = ReadBytes(scratch.Path() / "song.mp4").size();
  Environment noDisplay = Desktop();
  // Leaving the name out of the map would not do: the child would inherit the variable from the
  // test's own environment. kUnset removes it there too.
  noDisplay["DISPLAY"] = kUnset;
  noDisplay["SDL_VIDEODRIVER"] = kUnset;
  noDisplay["WAYLAND_DISPLAY"] = kUnset;
  // A desktop session's runtime folder, which the Wayland client looks for.
  noDisplay["XDG_RUNTIME_DIR"] = scratch.Path().string();
  Environment noSound = Desktop();
  noSound["SDL_AUDIODRIVER"] = "none-here";
  // Two cases record onto a file that exists: kept.mp4 is refused without -y, and song.mp4 is
  // refused even with it, being the song that is played.
  const struct {
    const char* name;
    std::vector<std::string> args;
    Environment environment;
    const char* says;
  } cases[] = {
      {"no display", {"play", "--spectra", kSpectra}, noDisplay, "no display"},
      // Nothing in the playlist can be played.
      {"not audio", {"play", "notes.wav", "-q"}, Desktop(), "notes.wav"},
      {"not audio, recorded", {"play", "notes.wav", "-q", "--record", "x.mp4"}, Desktop(), "notes.wav"},
      {"no sound device", {"play", "tone.wav"}, noSound, "--no-sound"},
      {"no such display", {"play", "--spectra", kSpectra, "--display", "3"}, Desktop(), "no display 3"},
      {"record at an odd size",
       {"play", "--spectra", kSpectra, "--size", "65x48", "--record", "x.mp4"},
       Desktop(),
       "even"},
      {"record to no video name", {"play", "--spectra", kSpectra, "--record", "x.txt"}, Desktop(), "x.txt"},
      {"record over the song", {"play", "song.mp4", "--record", "song.mp4", "-y"}, Desktop(), "song.mp4"},
      {"record over a file", {"play", "--spectra", kSpectra, "--record", "kept.mp4"}, Desktop(), "kept.mp4"},
  };
  for (const auto& c : cases) {
    const auto run = RunProgram(TRESSIL_BINARY, c.args, c.environment, scratch.Path());
    EXPECT_EQ(run.exitCode, 2) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    // Counting newlines catches a second message as well as a missing line end.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
  }
  // Without a sound device, --no-sound watches on the system clock.
  const auto silent = RunProgram(TRESSIL_BINARY, {"play", "tone.wav", "--no-sound", "--size", "32x32", "-q"},
                                 noSound, scratch.Path());
  // The same environment made the "no sound device" case fail, so the switch alone makes the
  // difference.
  EXPECT_EQ(silent.exitCode, 0) << silent.err;
  // Nothing was written over, and nothing half-written was left.
  EXPECT_FALSE(fs::exists(scratch.Path() / "x.mp4"));
  // Only the length is compared, here 20 bytes.
  EXPECT_EQ(ReadBytes(scratch.Path() / "kept.mp4").size(), std::string("an earlier recording").size());
  EXPECT_EQ(ReadBytes(scratch.Path() / "song.mp4").size(), songBytes);
  // The four are notes.wav, tone.wav, kept.mp4 and song.mp4; a temporary file left by a refused
  // recording would make it five.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 4);
}

}  // namespace
}  // namespace tressil::host
