// The viewer in a real X server: what it shows is what `tressil render` writes,
// and its keys, given as SDL events, do what they say.

#include "hosts/play/viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "hosts/common/errors.h"
#include "hosts/common/sanitizer.h"
#include "hosts/play/shown_frame_png.h"
#include "support/frame_hash.h"
#include "support/x_server.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RunProgram;
using testing::Scratch;
using testing::XServer;

const std::string kSpectra = std::string(TRESSIL_FIXTURES) + "/music.spectra";

class ViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new XServer();
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
  void TearDown() override {
    // SDL_Quit would unload the display's libraries, and the leak checker would
    // then blame what they keep on nobody; the next SDL_Init finds SDL running.
#ifndef TRESSIL_ADDRESS_SANITIZER
    SDL_Quit();
#endif
  }

  static XServer* server_;
};

XServer* ViewerTest::server_ = nullptr;

PlayOptions SpectraOptions(int width, int height, std::int64_t frames, std::uint32_t seed) {
  PlayOptions o;
  o.source = PlaySource::Spectra;
  o.spectraPath = kSpectra;
  o.frames = frames;
  o.width = width;
  o.height = height;
  o.seed = seed;
  o.fps = 60;
  o.quiet = true;
  return o;
}

// The last of `frames` frames `tressil render` writes as raw BGRA.
std::vector<std::uint32_t> RenderedFrame(const Scratch& scratch, int width, int height, std::int64_t frames,
                                         std::uint32_t seed, const char* between) {
  const fs::path raw = scratch.Path() / "frames.raw";
  const auto run = RunProgram(
      TRESSIL_BINARY, {"render", "--spectra", kSpectra, "--seed", std::to_string(seed), "--frames",
                       std::to_string(frames), "--size", std::to_string(width) + "x" + std::to_string(height),
                       "--between", between, "--format", "raw", "-o", raw.string(), "-q"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto bytes = ReadBytes(raw);
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
  EXPECT_EQ(bytes.size(), frameBytes * frames);
  std::vector<std::uint32_t> last(static_cast<std::size_t>(width) * height);
  if (bytes.size() == frameBytes * frames)
    std::memcpy(last.data(), bytes.data() + bytes.size() - frameBytes, frameBytes);
  return last;
}

// The colour of each pixel: a window has no alpha to show.
std::uint64_t ColourHash(std::vector<std::uint32_t> pixels, int width, int height) {
  for (auto& p : pixels) p &= 0x00FFFFFFu;
  return tressil::testing::HashFrame(pixels.data(), width, height, width);
}

void PushKey(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.state = SDL_PRESSED;
  SDL_PushEvent(&event);
}

// Something to wake a viewer that waits on events.
void PushWake() {
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  SDL_PushEvent(&event);
}

// Steps until `done` holds, for at most two seconds.
template <class Done>
bool StepUntil(Viewer& viewer, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    PushWake();
    viewer.Step();
  }
  return true;
}

// The module's scene lives as long as the process, as in a player: one viewer
// here; the command's tests show more sizes and modes, each in a process of its own.
TEST_F(ViewerTest, ReadsBackTheFrameRenderWritesForTheSameSeedAndSpectra) {
  Scratch scratch;
  PlayOptions o = SpectraOptions(95, 61, 9, 7);
  o.between = Between::Fade;
  std::ostringstream err;
  Viewer viewer(o, err);
  viewer.Run();
  EXPECT_EQ(viewer.FramesRendered(), 9);
  EXPECT_NE(err.str().find("frame 9 shown"), std::string::npos) << err.str();
  int width = 0;
  int height = 0;
  const auto shown = viewer.Window().ReadShown(width, height);
  ASSERT_EQ(width, 95);
  ASSERT_EQ(height, 61);
  EXPECT_EQ(ColourHash(shown, width, height),
            ColourHash(RenderedFrame(scratch, 95, 61, 9, 7, "fade"), width, height));
}

TEST_F(ViewerTest, KeysFullscreenPauseAndSave) {
  Scratch scratch;
  const fs::path here = fs::current_path();
  fs::current_path(scratch.Path());
  std::ostringstream err;
  Viewer viewer(SpectraOptions(64, 48, 1'000'000, 5), err);
  ASSERT_TRUE(StepUntil(viewer, [&] { return viewer.FramesRendered() >= 3; }));
  EXPECT_EQ(viewer.FrameSize(), std::make_pair(64, 48));

  // Fullscreen renders at the screen's size, and back at the window's.
  PushKey(SDLK_f);
  EXPECT_TRUE(StepUntil(viewer, [&] {
    return viewer.FrameSize() == std::make_pair(XServer::kScreenWidth, XServer::kScreenHeight);
  }));
  PushKey(SDLK_F11);
  EXPECT_TRUE(StepUntil(viewer, [&] { return viewer.FrameSize() == std::make_pair(64, 48); }));

  // Paused, nothing is drawn however long it waits.
  PushKey(SDLK_SPACE);
  ASSERT_TRUE(StepUntil(viewer, [&] { return viewer.Paused(); }));
  const std::int64_t pausedAt = viewer.FramesRendered();
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PushWake();
    viewer.Step();
  }
  EXPECT_EQ(viewer.FramesRendered(), pausedAt);
  PushKey(SDLK_SPACE);
  EXPECT_TRUE(StepUntil(viewer, [&] { return viewer.FramesRendered() > pausedAt + 2; }));

  // `s` saves exactly the frame being shown.
  PushKey(SDLK_SPACE);
  ASSERT_TRUE(StepUntil(viewer, [&] { return viewer.Paused(); }));
  PushKey(SDLK_s);
  ASSERT_TRUE(StepUntil(viewer, [&] { return err.str().find("saved ") != std::string::npos; })) << err.str();
  const std::string said = err.str().substr(err.str().find("saved ") + 6);
  const std::string name = said.substr(0, said.find('\n'));
  ASSERT_TRUE(fs::exists(scratch.Path() / name)) << name;
  const auto rgb = RunProgram("convert", {name, "-depth", "8", "bgra:-"}, {}, scratch.Path());
  ASSERT_EQ(rgb.exitCode, 0) << rgb.err;
  int width = 0;
  int height = 0;
  const auto shown = viewer.Window().ReadShown(width, height);
  ASSERT_EQ(rgb.out.size(), shown.size() * 4);
  std::vector<std::uint32_t> saved(shown.size());
  std::memcpy(saved.data(), rgb.out.data(), rgb.out.size());
  EXPECT_EQ(ColourHash(saved, width, height), ColourHash(shown, width, height));

  // A new seed, and quit.
  const std::uint32_t seed = viewer.Seed();
  PushKey(SDLK_r);
  EXPECT_TRUE(StepUntil(viewer, [&] { return viewer.Seed() != seed; }));
  PushKey(SDLK_q);
  EXPECT_TRUE(StepUntil(viewer, [&] { return viewer.Done(); }));
  fs::current_path(here);
}

// A frame that cannot be saved is said in one line, and the session goes on:
// here the current folder is gone; and a folder that cannot be searched ends
// the search for a free name (it would never find one).
TEST_F(ViewerTest, AFrameThatCannotBeSavedIsOneLineAndTheSessionGoesOn) {
  Scratch scratch;
  const fs::path here = fs::current_path();
  const fs::path gone = scratch.Path() / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);
  std::ostringstream err;
  Viewer viewer(SpectraOptions(32, 32, 1'000'000, 3), err);
  ASSERT_TRUE(StepUntil(viewer, [&] { return viewer.FramesRendered() >= 2; }));
  err.str("");
  PushKey(SDLK_s);
  ASSERT_TRUE(StepUntil(viewer, [&] { return err.str().find("goes on") != std::string::npos; })) << err.str();
  const std::string said = err.str();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(said.find("saved"), std::string::npos) << said;
  EXPECT_EQ(said.rfind("tressil: cannot save the frame as 'tressil-3-1.png': ", 0), 0) << said;
  const std::int64_t before = viewer.FramesRendered();
  EXPECT_TRUE(StepUntil(viewer, [&] { return viewer.FramesRendered() > before + 2; }));
  EXPECT_FALSE(viewer.Done());
  fs::current_path(here);

  // In a child that may not search its folder (as root, one that drops to nobody).
  const fs::path closed = scratch.Path() / "closed";
  fs::create_directory(closed);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    if (chdir(closed.c_str()) == 0 && chmod(".", 0) == 0 &&
        (geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0))) {
      int from = 1;
      try {
        FreeShotName(3, from);
      } catch (const UserError& e) {
        status = std::string(e.what()).find("Permission denied") != std::string::npos ? 0 : 2;
      }
    }
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  fs::permissions(closed, fs::perms::owner_all);
}

// Held, `r` shows the new scene at once on the last spectra; `b` says that it
// takes effect from the next frame, since none is drawn while held.
TEST_F(ViewerTest, ANewSeedShowsAtOnceWhileHeld) {
  PlayOptions o = SpectraOptions(48, 32, 6, 11);
  o.hold = true;
  o.quiet = false;
  std::ostringstream err;
  Viewer viewer(o, err);
  ASSERT_TRUE(StepUntil(viewer, [&] { return err.str().find("frame 6 shown") != std::string::npos; }));
  int width = 0;
  int height = 0;
  const std::uint64_t held = ColourHash(viewer.Window().ReadShown(width, height), width, height);
  const std::uint32_t seed = viewer.Seed();
  PushKey(SDLK_r);
  ASSERT_TRUE(StepUntil(viewer, [&] { return viewer.Seed() != seed; }));
  EXPECT_NE(ColourHash(viewer.Window().ReadShown(width, height), width, height), held);
  EXPECT_EQ(viewer.FramesRendered(), 6);
  PushKey(SDLK_b);
  EXPECT_TRUE(StepUntil(viewer, [&] {
    return err.str().find("(from the next frame drawn)") != std::string::npos;
  })) << err.str();
  EXPECT_FALSE(viewer.Done());
}

// An hour of song is opened on its own thread: the window says it is loading
// and answers keys meanwhile.
TEST_F(ViewerTest, QuitsWhileALongSongLoads) {
  Scratch scratch;
  const fs::path song = scratch.Path() / "an hour.ogg";
  const auto made = RunProgram(
      FFMPEG_BINARY, {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000:duration=3600",
                      "-c:a", "libvorbis", "-y", song.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  PlayOptions o;
  o.audioPaths = {song.string()};
  o.noSound = true;
  o.width = 32;
  o.height = 32;
  o.quiet = true;
  std::ostringstream err;
  Viewer viewer(o, err);
  viewer.Step();
  EXPECT_NE(std::string(SDL_GetWindowTitle(SDL_GetWindowFromID(viewer.Window().Id())))
                .find("loading an hour.ogg..."),
            std::string::npos);
  const auto pressed = std::chrono::steady_clock::now();
  PushKey(SDLK_q);
  EXPECT_TRUE(StepUntil(viewer, [&] { return viewer.Done(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(500));
}

// A song on SDL's dummy sound device, which plays in real time: the frames
// follow the sound, pause stops both, and a seek past the end ends the song.
TEST_F(ViewerTest, FramesFollowTheSongBeingPlayed) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  Scratch scratch;
  // 0.6 s at the centre of bin 12, then 0.6 s at the centre of bin 48.
  const auto tone = [](int bin) {
    return "sine=frequency=" + std::to_string(bin * 44100.0 / 512) + ":duration=0.6";
  };
  const fs::path song = scratch.Path() / "two-tones.wav";
  const auto made =
      RunProgram(FFMPEG_BINARY, {"-v", "error", "-f", "lavfi", "-i", tone(12), "-f", "lavfi", "-i", tone(48),
                                 "-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1", "-ar", "44100", "-ac",
                                 "2", "-y", song.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  PlayOptions o;
  o.audioPaths = {song.string()};
  o.width = 32;
  o.height = 32;
  o.fps = 60;
  o.quiet = true;
  std::ostringstream err;
  {
    Viewer viewer(o, err);
    // Which tone each frame shows, in order, without repeats.
    std::vector<int> tones;
    const auto loudest = [&] {
      const std::uint8_t* first = viewer.LastRecord().data() + kFirstSpectrumOffset;
      const int bin = static_cast<int>(std::max_element(first, first + kSpectrumBins) - first);
      return first[bin] > 100 ? bin : -1;
    };
    std::int64_t seen = 0;
    bool paused = false;
    while (viewer.Step()) {
      if (viewer.FramesRendered() == seen) continue;
      seen = viewer.FramesRendered();
      const int bin = loudest();
      if (bin >= 0 && (tones.empty() || tones.back() != bin)) tones.push_back(bin);
      if (bin == 48 && !paused) {
        // Paused, nothing is drawn and the sound stops where it is: longer
        // than what is left of the song.
        paused = true;
        PushKey(SDLK_SPACE);
        viewer.Step();
        ASSERT_TRUE(viewer.Paused());
        const std::int64_t at = viewer.FramesRendered();
        for (int i = 0; i < 8; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          PushWake();
          viewer.Step();
        }
        EXPECT_EQ(viewer.FramesRendered(), at);
        PushKey(SDLK_SPACE);
        viewer.Step();
        EXPECT_FALSE(viewer.Paused());
        // Resumed where it stopped: the second tone still plays, and a seek
        // of 5 s then ends the song.
        ASSERT_TRUE(StepUntil(viewer, [&] { return viewer.FramesRendered() > at; }));
        EXPECT_EQ(loudest(), 48);
        PushKey(SDLK_RIGHT);
      }
    }
    EXPECT_EQ(tones, (std::vector<int>{12, 48}));
    EXPECT_TRUE(viewer.Done());
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
}  // namespace tressil::host
