// The one analysis every host shares: a song held whole in memory (as the live
// viewer and the page hold it) gives the same records, bit for bit, as
// `tressil render`'s analysis reading the same file front to back, whatever
// the file's rate and channel count.

#include "hosts/common/held_sound_spectra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/audio_source.h"
#include "hosts/common/source_spectra.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;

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
  // Made by ffmpeg at build time, with different tones on each channel so
  // that a wrong channel rule shows.
  const struct {
    const char* name;
    int rate;
    int channels;
  } cases[] = {
      {"stereo-44k.flac", 44100, 2},
      {"surround-48k.flac", 48000, 6},
      {"mono-96k.wav", 96000, 1},
  };
  for (const auto& c : cases) {
    const fs::path file = fs::path(TRESSIL_TEST_SONGS) / c.name;
    std::string damage;
    const auto streamed = OpenAudioFile(file.string(), damage);
    const auto whole = OpenAudioFile(file.string(), damage);
    ASSERT_EQ(streamed->SampleRate(), c.rate) << c.name;
    ASSERT_EQ(streamed->Channels(), c.channels) << c.name;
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
}

}  // namespace
}  // namespace tressil::host
