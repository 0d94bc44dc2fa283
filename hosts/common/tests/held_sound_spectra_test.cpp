// The one analysis every host shares: a song held whole in memory (as the live
// viewer and the page hold it) gives the same records, bit for bit, as
// `tressil render`'s analysis reading the same file front to back, whatever
// the file's rate and channel count.

#include "hosts/common/held_sound_spectra.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/audio_source.h"
#include "hosts/common/source_spectra.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;

// Runs Debian's ffmpeg; true if it succeeded.
bool RunFfmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all{FFMPEG_BINARY, "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(FFMPEG_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<float> ReadAll(AudioSource& source) {
  std::vector<float> samples;
  std::vector<float> block(4096 * static_cast<std::size_t>(source.Channels()));
  for (;;) {
    const std::int64_t got = source.Read(block.data(), 4096);
    if (got == 0) break;
    samples.insert(samples.end(), block.begin(), block.begin() + got * source.Channels());
  }
  return samples;
}

TEST(HeldSoundSpectra, GivesRendersRecordsForTheSameFile) {
  const fs::path folder = fs::temp_directory_path() / ("tressil-held-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const struct {
    const char* name;
    int rate;
    const char* layout;
  } cases[] = {
      {"stereo-44k.flac", 44100, "stereo"},
      {"surround-48k.flac", 48000, "5.1"},
      {"mono-96k.wav", 96000, "mono"},
  };
  for (const auto& c : cases) {
    // Different sounds on each channel, so that a wrong channel rule shows.
    const fs::path file = folder / c.name;
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i",
                           "aevalsrc=sin(2*PI*220*t)*0.5|sin(2*PI*1760*t)*0.4|sin(2*PI*440*t)*0.3|"
                           "0.2*sin(2*PI*3000*t)|0.1*sin(2*PI*660*t)|0.3*sin(2*PI*90*t):s=" +
                               std::to_string(c.rate) + ":d=1.3",
                           "-af", std::string("aformat=channel_layouts=") + c.layout, file.string()}))
        << c.name;
    std::string damage;
    const auto streamed = OpenAudioFile(file.string(), damage);
    const auto whole = OpenAudioFile(file.string(), damage);
    ASSERT_EQ(streamed->SampleRate(), c.rate) << c.name;
    const FrameRate fps{30, 1};
    // Render's frames cover the sound, and a few past its end (the resampler's tail).
    const std::int64_t frames = fps.FramesFor(streamed->Length(), c.rate) + 3;
    SourceSpectra render(*streamed, fps, fps.SamplesIn(frames, c.rate), nullptr);
    const std::vector<float> samples = ReadAll(*whole);
    HeldSoundSpectra held(samples.data(), static_cast<std::int64_t>(samples.size()) / whole->Channels(),
                          whole->Channels(), c.rate);
    AudioRecord expected{}, seen{};
    int loud = 0;
    for (std::int64_t n = 0; n < frames; ++n) {
      render.Next(n, expected);
      held.RecordOfFrame(fps, n, seen);
      ASSERT_EQ(seen, expected) << c.name << ", frame " << n;
      const auto first = expected.begin() + kFirstSpectrumOffset;
      const auto second = expected.begin() + kSecondSpectrumOffset;
      if (*std::max_element(first, first + kSpectrumBins) > 0 &&
          *std::max_element(second, second + kSpectrumBins) > 0)
        ++loud;
    }
    EXPECT_GT(loud, frames / 2) << c.name << ": the records hear the sound";
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tressil::host
