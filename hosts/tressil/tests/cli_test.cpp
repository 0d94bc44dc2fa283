// The program end to end: what it writes for the demo, for audio files and for
// spectra, checked with ffprobe, libpng and the module itself.

#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "hosts/common/spectra_file.h"
#include "plugin/module_api.h"
#include "process.h"
#include "support/frame_hash.h"
#include "support/frame_sequence.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::ProbeNumber;
using testing::ProbeStream;
using testing::ReadBytes;
using testing::RunTressil;
using testing::ScratchFolder;
using testing::WriteTestAudio;

// Runs the program in scratch folders and judges its output from outside: ffprobe reads the
// videos, libpng the PNG frames, and raw frames are hashed against those the module draws in this
// process. Both sides must get the same seed, size, spectra and clearing mode, or the hashes
// differ for reasons that are no fault of the program. The PNG test leans on the raw output in
// turn, comparing the two pixel by pixel.
const std::string kSpectra = std::string(TRESSIL_FIXTURES) + "/music.spectra";

TEST(Cli, DemoBecomesAnH264VideoWithItsSound) {
  ScratchFolder scratch;
  const auto run = RunTressil({"render", "--size", "160x90", "--seed", "3"}, scratch.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("seed 3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("x real time"), std::string::npos) << run.err;
  EXPECT_EQ(scratch.Entries(), std::set<std::string>{"tressil-demo.mp4"});

  const fs::path video = scratch.Path() / "tressil-demo.mp4";
  const auto picture = ProbeStream(video, "v");
  EXPECT_EQ(picture.at("codec_name"), "h264");
  EXPECT_EQ(picture.at("width"), "160");
  EXPECT_EQ(picture.at("height"), "90");
  EXPECT_EQ(picture.at("pix_fmt"), "yuv420p");
  // 600 frames over the 20 seconds of sound checked below make 30 frames a second, the rate used
  // when no --fps is given.
  EXPECT_EQ(picture.at("nb_frames"), "600");
  const auto sound = ProbeStream(video, "a");
  EXPECT_EQ(sound.at("codec_name"), "aac");
  EXPECT_EQ(sound.at("channels"), "2");
  EXPECT_EQ(sound.at("sample_rate"), "44100");
  EXPECT_NEAR(ProbeNumber(sound, "duration"), 20.0, 0.05);
}

TEST(Cli, AudioFilesBecomeVideosOfTheirLength) {
  const struct {
    const char* name;
    int format;
    int channels;
    int rate;
    double seconds;
    std::vector<std::string> extra;
    int frames;
    double trackSeconds;
    int trackRate;
  } cases[] = {
      {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1.5, {}, 45, 1.5, 44100},
      {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 48000, 1.0, {"--fps", "24"}, 24, 1.0, 48000},
      {"voice.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 32000, 1.2, {}, 36, 1.2, 32000},
      // A rate AAC does not take: resampled to the next one up.
      {"odd-rate.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 37800, 1.0, {}, 30, 1.0, 44100},
      {"surround.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 6, 48000, 0.5, {}, 15, 0.5, 48000},
      // More channels than any standard layout: folded to stereo.
      {"nine.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 9, 44100, 0.5, {}, 15, 0.5, 44100},
      {"many.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 64, 44100, 0.5, {}, 15, 0.5, 44100},
      // Cut short, and drawn out past the end with silence.
      {"long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 3.0, {"--duration", "1"}, 30, 1.0, 44100},
      {"short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.5, {"--frames", "30"}, 30, 1.0, 44100},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    // The song lies in a subfolder while the program runs in its parent, so a video written next
    // to its source would be missed by the check for the current folder.
    fs::create_directories(scratch.Path() / "in");
    WriteTestAudio(scratch.Path() / "in" / c.name, c.format, c.channels, c.rate, c.seconds);
    std::vector<std::string> args{"render", std::string("in/") + c.name, "--size", "64x48", "--seed", "1",
                                  "-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto run = RunTressil(args, scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << "quiet";

    const fs::path video = scratch.Path() / (fs::path(c.name).stem().string() + ".mp4");
    ASSERT_TRUE(fs::exists(video)) << c.name << " should go to the current folder";
    const auto picture = ProbeStream(video, "v");
    EXPECT_EQ(picture.at("codec_name"), "h264") << c.name;
    EXPECT_EQ(picture.at("width"), "64") << c.name;
    EXPECT_EQ(picture.at("height"), "48") << c.name;
    EXPECT_EQ(picture.at("nb_frames"), std::to_string(c.frames)) << c.name;
    const auto sound = ProbeStream(video, "a");
    EXPECT_EQ(sound.at("codec_name"), "aac") << c.name;
    // Mono stays mono, and every other channel count in the table ends as stereo.
    EXPECT_EQ(sound.at("channels"), c.channels == 1 ? "1" : "2") << c.name;
    EXPECT_EQ(sound.at("sample_rate"), std::to_string(c.trackRate)) << c.name;
    // The tolerance is a little less than one video frame at 30 a second (0.033 s), so a track
    // that is a whole such frame too long or too short fails.
    EXPECT_NEAR(ProbeNumber(sound, "duration"), c.trackSeconds, 0.03) << c.name;
  }
}

// Splits tightly packed frames of four bytes a pixel and hashes each. A partial frame at the end
// is dropped without notice, so a caller that cares about the exact length must check the byte
// count itself.
std::vector<std::uint64_t> HashRawFrames(const std::vector<unsigned char>& bytes, int width, int height) {
  std::vector<std::uint64_t> hashes;
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height);
  for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const unsigned char* p = bytes.data() + at + 4 * i;
      // Builds the pixel from its bytes lowest first, whatever the host's byte order: 10 20 30 FF
      // in hex becomes 0xFF302010. The last byte is widened before its shift because 0xFF << 24
      // doesn't fit in a signed int.
      frame[i] = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    hashes.push_back(tressil::testing::HashFrame(frame.data(), width, height, width));
  }
  return hashes;
}

// The module's frames for a seed, from a freshly set-up scene as the program
// under test starts with.
std::vector<std::uint64_t> SceneHashes(std::uint32_t seed, const tressil::testing::FrameSequence& sequence,
                                       const std::vector<std::uint8_t>& spectra, int frames) {
  // The seed reaches the drawing through what this call leaves set up, since RenderSequence isn't
  // given it. It therefore has to come first, and again before each new sequence.
  tressil::testing::FreshSetup(seed);
  return tressil::testing::RenderSequence(&tressil::RenderFrame, sequence, spectra, frames).hashes;
}

TEST(Cli, RawFramesFromSpectraAreTheScenesOwnFrames) {
  const auto spectra = ReadSpectraFile(kSpectra);
  // One record of 512 bytes for each of 300 frames. The runs below give no --frames, so the file's
  // length decides how many are drawn.
  ASSERT_EQ(spectra.size(), 300u * 512u);
  const struct {
    // The word for --between and the flag for the in-process drawing describe the same mode and
    // must be changed together.
    const char* between;
    bool clear;
    int width, height;
    std::uint32_t seed;
  } cases[] = {{"clear", true, 96, 64, 42}, {"keep", false, 96, 64, 42}, {"clear", true, 97, 61, 7}};
  for (const auto& c : cases) {
    ScratchFolder scratch;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const auto run =
        RunTressil({"render", "--format", "raw", "--spectra", kSpectra, "--seed", std::to_string(c.seed),
                    "--between", c.between, "--size", size, "-o", "frames.raw"},
                   scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto bytes = ReadBytes(scratch.Path() / "frames.raw");
    // Checked before hashing, which would overlook a torn last frame. For 97x61 this is 300 * 97 *
    // 61 * 4 = 7,100,400 bytes, with no padding for the odd width.
    ASSERT_EQ(bytes.size(), 300u * c.width * c.height * 4) << size;

    // A padded pitch in-process: only the visible pixels count.
    const auto expected = SceneHashes(c.seed, {c.width, c.height, c.width + 3, c.clear}, spectra, 300);
    const auto got = HashRawFrames(bytes, c.width, c.height);
    // Stops here on a mismatch, as the loop indexes both lists by the same n.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      ASSERT_EQ(got[n], expected[n]) << c.between << " " << size << " frame " << n;
    }
  }
}

// Neither run names a format: the .raw ending and the "-" must each lead to raw frames by
// themselves. The comparison also catches stray text on standard output, which would land among
// the pixels.
TEST(Cli, RawFramesToStandardOutputMatchTheFile) {
  ScratchFolder scratch;
  const std::vector<std::string> common{"render", "--spectra", kSpectra,   "--seed", "5",
                                        "--size", "32x24",     "--frames", "40",     "-q"};
  auto toFile = common;
  toFile.insert(toFile.end(), {"-o", "a.raw"});
  auto toStdout = common;
  toStdout.insert(toStdout.end(), {"-o", "-"});
  ASSERT_EQ(RunTressil(toFile, scratch.Path()).exitCode, 0);
  const auto piped = RunTressil(toStdout, scratch.Path(), (scratch.Path() / "b.raw").string());
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  const auto a = ReadBytes(scratch.Path() / "a.raw");
  EXPECT_EQ(a.size(), 40u * 32 * 24 * 4);
  EXPECT_EQ(a, ReadBytes(scratch.Path() / "b.raw"));
}

TEST(Cli, SpectraBeyondTheFileAreSilence) {
  // 310 frames from a 300-frame file: the last ten are drawn with silent spectra,
  // the same as the module drawing from all-zero records.
  ScratchFolder scratch;
  auto spectra = ReadSpectraFile(kSpectra);
  const auto run = RunTressil({"render", "--spectra", kSpectra, "--seed", "9", "--size", "40x30", "--frames",
                               "310", "-o", "f.raw", "-q"},
                              scratch.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Keeps the 300 records read and appends ten of zeros, 5,120 bytes, to match the 310 frames
  // asked for.
  spectra.resize(310 * 512, 0);
  EXPECT_EQ(HashRawFrames(ReadBytes(scratch.Path() / "f.raw"), 40, 30),
            SceneHashes(9, {40, 30, 40, true}, spectra, 310));
}

// A file that can't be opened as PNG leaves the size at 0x0; one that fails while decoding keeps
// its size but has no pixels. The test's size assertions catch both.
struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

Png ReadPng(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png png;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return png;
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer from it: three bytes a pixel
  // here. The zero stride passed to the read below means rows without padding.
  image.format = PNG_FORMAT_RGB;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) png.rgb.clear();
  return png;
}

TEST(Cli, PngFramesHoldTheSamePictureAsRawFrames) {
  ScratchFolder scratch;
  const std::vector<std::string> common{"render", "--spectra", kSpectra,   "--seed", "11",
                                        "--size", "50x30",     "--frames", "12",     "-q"};
  auto raw = common;
  raw.insert(raw.end(), {"-o", "f.raw"});
  auto png = common;
  png.insert(png.end(), {"--format", "png", "-o", "frames"});
  ASSERT_EQ(RunTressil(raw, scratch.Path()).exitCode, 0);
  const auto run = RunTressil(png, scratch.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The set sorts the names, and their zero-padded numbers make that frame order, so the first and
  // last entries with a count of 12 pin down the numbering.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(scratch.Path() / "frames"))
    names.insert(e.path().filename().string());
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(*names.begin(), "frame-000001.png");
  EXPECT_EQ(*names.rbegin(), "frame-000012.png");

  const auto bytes = ReadBytes(scratch.Path() / "f.raw");
  // Guards against a hollow pass: two runs that drew nothing but black would agree on each pixel.
  bool anyLit = false;
  for (int n = 0; n < 12; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n + 1);
    const Png frame = ReadPng(scratch.Path() / "frames" / name);
    ASSERT_EQ(frame.width, 50);
    ASSERT_EQ(frame.height, 30);
    ASSERT_EQ(frame.rgb.size(), 50u * 30 * 3);
    for (int i = 0; i < 50 * 30; ++i) {
      // Frame n starts n * 1500 pixels in, so the second begins at byte 6000. Raw pixels hold blue
      // first and the PNG buffer red first, hence the crossed indices below.
      const unsigned char* bgra = bytes.data() + (static_cast<std::size_t>(n) * 50 * 30 + i) * 4;
      ASSERT_EQ(frame.rgb[3 * i], bgra[2]) << name << " pixel " << i;
      ASSERT_EQ(frame.rgb[3 * i + 1], bgra[1]) << name << " pixel " << i;
      ASSERT_EQ(frame.rgb[3 * i + 2], bgra[0]) << name << " pixel " << i;
      anyLit = anyLit || bgra[0] || bgra[1] || bgra[2];
    }
  }
  EXPECT_TRUE(anyLit);
}

TEST(Cli, SpectraGiveASilentVideo) {
  ScratchFolder scratch;
  const auto run = RunTressil({"render", "--spectra", kSpectra, "--size", "64x36", "--frames", "20", "-q"},
                              scratch.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // With no -o, the video takes its name from the spectra file, music.spectra, and goes to the
  // current folder.
  const fs::path video = scratch.Path() / "music.mp4";
  EXPECT_EQ(ProbeStream(video, "v").at("nb_frames"), "20");
  EXPECT_TRUE(ProbeStream(video, "a").empty());
}

// The second run writes fewer frames than the first, so files 3 to 5 would survive if the new
// frames were merely written over the old folder.
TEST(Cli, AnEarlierOutputIsReplacedWhole) {
  ScratchFolder scratch;
  const std::vector<std::string> png{"render",   "--spectra", kSpectra, "--size", "20x20",
                                     "--format", "png",       "-o",     "frames", "-q"};
  auto many = png;
  many.insert(many.end(), {"--frames", "5"});
  auto few = png;
  few.insert(few.end(), {"--frames", "2", "-y"});
  ASSERT_EQ(RunTressil(many, scratch.Path()).exitCode, 0);
  ASSERT_EQ(RunTressil(few, scratch.Path()).exitCode, 0);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(scratch.Path() / "frames"))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"frame-000001.png", "frame-000002.png"}));

  // This text is no video, so the probe below can succeed only once the file has been replaced.
  std::ofstream(scratch.Path() / "clip.mp4") << "old";
  ASSERT_EQ(RunTressil({"render", "--spectra", kSpectra, "--size", "20x20", "--frames", "3", "-o", "clip.mp4",
                        "-q", "-y"},
                       scratch.Path())
                .exitCode,
            0);
  EXPECT_EQ(ProbeStream(scratch.Path() / "clip.mp4", "v").at("nb_frames"), "3");
  // Anything extra here would be a temporary file or an old copy left over from a replacement.
  EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"clip.mp4", "frames"}));
}

TEST(Cli, HelpAndVersion) {
  ScratchFolder scratch;
  const auto version = RunTressil({"--version"}, scratch.Path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "tressil 1.0.0.0\n");
  // Help must answer both alone and after a command, on standard output and with exit code 0. The
  // empty folder at the end shows that "render --help" didn't go on to draw the demo.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"render", "--help"}}) {
    const auto help = RunTressil(args, scratch.Path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << help.out;
  }
  EXPECT_TRUE(scratch.Entries().empty());
}

}  // namespace
}  // namespace tressil::host
