// The command line as parsed: the subcommands, the defaults of render's
// options, what each option sets, and what is refused.

#include "hosts/tressil/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/render/render_command.h"

namespace tressil::host {
namespace {

constexpr std::uint32_t kClock = 1234567;

struct Parsed {
  CommandLine line;
  std::string out;
  std::string err;

  // What `render` was given; null when nothing is to be rendered.
  const RenderOptions* Render() const {
    const auto* render = dynamic_cast<const RenderCommand*>(line.chosen.get());
    return render ? &render->Options() : nullptr;
  }
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tressil");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  Parsed p{ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, kClock), "", ""};
  p.out = out.str();
  p.err = err.str();
  return p;
}

// Runs in a scratch folder holding an audio file and a folder, for the validators.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tressil-options-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "frames");
    std::ofstream(dir_ / "song.flac") << "x";
    std::ofstream(dir_ / "beats.spectra") << "x";
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, previous_;
};

TEST_F(Options, DefaultsRenderTheDemo) {
  const Parsed p = Parse({"render"});
  ASSERT_NE(p.Render(), nullptr) << p.err;
  const RenderOptions& o = *p.Render();
  EXPECT_TRUE(o.audioPath.empty());
  EXPECT_TRUE(o.spectraPath.empty());
  EXPECT_EQ(o.output, "tressil-demo.mp4");
  EXPECT_EQ(o.format, Format::Mp4);
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.fps, 30);
  EXPECT_FALSE(o.frames.has_value());
  EXPECT_EQ(o.seed, kClock);
  EXPECT_EQ(o.between, Between::Clear);
  EXPECT_FALSE(o.quiet);
}

TEST_F(Options, OutputNameAndFormatFollowEachOther) {
  const struct {
    std::vector<std::string> args;
    std::string output;
    Format format;
  } cases[] = {
      {{"render", "song.flac"}, "song.mp4", Format::Mp4},
      {{"render", (std::filesystem::current_path() / "song.flac").string()}, "song.mp4", Format::Mp4},
      {{"render", "song.flac", "--format", "raw"}, "song.raw", Format::Raw},
      {{"render", "song.flac", "--format", "png"}, "song-frames", Format::Png},
      {{"render", "--spectra", "beats.spectra", "--format", "raw"}, "beats.raw", Format::Raw},
      {{"render", "--format", "png"}, "tressil-demo-frames", Format::Png},
      {{"render", "-o", "clip.mp4"}, "clip.mp4", Format::Mp4},
      {{"render", "-o", "clip.m4v"}, "clip.m4v", Format::Mp4},
      {{"render", "-o", "clip.raw"}, "clip.raw", Format::Raw},
      {{"render", "-o", "clip.bgra"}, "clip.bgra", Format::Raw},
      {{"render", "-o", "-"}, "-", Format::Raw},
      {{"render", "-o", "shots/"}, "shots/", Format::Png},
      {{"render", "-o", "frames"}, "frames", Format::Png},  // an existing folder
      {{"render", "-o", "clip.video"}, "clip.video", Format::Mp4},
      {{"render", "-o", "clip.raw", "--format", "mp4"}, "clip.raw", Format::Mp4},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    ASSERT_NE(p.Render(), nullptr) << c.args.back() << ": " << p.err;
    EXPECT_EQ(p.Render()->output, c.output) << c.args.back();
    EXPECT_EQ(p.Render()->format, c.format) << c.args.back();
  }
}

TEST_F(Options, EachOptionSetsItsField) {
  const Parsed p = Parse({"render", "song.flac", "--size", "640x360", "--fps", "25", "--frames", "99",
                          "--seed", "4294967295", "--between", "fade", "-q"});
  ASSERT_NE(p.Render(), nullptr) << p.err;
  const RenderOptions& o = *p.Render();
  EXPECT_EQ(o.audioPath, "song.flac");
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 360);
  EXPECT_EQ(o.fps, 25);
  EXPECT_EQ(o.frames, 99);
  EXPECT_EQ(o.seed, 4294967295u);
  EXPECT_EQ(o.between, Between::Fade);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(Parse({"render", "--between", "keep"}).Render()->between, Between::Keep);
  EXPECT_EQ(Parse({"render", "--seed", "0"}).Render()->seed, 0u);
}

TEST_F(Options, DurationBecomesWholeFrames) {
  const struct {
    std::string duration;
    std::string fps;
    std::int64_t frames;
  } cases[] = {{"2", "30", 60},    {"2.0", "30", 60}, {"0.5", "30", 15}, {"1.01", "30", 31},
               {"0.001", "30", 1}, {"10", "24", 240}, {"1.5", "25", 38}};
  for (const auto& c : cases) {
    const Parsed p = Parse({"render", "--duration", c.duration, "--fps", c.fps});
    ASSERT_NE(p.Render(), nullptr) << p.err;
    EXPECT_EQ(p.Render()->frames, c.frames) << c.duration << " s at " << c.fps;
  }
}

TEST_F(Options, HelpAndVersionExitCleanly) {
  const Parsed version = Parse({"--version"});
  EXPECT_EQ(version.line.chosen, nullptr);
  EXPECT_EQ(version.line.exitCode, 0);
  EXPECT_EQ(version.out, "tressil 1.0.0.0\n");

  const Parsed help = Parse({"--help"});
  EXPECT_EQ(help.line.exitCode, 0);
  EXPECT_NE(help.out.find("render"), std::string::npos);

  const Parsed renderHelp = Parse({"render", "--help"});
  EXPECT_EQ(renderHelp.line.exitCode, 0);
  for (const char* option : {"AUDIO", "--output", "--format", "--size", "--fps", "--frames", "--duration",
                             "--seed", "--between", "--spectra", "--quiet"}) {
    EXPECT_NE(renderHelp.out.find(option), std::string::npos) << option;
  }
}

TEST_F(Options, RefusesWhatCannotBeRendered) {
  const struct {
    std::vector<std::string> args;
    std::string mentions;
  } cases[] = {
      {{}, "subcommand"},
      {{"render", "missing.wav"}, "missing.wav"},
      {{"render", "frames"}, "frames"},  // a folder is not an audio file
      {{"render", "--spectra", "missing.spectra"}, "missing.spectra"},
      {{"render", "song.flac", "--spectra", "beats.spectra"}, "--spectra"},
      {{"render", "--size", "0x10"}, "0x10"},
      {{"render", "--size", "10x0"}, "10x0"},
      {{"render", "--size", "16385x16"}, "16385x16"},
      {{"render", "--size", "1280"}, "1280"},
      {{"render", "--size", "-2x4"}, "-2x4"},
      {{"render", "--size", "12x12x12"}, "12x12x12"},
      {{"render", "--size", "1281x720"}, "even"},
      {{"render", "--size", "1280x721", "--format", "mp4"}, "even"},
      {{"render", "--format", "avi"}, "avi"},
      {{"render", "--between", "sometimes"}, "sometimes"},
      {{"render", "--fps", "0"}, "--fps"},
      {{"render", "--fps", "241"}, "--fps"},
      {{"render", "--frames", "0"}, "--frames"},
      {{"render", "--frames", "10", "--duration", "2"}, "--duration"},
      {{"render", "--duration", "0"}, "--duration"},
      {{"render", "--duration", "soon"}, "--duration"},
      {{"render", "--seed", "4294967296"}, "--seed"},
      {{"render", "--seed", "-1"}, "-1"},
      {{"render", "--bogus"}, "--bogus"},
      {{"render", "-o", "-", "--format", "mp4"}, "standard output"},
      {{"render", "-o", "-", "--format", "png"}, "standard output"},
      {{"paint"}, "paint"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    const std::string label = c.args.empty() ? "(nothing)" : c.args.back();
    EXPECT_EQ(p.line.chosen, nullptr) << label;
    EXPECT_EQ(p.line.exitCode, 2) << label;
    EXPECT_NE(p.err.find(c.mentions), std::string::npos) << label << ": " << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << label << ": " << p.err;
    EXPECT_EQ(p.err.rfind("tressil: ", 0), 0u) << p.err;
  }
}

}  // namespace
}  // namespace tressil::host
