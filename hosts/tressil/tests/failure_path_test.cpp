// The one failure path end to end: the same cause gives the same status and
// the same line from `tressil render` and `tressil play`; a resource the
// process runs out of stops every output alike; and a host started with
// SIGINT ignored (a script's job in the background) still stops on Ctrl-C.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "hosts/common/sanitizer.h"
#include "process.h"
#include "support/x_server.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Complaints;
using testing::ScratchFolder;

const std::string kSpectra = std::string(TRESSIL_FIXTURES) + "/music.spectra";

// `tressil play` on the X server, with SDL's dummy sound device.
std::vector<std::string> OnDesktop(const testing::XServer& x, const std::vector<std::string>& args) {
  std::vector<std::string> all{"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                               TRESSIL_BINARY, "play"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

TEST(FailurePathCli, TheSameCauseReadsTheSameInRenderAndPlay) {
  const testing::XServer x;
  ScratchFolder scratch;
  std::ofstream(scratch.Path() / "notes.wav") << "not a sound";
  const struct {
    const char* cause;
    std::vector<std::string> render;
    std::vector<std::string> play;
    int status;
  } cases[] = {
      {"a song that is not there", {"gone.ogg"}, {"gone.ogg"}, 2},
      {"a file that is not audio", {"notes.wav"}, {"notes.wav"}, 2},
      {"a file that is not spectra", {"--spectra", "notes.wav"}, {"--spectra", "notes.wav"}, 2},
      {"an output in a missing folder",
       {"--spectra", kSpectra, "--frames", "2", "-o", "missing/clip.mp4"},
       {"--spectra", kSpectra, "--record", "missing/clip.mp4"},
       2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> render{"render"};
    render.insert(render.end(), c.render.begin(), c.render.end());
    const auto rendered = testing::RunTressil(render, scratch.Path());
    const auto played = testing::Run("/usr/bin/env", OnDesktop(x, c.play), scratch.Path());
    EXPECT_EQ(rendered.exitCode, c.status) << c.cause << ": " << rendered.err;
    EXPECT_EQ(played.exitCode, c.status) << c.cause << ": " << played.err;
    const auto said = Complaints(rendered.err);
    ASSERT_EQ(said.size(), 1u) << c.cause << ": " << rendered.err;
    EXPECT_EQ(said[0].rfind("tressil: ", 0), 0u) << said[0];
    // Only the help each points to is its own.
    auto heard = Complaints(played.err);
    for (auto& line : heard) {
      const auto at = line.find("(see tressil play --help)");
      if (at != std::string::npos) line.replace(at, 25, "(see tressil render --help)");
    }
    EXPECT_EQ(heard, said) << c.cause;
    EXPECT_EQ(scratch.Entries(), std::set<std::string>{"notes.wav"}) << c.cause;
  }
}

TEST(FailurePathCli, TooManyOpenFilesStopsEveryOutputAlike) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit to limit the open files";
#ifdef TRESSIL_ADDRESS_SANITIZER
  // The sanitizers' own checks open descriptors as they go (a pipe to probe
  // memory), and report their failure at these limits as faults of the host.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  // Limits from the fewest the program loads with up: each output fails at
  // some and renders at the next; wherever it fails, it fails the same way.
  for (const char* output : {"clip.mp4", "clip.mkv", "clip.raw", "frames"}) {
    int failed = 0;
    for (int limit = 4; limit <= 16; ++limit) {
      ScratchFolder scratch;
      std::vector<std::string> args{"--nofile=" + std::to_string(limit),
                                    "/usr/bin/env",
                                    "ASAN_OPTIONS=detect_leaks=0",
                                    TRESSIL_BINARY,
                                    "render",
                                    "--size",
                                    "64x32",
                                    "--frames",
                                    "3",
                                    "-q",
                                    "-o",
                                    output};
      if (std::string(output) == "frames") args.insert(args.end(), {"--format", "png"});
      const auto run = testing::Run("/usr/bin/prlimit", args, scratch.Path());
      if (run.err.find("error while loading shared libraries") != std::string::npos) continue;
      if (run.exitCode == 0) break;
      ++failed;
      EXPECT_EQ(run.exitCode, 1) << output << " at " << limit << ": " << run.err;
      const auto said = Complaints(run.err);
      ASSERT_EQ(said.size(), 1u) << output << ": " << run.err;
      EXPECT_NE(said[0].find("Too many open files; no output was kept"), std::string::npos) << said[0];
      EXPECT_TRUE(scratch.Entries().empty()) << output << " left " << *scratch.Entries().begin();
    }
    EXPECT_GT(failed, 0) << output << " never ran out of files";
  }
}

TEST(FailurePathCli, ADamagedInputIsNotReportedAsADiskFault) {
  // Demuxers say EIO or EPERM of data they cannot parse; the disk read fine.
  ScratchFolder scratch;
  const auto made = testing::Run(FFMPEG_BINARY,
                                 {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac",
                                  "2", "-c:a", "libopus", "song.mka"},
                                 scratch.Path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const auto whole = testing::ReadBytes(scratch.Path() / "song.mka");
  for (const std::size_t cut : {100, 400}) {
    const std::string name = "cut-" + std::to_string(cut) + ".mka";
    std::ofstream(scratch.Path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(cut));
    const auto run = testing::RunTressil({"render", name, "-o", "out.mkv"}, scratch.Path());
    EXPECT_EQ(run.exitCode, 2) << name << ": " << run.err;
    const auto said = Complaints(run.err);
    ASSERT_EQ(said.size(), 1u) << run.err;
    EXPECT_EQ(said[0], "tressil: '" + name + "' is not an audio file that can be read (damaged data)");
    EXPECT_FALSE(fs::exists(scratch.Path() / "out.mkv")) << name;
  }
}

// Waits for `ready` or a few seconds.
template <class Ready>
void Await(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(FailurePathCli, HostsStartedWithInterruptIgnoredStillStopOnIt) {
  {
    ScratchFolder scratch;
    // Ten minutes of frames: it cannot finish before the signal.
    testing::Running render(TRESSIL_BINARY,
                            {"render", "--size", "320x240", "--duration", "600", "-o", "clip.mkv"},
                            scratch.Path(), true);
    Await([&] { return !scratch.Entries().empty(); });
    ASSERT_FALSE(scratch.Entries().empty()) << "the render never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    render.Signal(SIGINT);
    const auto finished = render.Wait();
    EXPECT_EQ(finished.exitCode, 128 + SIGINT) << finished.err;
    const auto said = Complaints(finished.err);
    ASSERT_EQ(said.size(), 1u) << finished.err;
    EXPECT_EQ(said[0], "tressil: interrupted; no output was kept");
    EXPECT_TRUE(scratch.Entries().empty()) << "left " << *scratch.Entries().begin();
  }
  {
    const testing::XServer x;
    ScratchFolder scratch;
    // Held on its frame until closed; SIGINT closes it as the window's close button does.
    testing::Running play("/usr/bin/env",
                          OnDesktop(x, {"--spectra", kSpectra, "--frames", "3", "--size", "32x32"}),
                          scratch.Path(), true);
    Await([&] { return play.ErrSoFar().find("tressil: seed ") != std::string::npos; });
    ASSERT_NE(play.ErrSoFar().find("tressil: seed "), std::string::npos) << "play never started";
    play.Signal(SIGINT);
    const auto finished = play.Wait();
    EXPECT_FALSE(finished.timedOut) << "play ignored SIGINT";
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
  }
}

}  // namespace
}  // namespace tressil::host
