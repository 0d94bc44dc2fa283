// Whole frames of the scene, pinned: a fixed seed and a fixed run of music-like
// spectra, every frame hashed at a small and a standard size, with the buffer
// cleared before each frame and kept. A changed hash means a changed picture:
// find out why before updating tests/fixtures/scene-frames.txt (running with
// TRESSIL_WRITE_FRAME_PINS=1 rewrites it).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/audio_record.h"
#include "plugin/module_api.h"
#include "support/frame_sequence.h"

namespace tressil {
namespace {

constexpr std::uint32_t kSeed = 20261222;
constexpr int kFrames = 400;

struct PinnedRun {
  const char* name;
  testing::FrameSequence sequence;
};

const PinnedRun kRuns[] = {
    {"64x48-clear", {64, 48, 64, true}},
    {"64x48-pitch71-keep", {64, 48, 71, false}},
    {"640x480-clear", {640, 480, 640, true}},
    {"640x480-keep", {640, 480, 640, false}},
};

std::string PinPath() { return std::string(TRESSIL_FIXTURES) + "/scene-frames.txt"; }

std::map<std::string, std::vector<std::uint64_t>> ReadPins() {
  std::map<std::string, std::vector<std::uint64_t>> pins;
  std::ifstream in(PinPath());
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("run ", 0) == 0) {
      current = line.substr(4);
    } else if (!line.empty() && !current.empty()) {
      pins[current].push_back(std::stoull(line, nullptr, 16));
    }
  }
  return pins;
}

TEST(SceneFramesTest, EveryFrameMatchesItsPin) {
  const std::vector<std::uint8_t> spectra =
      testing::ReadSpectra(std::string(TRESSIL_FIXTURES) + "/music.spectra");
  ASSERT_EQ(spectra.size(), 300u * kSpectraRecordBytes);
  const bool write = std::getenv("TRESSIL_WRITE_FRAME_PINS") != nullptr;
  const auto pins = ReadPins();
  std::ostringstream rewritten;
  for (const PinnedRun& run : kRuns) {
    testing::FreshSetup(kSeed);
    const testing::SequenceResult result =
        testing::RenderSequence(&RenderFrame, run.sequence, spectra, kFrames);
    EXPECT_TRUE(result.paddingIntact) << run.name;
    rewritten << "run " << run.name << "\n";
    for (std::uint64_t h : result.hashes) {
      char text[20];
      std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
      rewritten << text << "\n";
    }
    if (write) continue;
    const auto found = pins.find(run.name);
    ASSERT_NE(found, pins.end()) << "no pins for " << run.name;
    ASSERT_EQ(found->second.size(), result.hashes.size()) << run.name;
    for (std::size_t n = 0; n < result.hashes.size(); ++n) {
      // The first frame that differs says where to look; the rest follow from it.
      ASSERT_EQ(result.hashes[n], found->second[n]) << run.name << ": first differing frame " << n;
    }
  }
  if (write) {
    std::ofstream(PinPath()) << rewritten.str();
    GTEST_SKIP() << "rewrote " << PinPath();
  }
}

TEST(SceneFramesTest, FramesChangeWithTheMusicAndKeepDiffersFromClear) {
  const std::vector<std::uint8_t> spectra =
      testing::ReadSpectra(std::string(TRESSIL_FIXTURES) + "/music.spectra");
  testing::FreshSetup(kSeed);
  const auto clear = testing::RenderSequence(&RenderFrame, {64, 48, 64, true}, spectra, 40);
  testing::FreshSetup(kSeed);
  const auto keep = testing::RenderSequence(&RenderFrame, {64, 48, 64, false}, spectra, 40);
  testing::FreshSetup(kSeed + 1);
  const auto other = testing::RenderSequence(&RenderFrame, {64, 48, 64, true}, spectra, 40);
  int moving = 0;
  for (int n = 1; n < 40; ++n) moving += clear.hashes[n] != clear.hashes[n - 1];
  EXPECT_GT(moving, 30);
  EXPECT_NE(clear.hashes, keep.hashes);
  EXPECT_NE(clear.hashes, other.hashes);  // another seed, other orbits
}

}  // namespace
}  // namespace tressil
