// The module's renderer against the straightforward one, bit for bit: single
// spheres and glows of every kind at random positions, and whole frames over
// thousands of frames: sizes from 1x1 to 3840x2160, odd pitches, every motion
// mode, loud, silent, pulsing and random spectra, buffers kept and cleared.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/audio_record.h"
#include "core/listed_sphere.h"
#include "core/records.h"
#include "core/scene_state.h"
#include "math/degree_trig.h"
#include "plugin/module_api.h"
#include "plugin/module_state.h"
#include "reference/reference_render.h"
#include "render/glow.h"
#include "render/lighting.h"
#include "render/processor_probe.h"
#include "render/sphere_raster.h"
#include "scene/surface.h"
#include "support/frame_hash.h"
#include "support/frame_sequence.h"

namespace tressil {
namespace {

// The tables as set-up builds them.
SceneTables BuiltTables() {
  SceneTables tables{};
  BuildSineTable(tables.sineTable);
  BuildSpecularTable(tables.specularTable, tables.sineTable, 0.3);
  return tables;
}

TEST(ReferenceMatchTest, RandomSpheresAndGlows) {
  const SceneTables tables = BuiltTables();
  std::mt19937 rng(7);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int n = 0; n < 3000; ++n) {
    const int width = pick(1, 90), height = pick(1, 70), pitch = width + pick(0, 5);
    std::vector<std::uint32_t> fast(static_cast<std::size_t>(pitch) * height), slow;
    for (auto& p : fast) p = rng();
    slow = fast;
    const Camera camera{width / 2, height / 2, 2 * width};
    const Light light{pick(-50, 150),
                      pick(-50, 150),
                      pick(-300, 300),
                      pick(0, 3) ? 0xFFFFFFFFu : static_cast<PackedColor>(rng()),
                      static_cast<std::uint32_t>(pick(0, 1) ? 0 : pick(1, 5000)),
                      pick(0, 255)};
    Sphere s{};
    s.radius = pick(0, 3) == 0 ? pick(-1, 4) : pick(1, 60);
    s.x = pick(-s.radius - 3, width + s.radius + 3);
    s.y = pick(-s.radius - 3, height + s.radius + 3);
    s.z = pick(-400, 2 * width + 2);
    s.flash = pick(0, 3) == 0;
    s.useTableSpecular = pick(0, 2);
    s.useMirrorSpecular = pick(0, 2);
    s.diffuse = 0.8;
    s.mirrorGain = 1.0;
    s.tableGain = 1.0;
    s.shininess = pick(0, 8);
    s.color = rng();
    s.edgeColor = pick(0, 1) ? 0 : rng();
    const int quality = pick(0, 4);
    const PixelBuffer fastFrame{fast.data(), width, height, pitch};
    const PixelBuffer slowFrame{slow.data(), width, height, pitch};
    DrawSphere(fastFrame, s, camera, light, tables.specularTable, quality, ShadingLanes());
    reference::DrawSphere(slowFrame, s, camera, light, tables.specularTable, quality);
    ASSERT_EQ(fast, slow) << "sphere " << n << " at " << s.x << "," << s.y << " r " << s.radius << " in "
                          << width << "x" << height;
    const int cx = pick(-2, width + 2), cy = pick(-2, height + 2), size = pick(-1, 120);
    const PackedColor glow = rng(), mask = pick(0, 1) ? glow : rng();
    DrawGlow(fastFrame, cx, cy, size, glow, mask, 0);
    reference::DrawGlow(slowFrame, cx, cy, size, glow, mask, 0);
    ASSERT_EQ(fast, slow) << "glow " << n << " at " << cx << "," << cy << " size " << size;
  }
}

// Spheres just short of the eye at the top of the 32-bit range, whose surface
// depths reach past it and truncate to its indefinite value, each kernel and
// row step against the straightforward renderer.
TEST(ReferenceMatchTest, DepthsPastTheTopOfTheIntegerRange) {
  const SceneTables tables = BuiltTables();
  constexpr int kWidth = 90, kHeight = 70;
  const Camera camera{kWidth / 2, kHeight / 2, INT32_MAX};
  const Light light{20, -10, INT32_MAX - 50, 0xFFFFFFFFu, 0, 80};
  for (const int radius : {3, 8, 20, 34}) {
    for (const int below : {0, 1, radius / 2, radius, radius + 1}) {
      for (const std::int32_t lanes : {2, 4, 8}) {
        if (!LanesAvailable(lanes)) continue;
        std::vector<std::uint32_t> fast(kWidth * kHeight, 0x123456u), slow = fast;
        Sphere s{};
        s.radius = radius;
        s.x = 40;
        s.y = 30;
        s.z = INT32_MAX - below;
        ApplySurfaceDefaults(s);
        s.color = 0xC08040u;
        DrawSphere({fast.data(), kWidth, kHeight, kWidth}, s, camera, light, tables.specularTable, 1, lanes);
        reference::DrawSphere({slow.data(), kWidth, kHeight, kWidth}, s, camera, light, tables.specularTable,
                              1);
        ASSERT_EQ(fast, slow) << "radius " << radius << " z " << s.z << " lanes " << lanes;
      }
    }
  }
}

// Lists of spheres drawn into one buffer, each list at once against one sphere
// after another: large discs over small ones, discs across every edge of the
// buffer, single pixels, culled spheres, every row step, flashing and edged
// spheres, so that what the list leaves unshaded is tried at its limits. The
// buffer's size and pitch come from size(pick).
template <typename Size>
void ExpectRandomListsMatch(std::uint32_t seed, int lists, Size size) {
  const SceneTables tables = BuiltTables();
  std::mt19937 rng(seed);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static CoverHeights coverHeights;
  for (int n = 0; n < lists; ++n) {
    const auto [width, height, pitch] = size(pick);
    std::vector<std::uint32_t> fast(static_cast<std::size_t>(pitch) * height), slow;
    for (auto& p : fast) p = rng();
    slow = fast;
    const Camera camera{width / 2, height / 2, 2 * width};
    const Light light{pick(-50, 150), pick(-50, 150), pick(-300, 300), 0xFFFFFFFFu, 0, 80};
    const int count = pick(1, 24);
    std::vector<Sphere> spheres(static_cast<std::size_t>(count));
    std::vector<ListedSphere> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Sphere& s = spheres[i];
      const int kind = pick(0, 9);
      s.radius = kind == 0 ? pick(-1, 1) : kind < 3 ? pick(2, 12) : kind < 8 ? pick(5, 60) : pick(60, 160);
      s.x = pick(-s.radius / 2 - 4, width + s.radius / 2 + 4);
      s.y = pick(-s.radius / 2 - 4, height + s.radius / 2 + 4);
      s.z = pick(0, 4) == 0 ? pick(2 * width, 2 * width + 3) : pick(-400, 2 * width);
      s.flash = pick(0, 5) == 0;
      s.useTableSpecular = pick(0, 9) == 0;
      s.useMirrorSpecular = pick(0, 4) != 0;
      s.diffuse = 0.8;
      // Mostly the scene's highlight, now and then another one between two
      // of it.
      s.mirrorGain = pick(0, 5) == 0 ? 0.3 : 1.0;
      s.tableGain = 1.0;
      s.shininess = pick(0, 5) == 0 ? pick(1, 24) : 5;
      s.color = static_cast<PackedColor>(rng());
      s.edgeColor = pick(0, 2) == 0 ? static_cast<PackedColor>(rng()) : 0;
      list[i] = {&spheres[i], pick(0, 4) == 0 ? 0 : pick(2, 4), 0, {}, {}, -1};
    }
    // Every other list with the covers' half heights worked out once for it,
    // as a frame has them.
    DrawSpheres({fast.data(), width, height, pitch}, list.data(), count, camera, light, tables.specularTable,
                ShadingLanes(), n % 2 == 0 ? &coverHeights : nullptr);
    const PixelBuffer slowFrame{slow.data(), width, height, pitch};
    for (int i = 0; i < count; ++i) {
      reference::DrawSphere(slowFrame, spheres[i], camera, light, tables.specularTable, list[i].quality);
    }
    ASSERT_EQ(fast, slow) << "list " << n << " of " << count << " in " << width << "x" << height << " pitch "
                          << pitch;
  }
}

struct BufferSize {
  int width, height, pitch;
};

TEST(ReferenceMatchTest, RandomSphereListsOverwritingEachOther) {
  ExpectRandomListsMatch(17, 1500, [](const auto& pick) {
    const int width = pick(1, 120);
    return BufferSize{width, pick(1, 100), width + pick(0, 3)};
  });
}

// Pitches whose rows share 8 of the cache's sets or fewer, where the columns
// of large discs are written a band of rows at a time; tall buffers too, so
// that discs lie wholly inside as well as across the edges.
TEST(ReferenceMatchTest, RandomSphereListsInBandedBuffers) {
  ExpectRandomListsMatch(29, 400, [](const auto& pick) {
    constexpr int kPitches[] = {128, 256, 384, 512, 1024, 2048};
    const int pitch = kPitches[pick(0, 5)];
    return BufferSize{pick(1, 128), pick(1, 300), pitch};
  });
}

// Wide discs across buffers a few rows tall, whose columns each have a sample
// or two inside: a batch runs out of room for runs long before it does for
// samples. A smaller sphere drawn after each, for the listed path.
TEST(ReferenceMatchTest, WideShortBuffersFillBatchesWithRuns) {
  const SceneTables tables = BuiltTables();
  std::mt19937 rng(31);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int n = 0; n < 24; ++n) {
    const int width = pick(900, 1400), height = pick(3, 9), pitch = pick(0, 1) ? 1408 : width + pick(0, 5);
    std::vector<std::uint32_t> fast(static_cast<std::size_t>(pitch) * height), slow;
    for (auto& p : fast) p = rng();
    slow = fast;
    const Camera camera{width / 2, height / 2, 2 * width};
    const Light light{pick(0, width), pick(-50, 50), pick(-300, 300), 0xFFFFFFFFu, 0, 80};
    std::vector<Sphere> spheres(2);
    for (Sphere& s : spheres) {
      s.z = pick(-400, width);
      s.useMirrorSpecular = 1;
      s.diffuse = 0.8;
      s.mirrorGain = 1.0;
      s.shininess = 5;
      s.color = static_cast<PackedColor>(rng());
    }
    spheres[0].radius = pick(300, 700);
    spheres[0].x = pick(0, width);
    spheres[0].y = pick(0, 1)   ? pick(-8, height + 8)
                   : pick(0, 1) ? pick(-spheres[0].radius, -20)
                                : height + pick(20, spheres[0].radius);
    spheres[0].edgeColor = pick(0, 1) ? static_cast<PackedColor>(rng()) : 0;
    spheres[1].radius = pick(5, 60);
    spheres[1].x = pick(0, width);
    spheres[1].y = pick(0, height);
    std::vector<ListedSphere> list = {{&spheres[0], pick(2, 4), 0, {}, {}, -1},
                                      {&spheres[1], pick(2, 4), 0, {}, {}, -1}};
    DrawSpheres({fast.data(), width, height, pitch}, list.data(), 2, camera, light, tables.specularTable,
                ShadingLanes());
    const PixelBuffer slowFrame{slow.data(), width, height, pitch};
    for (int i = 0; i < 2; ++i) {
      reference::DrawSphere(slowFrame, spheres[i], camera, light, tables.specularTable, list[i].quality);
    }
    ASSERT_EQ(fast, slow) << "radius " << spheres[0].radius << " at " << spheres[0].x << "," << spheres[0].y
                          << " in " << width << "x" << height << " pitch " << pitch;
  }
}

// Runs of spectra, 512 bytes a frame, of the kinds whole frames are checked with.
enum class Sound { Music, Loud, Silent, Noise, Pulses };

std::vector<std::uint8_t> MakeSpectra(Sound sound) {
  constexpr int kFrames = 300;
  if (sound == Sound::Music) return testing::ReadSpectra(std::string(TRESSIL_FIXTURES) + "/music.spectra");
  std::vector<std::uint8_t> out(kFrames * kSpectraRecordBytes, 0);
  std::mt19937 rng(static_cast<unsigned>(sound) * 131 + 11);
  for (int n = 0; n < kFrames; ++n) {
    std::uint8_t* frame = out.data() + n * kSpectraRecordBytes;
    // Pulses: 20 loud frames of random levels, then 20 silent ones, so that the
    // energy rises and decays and spheres swell and flash on and off.
    const bool pulseOn = (n / 20) % 2 == 0;
    for (int i = 0; i < kSpectraRecordBytes; ++i) {
      switch (sound) {
        case Sound::Loud:
          frame[i] = 255;
          break;
        case Sound::Silent:
          frame[i] = 0;
          break;
        case Sound::Noise:
          frame[i] = static_cast<std::uint8_t>(rng());
          break;
        case Sound::Pulses:
          frame[i] = pulseOn ? static_cast<std::uint8_t>(128 + rng() % 128) : 0;
          break;
        case Sound::Music:
          break;
      }
    }
  }
  return out;
}

const char* SoundName(Sound sound) {
  switch (sound) {
    case Sound::Music:
      return "music";
    case Sound::Loud:
      return "loud";
    case Sound::Silent:
      return "silent";
    case Sound::Noise:
      return "noise";
    case Sound::Pulses:
      return "pulses";
  }
  return "?";
}

struct FrameRun {
  int width, height, pitch;
  bool clear;
  Sound sound;
  std::int32_t mode;  // forced motion mode bits; 0 leaves the scheduler to choose
  int frames;
  std::uint32_t seed;
  // Frames drawn first at a small size, so that a short run at a large size
  // starts from a scene that has already moved, turned and changed mode.
  int warmup = 0;
  // Lanes of the module's shading kernel: 0 leaves the processor's choice.
  std::int32_t lanes = 0;
};

std::string Describe(const FrameRun& run) {
  return std::to_string(run.width) + "x" + std::to_string(run.height) + " pitch " +
         std::to_string(run.pitch) + (run.clear ? " clear " : " keep ") + SoundName(run.sound) + " mode " +
         std::to_string(run.mode) + " seed " + std::to_string(run.seed) + " after " +
         std::to_string(run.warmup) + " lanes " + std::to_string(run.lanes);
}

void StartRun(const FrameRun& run, RenderEntry render, const std::vector<std::uint8_t>& spectra) {
  testing::FreshSetup(run.seed);
  if (run.mode != 0) {
    sceneState.motion.modeBits = run.mode;
    sceneState.motion.modeTimer = 1 << 30;
  }
  if (run.lanes != 0) sceneState.raster.laneWidth = run.lanes;
  if (run.warmup > 0) testing::RenderSequence(render, {32, 24, 32, true}, spectra, run.warmup);
}

void ExpectRunsMatch(const std::vector<FrameRun>& runs) {
  for (const FrameRun& run : runs) {
    const std::vector<std::uint8_t> spectra = MakeSpectra(run.sound);
    ASSERT_FALSE(spectra.empty());
    const testing::FrameSequence sequence{run.width, run.height, run.pitch, run.clear};
    StartRun(run, &RenderFrame, spectra);
    const auto fast = testing::RenderSequence(&RenderFrame, sequence, spectra, run.frames);
    StartRun(run, &reference::RenderFrame, spectra);
    const auto slow = testing::RenderSequence(&reference::RenderFrame, sequence, spectra, run.frames);
    EXPECT_TRUE(fast.paddingIntact) << Describe(run);
    for (int n = 0; n < run.frames; ++n) {
      ASSERT_EQ(fast.hashes[n], slow.hashes[n]) << Describe(run) << ", frame " << n;
    }
  }
}

// Every mode the scheduler can pick, held for a whole run, at a small and a
// medium size, with each kind of sound.
TEST(ReferenceMatchTest, EveryMotionModeWithEverySound) {
  const std::int32_t modes[] = {2, 3, 4, 5, 10, 12, 16, 24};
  const Sound sounds[] = {Sound::Music, Sound::Loud, Sound::Silent, Sound::Noise, Sound::Pulses};
  std::vector<FrameRun> runs;
  std::uint32_t seed = 1000;
  for (const std::int32_t mode : modes) {
    for (const Sound sound : sounds) {
      const bool clear = (seed % 2) == 0;
      runs.push_back({64, 48, 67, clear, sound, mode, 120, seed++});
      runs.push_back({203, 117, 203, !clear, sound, mode, 40, seed++});
    }
  }
  ExpectRunsMatch(runs);
}

// The scheduler left to itself over long runs, so that modes follow each other
// as they do in use, at sizes from a single pixel to a small window.
TEST(ReferenceMatchTest, ScheduledModesFromTinyToSmallFrames) {
  ExpectRunsMatch({
      {1, 1, 1, true, Sound::Music, 0, 300, 1},
      {1, 1, 3, false, Sound::Loud, 0, 200, 2},
      {2, 2, 2, false, Sound::Noise, 0, 200, 3},
      {3, 2, 5, true, Sound::Pulses, 0, 200, 4},
      {1, 9, 1, false, Sound::Music, 0, 200, 5},
      {9, 1, 10, false, Sound::Noise, 0, 200, 6},
      {5, 5, 5, true, Sound::Loud, 0, 200, 7},
      {7, 5, 9, false, Sound::Noise, 0, 200, 8},
      {17, 13, 19, false, Sound::Pulses, 0, 300, 9},
      {33, 21, 40, true, Sound::Music, 0, 300, 10},
      {49, 50, 49, false, Sound::Loud, 0, 300, 11},
      {97, 61, 101, true, Sound::Loud, 0, 600, 12},
      {160, 120, 160, false, Sound::Silent, 0, 300, 13},
      {160, 120, 163, false, Sound::Pulses, 0, 400, 14},
      {321, 199, 333, false, Sound::Music, 0, 600, 15},
  });
}

// Window and screen sizes, fewer frames as they grow; odd pitches throughout.
TEST(ReferenceMatchTest, WindowAndScreenSizes) {
  ExpectRunsMatch({
      {640, 360, 640, true, Sound::Noise, 0, 120, 21},
      {640, 480, 643, false, Sound::Music, 0, 120, 22},
      {799, 601, 800, false, Sound::Pulses, 3, 30, 23, 90},
      {1280, 720, 1283, false, Sound::Music, 0, 12, 24, 250},
      {1366, 768, 1366, true, Sound::Loud, 10, 8, 25, 40},
      {1920, 1080, 1920, false, Sound::Music, 0, 5, 26},
      {1920, 1080, 1921, true, Sound::Noise, 0, 3, 27, 500},
      {1080, 1920, 1081, false, Sound::Pulses, 5, 3, 28, 70},
      {3840, 2160, 3841, false, Sound::Music, 0, 2, 29},
      {3840, 2160, 3840, true, Sound::Pulses, 0, 2, 30, 333},
  });
}

// Each kernel this processor runs, the two-lane one (the baseline of the
// 32-bit module) included, whichever the module would take. Pitches that are
// a multiple of 128 pixels have the columns of large discs written a band of
// rows at a time, tall frames with discs that cross the top and bottom edges
// among them.
TEST(ReferenceMatchTest, EveryKernelFrames) {
  const std::vector<FrameRun> base = {
      {7, 5, 9, false, Sound::Noise, 0, 200, 41},
      {64, 48, 67, true, Sound::Loud, 24, 150, 42},
      {203, 117, 203, false, Sound::Pulses, 5, 100, 43},
      {321, 199, 333, false, Sound::Music, 0, 300, 44},
      {640, 480, 640, true, Sound::Music, 0, 30, 45, 200},
      {1920, 1080, 1923, false, Sound::Noise, 12, 3, 46, 120},
      {256, 192, 256, false, Sound::Music, 0, 200, 47},
      {200, 900, 256, true, Sound::Loud, 0, 60, 48, 100},
      {1280, 720, 1280, false, Sound::Pulses, 0, 12, 49, 250},
  };
  for (const std::int32_t lanes : {2, 4, 8}) {
    if (!LanesAvailable(lanes)) continue;
    std::vector<FrameRun> runs = base;
    for (FrameRun& run : runs) run.lanes = lanes;
    ExpectRunsMatch(runs);
  }
}

}  // namespace
}  // namespace tressil
