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

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Environment;
using testing::RunProgram;
using testing::Scratch;
using testing::SoundServer;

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

}  // namespace
}  // namespace tressil::host
