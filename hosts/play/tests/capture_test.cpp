// Capture from a real sound server: a PulseAudio server of the test's own with
// a null sink as its default output, a tone played into it, and the viewer's
// capture of that output's monitor.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "child_process.h"
#include "hosts/play/sound_capture.h"
#include "hosts/play/sound_format.h"
#include "hosts/play/stereo_window_spectra.h"
#include "sound_server.h"
#include "support/x_server.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Environment;
using testing::RunProgram;
using testing::Scratch;
using testing::SoundServer;
using testing::XServer;

TEST(Capture, TheMonitorOfTheDefaultOutputHearsWhatIsPlayed) {
  SoundServer server;
  for (const auto& [name, value] : server.Env()) setenv(name.c_str(), value.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);

  // A tone at the centre of bin 12 of the analysis, played on and on.
  Scratch scratch;
  const double hz = 12.0 * kLiveRate / kWindowSize;
  const fs::path tone = scratch.Path() / "tone.wav";
  const auto made =
      RunProgram(FFMPEG_BINARY, {"-v", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=20",
                                 "-ac", "2", "-y", tone.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Child player("paplay", {tone.string()}, server.Env());

  PrepareCaptureDrivers();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  const auto devices = ListCaptureDevices();
  ASSERT_TRUE(std::any_of(devices.begin(), devices.end(), [](const CaptureDevice& d) { return d.monitor; }));
  const std::string monitor = DefaultMonitor();
  EXPECT_NE(monitor.find("Monitor of"), std::string::npos) << monitor;

  {
    SoundCapture capture(monitor);
    // Let the tone reach the monitor.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<float> latest(kWindowSize * kLiveChannels);
    StereoWindowSpectra analysis;
    AudioRecord record{};
    int loudest = -1;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (capture.Captured() < kWindowSize) continue;
      capture.Latest(kWindowSize, latest.data());
      analysis.Analyse(latest.data(), kWindowSize, 0, record);
      const std::uint8_t* first = record.data() + kFirstSpectrumOffset;
      loudest = static_cast<int>(std::max_element(first, first + kSpectrumBins) - first);
      if (loudest == 12 && first[loudest] > 120) break;
    }
    const std::uint8_t* first = record.data() + kFirstSpectrumOffset;
    const std::uint8_t* second = record.data() + kSecondSpectrumOffset;
    EXPECT_EQ(loudest, 12);
    EXPECT_GT(first[12], 120);
    EXPECT_GT(second[12], 120);
    // Far from the tone, the spectrum is quiet.
    EXPECT_LT(*std::max_element(first + 40, first + kSpectrumBins), 60);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);

  // The command lists the monitor beside the inputs.
  Environment environment = server.Env();
  environment["SDL_AUDIODRIVER"] = testing::kUnset;
  const auto listed = RunProgram(TRESSIL_BINARY, {"play", "--list-devices"}, environment);
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find(monitor + "\n"), std::string::npos) << listed.out;
  player.Signal(SIGTERM);
  player.Wait(std::chrono::seconds(5));
  for (const auto& entry : server.Env()) unsetenv(entry.first.c_str());
  unsetenv("SDL_AUDIODRIVER");
}

// The devices as the user names them: as --list-devices prints them (an input
// with its " (input)"), and by the sound server's own names; a song's stream
// carries its name; and with no sound server, one line says so.
TEST(Capture, DevicesGoByTheNamesUsersSeeAndTheServerHasNoneMissing) {
  SoundServer server;
  const auto source =
      RunProgram("pactl", {"load-module", "module-null-source", "source_name=test_source"}, server.Env());
  ASSERT_EQ(source.exitCode, 0) << source.err;
  XServer x;
  Environment environment = server.Env();
  environment["DISPLAY"] = x.Display();
  environment["SDL_VIDEODRIVER"] = "x11";
  environment["SDL_AUDIODRIVER"] = testing::kUnset;
  const auto listed = RunProgram(TRESSIL_BINARY, {"play", "--list-devices"}, environment);
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < listed.out.size();) {
    const std::size_t end = listed.out.find('\n', at);
    lines.push_back(listed.out.substr(at, end - at));
    at = end + 1;
  }
  const auto input = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(" (input)") != std::string::npos;
  });
  ASSERT_NE(input, lines.end()) << listed.out;
  const auto monitor = std::find_if(
      lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("Monitor of ", 0) == 0; });
  ASSERT_NE(monitor, lines.end()) << listed.out;
  const struct {
    std::string given;
    std::string shown;  // as "capturing" names it
  } names[] = {
      {*input, input->substr(0, input->size() - std::string(" (input)").size())},
      {*monitor, *monitor},
      {"test_sink.monitor", *monitor},
      {"test_source", input->substr(0, input->size() - std::string(" (input)").size())},
  };
  for (const auto& name : names) {
    Child viewer(TRESSIL_BINARY, {"play", "--capture", name.given, "--size", "32x32"}, environment);
    EXPECT_TRUE(viewer.WaitForError("capturing " + name.shown + "\n", std::chrono::seconds(20)))
        << name.given << ": " << viewer.ErrSoFar();
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(std::chrono::seconds(10)).exitCode, 0) << name.given;
  }
  const auto unknown = RunProgram(TRESSIL_BINARY, {"play", "--capture", "no such source"}, environment);
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(std::count(unknown.err.begin(), unknown.err.end(), '\n'), 1) << unknown.err;

  // A song's stream is named after it.
  Scratch scratch;
  const fs::path song = scratch.Path() / "a named song.wav";
  ASSERT_EQ(
      RunProgram(FFMPEG_BINARY, {"-v", "error", "-f", "lavfi", "-i", "sine=duration=10", "-y", song.string()})
          .exitCode,
      0);
  Child player(TRESSIL_BINARY, {"play", song.string(), "--size", "32x32"}, environment);
  ASSERT_TRUE(player.WaitForError("playing", std::chrono::seconds(20))) << player.ErrSoFar();
  std::string streams;
  for (int i = 0; i < 100 && streams.find("a named song.wav") == std::string::npos; ++i) {
    streams = RunProgram("pactl", {"list", "sink-inputs"}, server.Env()).out;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(streams.find("media.name = \"a named song.wav\""), std::string::npos) << streams;
  // Paused, there is no stream for the server to serve; going on brings it back.
  const auto found = RunProgram("xdotool", {"search", "--pid", std::to_string(player.Pid())}, environment);
  const std::string window = found.out.substr(0, found.out.find('\n'));
  ASSERT_FALSE(window.empty());
  const auto streaming = [&] {
    return RunProgram("pactl", {"list", "sink-inputs"}, server.Env()).out.find("a named song.wav") !=
           std::string::npos;
  };
  const auto press = [&](bool expectStream) {
    RunProgram("xdotool", {"key", "--window", window, "space"}, environment);
    for (int i = 0; i < 100 && streaming() != expectStream; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return streaming() == expectStream;
  };
  EXPECT_TRUE(press(false));
  EXPECT_TRUE(press(true));
  player.Signal(SIGTERM);
  player.Wait(std::chrono::seconds(10));

  // No sound server: one line says so, for a song and for a capture.
  Environment alone = environment;
  alone["PULSE_SERVER"] = "unix:" + (scratch.Path() / "no-server").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"play", song.string()}, std::vector<std::string>{"play", "--capture"}}) {
    const auto run = RunProgram(TRESSIL_BINARY, args, alone);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("no sound server"), std::string::npos) << run.err;
  }
}

// The sound server goes away while the session is paused: resuming cannot
// open the device again, which is said in one line; the session ends with
// status 1 and what was recorded is kept.
TEST(Capture, ASoundServerGoneWhilePausedEndsTheSessionAndKeepsTheRecording) {
  auto server = std::make_unique<SoundServer>();
  XServer x;
  Scratch scratch;
  const fs::path song = scratch.Path() / "song.wav";
  ASSERT_EQ(
      RunProgram(FFMPEG_BINARY, {"-v", "error", "-f", "lavfi", "-i", "sine=duration=20", "-y", song.string()})
          .exitCode,
      0);
  Environment environment = server->Env();
  environment["DISPLAY"] = x.Display();
  environment["SDL_VIDEODRIVER"] = "x11";
  environment["SDL_AUDIODRIVER"] = "pulseaudio";
  Child player(TRESSIL_BINARY, {"play", song.string(), "--size", "32x32", "--record", "kept.mkv"},
               environment, scratch.Path());
  ASSERT_TRUE(player.WaitForError("playing", std::chrono::seconds(20))) << player.ErrSoFar();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto found = RunProgram("xdotool", {"search", "--pid", std::to_string(player.Pid())}, environment);
  const std::string window = found.out.substr(0, found.out.find('\n'));
  ASSERT_FALSE(window.empty());
  RunProgram("xdotool", {"key", "--window", window, "space"}, environment);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server.reset();
  RunProgram("xdotool", {"key", "--window", window, "space"}, environment);
  const auto finished = player.Wait(std::chrono::seconds(20));
  EXPECT_EQ(finished.exitCode, 1) << finished.err;
  EXPECT_NE(finished.err.find("tressil: no sound device can be opened ("), std::string::npos) << finished.err;
  EXPECT_NE(finished.err.find("recorded kept.mkv"), std::string::npos) << finished.err;
  EXPECT_TRUE(fs::exists(scratch.Path() / "kept.mkv"));
}

}  // namespace
}  // namespace tressil::host
