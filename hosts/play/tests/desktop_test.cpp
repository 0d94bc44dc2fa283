// `tressil play` as a desktop program: under a real window manager (Debian's
// openbox on Xvfb, both started by the tests), with SDL's dummy sound device,
// which plays in real time. Playlists go on through a song that cannot be
// decoded and through a minimised window; a window destroyed from outside ends
// the session cleanly; titles show any name; the pace holds from the first frame.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "media_files.h"
#include "support/x_server.h"
#include "window_manager.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Environment;
using testing::kUnset;
using testing::MakeTone;
using testing::Probe;
using testing::RunProgram;
using testing::Scratch;
using testing::WindowManager;
using testing::XServer;

const std::string kSpectra = std::string(TRESSIL_FIXTURES) + "/music.spectra";

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new XServer();
    manager_ = new WindowManager(server_->Display());
  }
  static void TearDownTestSuite() {
    delete manager_;
    manager_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  static Environment Env() {
    return {{"DISPLAY", server_->Display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}};
  }
  // The viewer's window, once it is mapped.
  static std::string WindowOf(const Child& child) {
    for (int i = 0; i < 200; ++i) {
      const auto found =
          RunProgram("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(child.Pid())}, Env());
      if (found.exitCode == 0 && !found.out.empty()) return found.out.substr(0, found.out.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  // The window's properties as xprop prints them, in UTF-8.
  static std::string Properties(const std::string& window, const std::vector<std::string>& names) {
    std::vector<std::string> args = {"-id", window};
    args.insert(args.end(), names.begin(), names.end());
    Environment environment = Env();
    environment["LC_ALL"] = "C.UTF-8";
    return RunProgram("xprop", args, environment).out;
  }
  static XServer* server_;
  static WindowManager* manager_;
};

XServer* Desktop::server_ = nullptr;
WindowManager* Desktop::manager_ = nullptr;

double Duration(const fs::path& file) {
  const auto run = RunProgram(
      FFPROBE_BINARY, {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  return run.exitCode == 0 ? std::atof(run.out.c_str()) : -1.0;
}

TEST_F(Desktop, APlaylistGoesOnPastASongThatCannotBeDecodedAndKeepsItsRecording) {
  Scratch scratch;
  MakeTone(scratch.Path(), "first.wav", 0.6);
  std::ofstream(scratch.Path() / "broken.ogg") << "no sound in here";
  MakeTone(scratch.Path(), "third.wav", 0.6);
  const auto run =
      RunProgram(TRESSIL_BINARY,
                 {"play", "first.wav", "broken.ogg", "third.wav", "--size", "64x64", "--record", "all.mkv"},
                 Env(), scratch.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // One line names the song and says why, and the next one plays.
  std::size_t lines = 0;
  for (std::size_t at = run.err.find("broken.ogg"); at != std::string::npos;
       at = run.err.find("broken.ogg", at + 1)) {
    ++lines;
    const std::size_t end = run.err.find('\n', at);
    EXPECT_EQ(run.err.substr(end - 9, 9), "; skipped") << run.err;
    at = end;
  }
  EXPECT_EQ(lines, 1u) << run.err;
  EXPECT_NE(run.err.find("playing third.wav"), std::string::npos) << run.err;
  // The recording holds both songs that played.
  EXPECT_NEAR(Duration(scratch.Path() / "all.mkv"), 1.2, 0.3);
  EXPECT_EQ(Probe(scratch.Path() / "all.mkv", "a", "codec_name"), "aac") << run.err;
}

TEST_F(Desktop, AMinimisedWindowGoesOnToTheNextSong) {
  Scratch scratch;
  MakeTone(scratch.Path(), "first.wav", 1.5);
  MakeTone(scratch.Path(), "second.wav", 1.0);
  Child play(TRESSIL_BINARY, {"play", "first.wav", "second.wav", "--size", "64x64"}, Env(), scratch.Path());
  ASSERT_TRUE(play.WaitForError("playing first.wav", std::chrono::seconds(20))) << play.ErrSoFar();
  const std::string window = WindowOf(play);
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(RunProgram("xdotool", {"windowminimize", window}, Env()).exitCode, 0);
  const auto hidden = [&] {
    return Properties(window, {"_NET_WM_STATE"}).find("_NET_WM_STATE_HIDDEN") != std::string::npos;
  };
  for (int i = 0; i < 100 && !hidden(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(hidden());
  ASSERT_TRUE(play.WaitForError("playing second.wav", std::chrono::seconds(10))) << play.ErrSoFar();
  EXPECT_TRUE(hidden());
  const auto finished = play.Wait(std::chrono::seconds(10));
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
}

// Closed by the window manager (its Alt+F4, which asks the window to close) or
// destroyed from outside (which X reports only in errors), the session ends
// cleanly and the recording is kept.
TEST_F(Desktop, AWindowClosedOrDestroyedFromOutsideEndsCleanlyAndKeepsTheRecording) {
  const struct {
    const char* how;
    std::vector<std::string> command;  // xdotool's, the window's id appended where it takes one
    bool takesWindow;
  } closes[] = {
      {"destroyed from outside", {"windowclose"}, true},
      {"closed by the window manager", {"key", "alt+F4"}, false},
  };
  for (const auto& close : closes) {
    Scratch scratch;
    Child play(
        TRESSIL_BINARY,
        {"play", "--spectra", kSpectra, "--frames", "100000", "--size", "64x48", "--record", "kept.mkv"},
        Env(), scratch.Path());
    ASSERT_TRUE(play.WaitForError("frame 1 shown", std::chrono::seconds(20))) << play.ErrSoFar();
    const std::string window = WindowOf(play);
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!close.takesWindow) {
      // The window manager closes the window that has the focus.
      ASSERT_EQ(RunProgram("xdotool", {"windowactivate", "--sync", window}, Env()).exitCode, 0);
    }
    std::vector<std::string> args = close.command;
    if (close.takesWindow) args.push_back(window);
    ASSERT_EQ(RunProgram("xdotool", args, Env()).exitCode, 0) << close.how;
    const auto finished = play.Wait(std::chrono::seconds(20));
    EXPECT_EQ(finished.exitCode, 0) << close.how << ": " << finished.err;
    EXPECT_NE(finished.err.find("recorded kept.mkv"), std::string::npos) << close.how << ": " << finished.err;
    EXPECT_GT(std::atoi(Probe(scratch.Path() / "kept.mkv", "v", "nb_read_frames").c_str()), 5) << close.how;
    // Nothing but the recording: no temporary left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1)
        << close.how;
  }
}

TEST_F(Desktop, TitlesShowNamesInAnyLanguage) {
  Scratch scratch;
  const std::string names[] = {"x\u2013y.wav", "a\u2014b.wav", "\u6B4C\u3046.wav"};
  // The environment's locale, and none at all.
  const Environment locales[] = {{{"LANG", "C.UTF-8"}, {"LC_ALL", kUnset}},
                                 {{"LANG", kUnset}, {"LC_ALL", "C"}}};
  for (const std::string& name : names) {
    MakeTone(scratch.Path(), name, 3.0);
    for (const Environment& locale : locales) {
      Environment environment = Env();
      environment.insert(locale.begin(), locale.end());
      Child play(TRESSIL_BINARY, {"play", name, "--size", "64x64", "--seed", "1"}, environment,
                 scratch.Path());
      ASSERT_TRUE(play.WaitForError("playing " + name, std::chrono::seconds(20))) << play.ErrSoFar();
      const std::string window = WindowOf(play);
      ASSERT_FALSE(window.empty());
      std::string said;
      for (int i = 0; i < 100; ++i) {
        said = Properties(window, {"_NET_WM_NAME", "WM_NAME"});
        if (std::count(said.begin(), said.end(), '\n') == 2 &&
            said.find("Tressil - " + name) != said.rfind(name))
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // Both the modern name and the legacy one.
      const std::size_t first = said.find("Tressil - " + name + " - ");
      EXPECT_NE(first, std::string::npos) << name << "\n" << said;
      EXPECT_NE(said.find("Tressil - " + name + " - ", first + 1), std::string::npos) << name << "\n" << said;
      play.Signal(SIGTERM);
      play.Wait(std::chrono::seconds(10));
    }
  }
}

TEST_F(Desktop, AWindowLargerThanTheScreenOpensWithinIt) {
  Child play(TRESSIL_BINARY, {"play", "--spectra", kSpectra, "--frames", "100000", "--size", "2560x1440"},
             Env());
  ASSERT_TRUE(play.WaitForError("frame 1 shown", std::chrono::seconds(20))) << play.ErrSoFar();
  const std::string window = WindowOf(play);
  ASSERT_FALSE(window.empty());
  const auto info = RunProgram("xwininfo", {"-id", window}, Env());
  const auto field = [&](const std::string& name) {
    const std::size_t at = info.out.find(name);
    return at == std::string::npos ? -100000 : std::atoi(info.out.c_str() + at + name.size());
  };
  const int x = field("Absolute upper-left X:");
  const int y = field("Absolute upper-left Y:");
  const int width = field("Width:");
  const int height = field("Height:");
  EXPECT_GE(x, 0) << info.out;
  EXPECT_GE(y, 0) << info.out;
  EXPECT_LE(x + width, XServer::kScreenWidth) << info.out;
  EXPECT_LE(y + height, XServer::kScreenHeight) << info.out;
  // In the asked-for proportions.
  EXPECT_NEAR(static_cast<double>(width) / height, 16.0 / 9.0, 0.02) << info.out;
  play.Signal(SIGTERM);
  EXPECT_EQ(play.Wait(std::chrono::seconds(10)).exitCode, 0);
}

// Held (or paused), a resized window shows the last frame again at once,
// centred at its own size and not stretched: black around it.
TEST_F(Desktop, AHeldFrameStaysCentredWhenTheWindowGrows) {
  Child play(TRESSIL_BINARY,
             {"play", "--spectra", kSpectra, "--frames", "40", "--hold", "--size", "64x48", "--seed", "7"},
             Env());
  ASSERT_TRUE(play.WaitForError("frame 40 shown", std::chrono::seconds(20))) << play.ErrSoFar();
  const std::string window = WindowOf(play);
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(RunProgram("xdotool", {"windowsize", window, "200", "120"}, Env()).exitCode, 0);
  // Rows of the window's pixels, grey, as ImageMagick reads them from the screen.
  const auto shot = [&] {
    return RunProgram("import", {"-window", window, "-depth", "8", "gray:-"}, Env()).out;
  };
  std::string pixels;
  for (int i = 0; i < 100 && pixels.size() != 200u * 120u; ++i) {
    pixels = shot();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(pixels.size(), 200u * 120u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pixels = shot();
  const auto lit = [&](int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) count += pixels[static_cast<std::size_t>(y) * 200 + x] != 0 ? 1 : 0;
    }
    return count;
  };
  // The frame lies at (68, 36) to (132, 84); frame 40 of seed 7 lights 187 of
  // its pixels (the seed is fixed: how much a frame lights depends on it).
  EXPECT_GT(lit(68, 36, 132, 84), 64 * 48 / 20);
  EXPECT_EQ(lit(0, 0, 200, 36) + lit(0, 84, 200, 120) + lit(0, 36, 68, 84) + lit(132, 36, 200, 84), 0);
  play.Signal(SIGTERM);
  EXPECT_EQ(play.Wait(std::chrono::seconds(10)).exitCode, 0);
}

TEST_F(Desktop, HoldsTheFrameRateFromTheFirstFrame) {
  // The deterministic mode says when its first and its last frame have each
  // been up for their whole period: 180 periods apart.
  Child play(TRESSIL_BINARY,
             {"play", "--spectra", kSpectra, "--frames", "181", "--fps", "60", "--size", "64x48"}, Env());
  ASSERT_TRUE(play.WaitForError("frame 1 shown", std::chrono::seconds(20))) << play.ErrSoFar();
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(play.WaitForError("frame 181 shown", std::chrono::seconds(20))) << play.ErrSoFar();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  EXPECT_NEAR(seconds, 3.0, 0.03);
  EXPECT_EQ(play.Wait(std::chrono::seconds(10)).exitCode, 0);
}

}  // namespace
}  // namespace tressil::host
