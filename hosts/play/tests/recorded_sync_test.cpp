// A recording keeps picture and sound together as they were on screen: a song
// of noise bursts at irregular times, recorded from a file being played and
// from a capture of what the system plays. Measured from each file itself: its
// sound holds every burst once, as far apart as in the song, and the picture
// answers each burst as soon after its sound as in the video `tressil render`
// makes of the same song, within a frame.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "child_process.h"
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

constexpr int kFps = 30;
constexpr int kSide = 64;
constexpr double kBursts[] = {0.70, 1.93, 2.61, 3.52, 4.12, 5.03, 5.77, 6.64};
constexpr double kSongSeconds = 7.4;

fs::path MakeBursts(const fs::path& folder) {
  std::string gate;
  for (const double at : kBursts) {
    gate += (gate.empty() ? "" : "+") + std::string("between(t,") + std::to_string(at) + "," +
            std::to_string(at + 0.1) + ")";
  }
  const fs::path song = folder / "bursts.wav";
  const auto made = RunProgram(FFMPEG_BINARY, {"-v", "error", "-f", "lavfi", "-i",
                                               "aevalsrc='0.9*(random(0)*2-1)*(" + gate +
                                                   ")':s=44100:d=" + std::to_string(kSongSeconds),
                                               "-ac", "2", "-y", song.string()});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return song;
}

// How much each frame differs from the one before.
std::vector<double> FrameChanges(const fs::path& video) {
  const auto raw = RunProgram(
      FFMPEG_BINARY, {"-v", "error", "-i", video.string(), "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const std::size_t size = static_cast<std::size_t>(kSide) * kSide;
  std::vector<double> changes;
  for (std::size_t at = size; at + size <= raw.out.size(); at += size) {
    double change = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
      change += std::abs(static_cast<int>(static_cast<unsigned char>(raw.out[at + i])) -
                         static_cast<int>(static_cast<unsigned char>(raw.out[at - size + i])));
    }
    changes.push_back(change);
  }
  changes.insert(changes.begin(), 0.0);
  return changes;
}

// Seconds into the file's sound where each burst starts: loud after a quiet stretch.
std::vector<double> SoundOnsets(const fs::path& video) {
  const auto raw = RunProgram(
      FFMPEG_BINARY, {"-v", "error", "-i", video.string(), "-f", "f32le", "-ac", "1", "-ar", "44100", "-"});
  std::vector<float> samples(raw.out.size() / sizeof(float));
  std::memcpy(samples.data(), raw.out.data(), samples.size() * sizeof(float));
  std::vector<double> onsets;
  std::size_t quiet = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) <= 0.3f) {
      ++quiet;
      continue;
    }
    if (quiet > 44100 * 3 / 10) onsets.push_back(static_cast<double>(i) / 44100);
    quiet = 0;
  }
  return onsets;
}

// For each burst in the file's sound, seconds until the picture answers it:
// the first frame that changes far more than the scene's own motion did just
// before (NaN where that motion hides the answer).
std::vector<double> Answers(const fs::path& video, const std::vector<double>& onsets) {
  const std::vector<double> changes = FrameChanges(video);
  std::vector<double> sorted(changes.begin() + 1, changes.end());
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double loud = 4.0 * sorted[sorted.size() / 2];
  std::vector<double> answers;
  for (const double onset : onsets) {
    const auto expected = static_cast<long>(std::lround(onset * kFps));
    double answer = std::nan("");
    for (long frame = std::max(1L, expected - 2);
         frame <= expected + 6 && frame < static_cast<long>(changes.size()); ++frame) {
      if (changes[static_cast<std::size_t>(frame)] > loud) {
        answer = static_cast<double>(frame) / kFps - onset;
        break;
      }
    }
    answers.push_back(answer);
  }
  return answers;
}

// The recording against render's video of the same song.
void ExpectInStep(const fs::path& recording, const fs::path& rendered, const char* source) {
  const std::vector<double> heard = SoundOnsets(recording);
  const std::vector<double> reference = SoundOnsets(rendered);
  ASSERT_EQ(reference.size(), std::size(kBursts));
  // Every burst once, as far apart as in the song: nothing repeated or left out.
  ASSERT_EQ(heard.size(), std::size(kBursts)) << source;
  for (std::size_t i = 1; i < heard.size(); ++i)
    EXPECT_NEAR(heard[i] - heard[0], kBursts[i] - kBursts[0], 0.003) << source << " burst " << i;
  // The picture's answer to a burst varies a little with the scene's own
  // motion: the offsets compared are the middle ones of each file.
  const auto middle = [](const std::vector<double>& values) {
    std::vector<double> known;
    std::copy_if(values.begin(), values.end(), std::back_inserter(known),
                 [](double v) { return !std::isnan(v); });
    EXPECT_GE(known.size(), 4u);
    if (known.empty()) return std::nan("");
    std::sort(known.begin(), known.end());
    return known[known.size() / 2];
  };
  EXPECT_NEAR(middle(Answers(recording, heard)), middle(Answers(rendered, reference)), 1.0 / kFps + 0.005)
      << source;
}

class RecordedSync : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    song_ = MakeBursts(scratch_.Path());
    const auto rendered = RunProgram(
        TRESSIL_BINARY, {"render", song_.string(), "-o", (scratch_.Path() / "rendered.mkv").string(),
                         "--size", "64x64", "--seed", "3", "--fps", "30", "-q"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
  }
  Environment Desktop() const { return {{"DISPLAY", x_.Display()}, {"SDL_VIDEODRIVER", "x11"}}; }

  Scratch scratch_;
  XServer x_;
  fs::path song_;
};

// In each container: the parameter is the recording's extension.
TEST_P(RecordedSync, AFilePlayed) {
  Environment environment = Desktop();
  environment["SDL_AUDIODRIVER"] = "dummy";
  const fs::path recording = scratch_.Path() / (std::string("played.") + GetParam());
  const auto played = RunProgram(TRESSIL_BINARY,
                                 {"play", song_.string(), "--record", recording.string(), "--size", "64x64",
                                  "--seed", "3", "--fps", "30", "-q"},
                                 environment);
  ASSERT_EQ(played.exitCode, 0) << played.err;
  ExpectInStep(recording, scratch_.Path() / "rendered.mkv", "played");
}

TEST_P(RecordedSync, WhatTheSystemPlays) {
  SoundServer server;
  Environment environment = Desktop();
  environment.insert(server.Env().begin(), server.Env().end());
  const fs::path recording = scratch_.Path() / (std::string("captured.") + GetParam());
  Child viewer(
      TRESSIL_BINARY,
      {"play", "--capture", "--record", recording.string(), "--size", "64x64", "--seed", "3", "--fps", "30"},
      environment);
  ASSERT_TRUE(viewer.WaitForError("capturing", std::chrono::seconds(20))) << viewer.ErrSoFar();
  const auto player = RunProgram("paplay", {song_.string()}, server.Env());
  ASSERT_EQ(player.exitCode, 0) << player.err;
  // Closed from outside, the session ends and the recording is kept.
  std::string window;
  for (int i = 0; i < 100 && window.empty(); ++i) {
    const auto found = RunProgram("xdotool", {"search", "--pid", std::to_string(viewer.Pid())}, Desktop());
    window = found.out.substr(0, found.out.find('\n'));
  }
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(RunProgram("xdotool", {"windowclose", window}, Desktop()).exitCode, 0);
  const auto finished = viewer.Wait(std::chrono::seconds(20));
  ASSERT_EQ(finished.exitCode, 0) << finished.err;
  ExpectInStep(recording, scratch_.Path() / "rendered.mkv", "captured");
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordedSync, ::testing::Values("mkv", "mp4", "webm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace tressil::host
