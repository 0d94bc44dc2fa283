// The command line as parsed: the subcommands, the defaults of render's
// options, what each option sets, and what is refused.

#include "hosts/tressil/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/render_command/render_command.h"

namespace tressil::host {
namespace {

// Every test builds an argument list, hands it to Parse, and then checks the chosen command, its
// options, the exit code or the captured text. Parse runs the real ParseCommandLine in this
// process with string streams for its output and this fixed number as the clock, so a default that
// depends on the time can be compared exactly. The fixture moves the process into a scratch folder
// first, which is what lets the tables use bare names such as song.flac. Most cases sit in tables
// of arguments and expected results, with refusals gathered in the last test.
constexpr std::uint32_t kClock = 1234567;

// Holds the result together with what was printed. `line` owns the chosen command, so a pointer
// from Render() is good only while this object lives.
struct Parsed {
  CommandLine line;
  std::string out;
  std::string err;

  // What `render` was given; null when nothing is to be rendered.
  const RenderOptions* Render() const {
    // The cast gives null both when no command was chosen and when the chosen one is not a render,
    // so callers need just one check.
    const auto* render = dynamic_cast<const RenderCommand*>(line.chosen.get());
    return render ? &render->Options() : nullptr;
  }
};

// Takes the arguments as a user would type them, without the program name, which is put in front
// here. The list is taken by value so that the insertion leaves the caller's table row alone.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tressil");
  // These pointers borrow from the strings in `args`, so they are gathered after the insertion,
  // which may move the strings, and `args` must stay unchanged until the parse is over.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  // The text fields start empty because the streams are written during this very call; they are
  // filled from the streams once it has returned.
  Parsed p{ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, kClock), "", ""};
  p.out = out.str();
  p.err = err.str();
  return p;
}

// Runs in a scratch folder holding an audio file and a folder, for the validators.
class Options : public ::testing::Test {
 protected:
  // The folder name joins the test seed and the test name, which keeps different tests apart. A
  // repeat with the same seed gets the same name, so whatever an interrupted run left there is
  // removed before anything is created.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tressil-options-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    // An existing folder serves two cases: as an output it selects png frames, and as an input it
    // is refused.
    std::filesystem::create_directories(dir_ / "frames");
    // One byte is enough for these files, since the tests expect the names to be accepted at parse
    // time without real audio, video or spectra inside.
    std::ofstream(dir_ / "song.flac") << "x";
    std::ofstream(dir_ / "clip.mp4") << "x";
    std::ofstream(dir_ / "beats.spectra") << "x";
    // The old folder must be saved before the move. The current folder belongs to the whole
    // process, so tests of this fixture cannot share a process in parallel threads.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  // Steps out of the scratch folder before deleting it, so the process is never left standing in a
  // folder that is gone.
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, previous_;
};

TEST_F(Options, DefaultsRenderTheDemo) {
  const Parsed p = Parse({"render"});
  // An assertion rather than an expectation, because the next line dereferences the pointer; the
  // parser's complaint is printed to say why it was null.
  ASSERT_NE(p.Render(), nullptr) << p.err;
  const RenderOptions& o = *p.Render();
  EXPECT_TRUE(o.audioPath.empty());
  EXPECT_TRUE(o.spectraPath.empty());
  EXPECT_EQ(o.output, "tressil-demo.mp4");
  EXPECT_EQ(o.format, Format::Video);
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.fps, FrameRate(30));
  EXPECT_FALSE(o.frames.has_value());
  // With no --seed the seed is the clock value passed to the parser, which is why Parse supplies a
  // constant.
  EXPECT_EQ(o.seed, kClock);
  EXPECT_EQ(o.between, Between::Clear);
  EXPECT_FALSE(o.quiet);
}

// Without -o the name is the input's stem plus the format's ending, placed in the current folder
// even when the input had a full path. With -o the ending picks the format unless --format is
// given, and a trailing slash means a folder to put the usual name in. For clip.mp4 the usual name
// would be the input itself, so it becomes clip.tressil.mp4; as mkv there is no clash and it is
// plain clip.mkv.
TEST_F(Options, OutputNameAndFormatFollowEachOther) {
  const struct {
    std::vector<std::string> args;
    // Naming clip.mp4 here, which the fixture has already created, shows that an existing output
    // file is not refused while parsing.
    std::string output;
    // mp4, mkv, webm and mov all give Format::Video, so among those the container shows in the
    // output name and not in this value.
    Format format;
  } cases[] = {
      {{"render", "song.flac"}, "song.mp4", Format::Video},
      {{"render", (std::filesystem::current_path() / "song.flac").string()}, "song.mp4", Format::Video},
      {{"render", "song.flac", "--format", "raw"}, "song.raw", Format::Raw},
      {{"render", "song.flac", "--format", "png"}, "song-frames", Format::Png},
      {{"render", "--spectra", "beats.spectra", "--format", "raw"}, "beats.raw", Format::Raw},
      {{"render", "--format", "png"}, "tressil-demo-frames", Format::Png},
      {{"render", "-o", "clip.mp4"}, "clip.mp4", Format::Video},
      {{"render", "-o", "clip.m4v"}, "clip.m4v", Format::Video},
      {{"render", "-o", "clip.raw"}, "clip.raw", Format::Raw},
      {{"render", "-o", "clip.bgra"}, "clip.bgra", Format::Raw},
      {{"render", "-o", "-"}, "-", Format::Raw},
      {{"render", "-o", "-", "--format", "mkv"}, "-", Format::Video},
      {{"render", "-o", "-", "--format", "webm"}, "-", Format::Video},
      {{"render", "-o", "shots/"}, "shots/tressil-demo.mp4", Format::Video},  // the folder of the outputs
      {{"render", "song.flac", "-o", "shots/", "--format", "png"}, "shots/song-frames", Format::Png},
      {{"render", "-o", "shots", "--format", "png"}, "shots", Format::Png},
      {{"render", "-o", "frames"}, "frames", Format::Png},  // an existing folder
      {{"render", "-o", "clip.mkv"}, "clip.mkv", Format::Video},
      {{"render", "-o", "clip.webm"}, "clip.webm", Format::Video},
      {{"render", "-o", "clip.MOV"}, "clip.MOV", Format::Video},
      {{"render", "-o", "/dev/null"}, "/dev/null", Format::Video},
      {{"render", "-o", "clip.dat", "--format", "raw"}, "clip.dat", Format::Raw},
      {{"render", "song.flac", "--format", "mkv"}, "song.mkv", Format::Video},
      {{"render", "song.flac", "--format", "webm"}, "song.webm", Format::Video},
      {{"render", "clip.mp4"}, "clip.tressil.mp4", Format::Video},  // a music video
      {{"render", "clip.mp4", "--format", "mkv"}, "clip.mkv", Format::Video},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    // A null result ends the whole test at that row, while a wrong name or format is recorded and
    // the later rows still run.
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
  EXPECT_EQ(o.fps, FrameRate(25));
  // `frames` is optional, and comparing it with a number also fails when it is empty.
  EXPECT_EQ(o.frames, 99);
  // The largest value an unsigned 32-bit seed can hold; one more is among the refusals below.
  EXPECT_EQ(o.seed, 4294967295u);
  EXPECT_EQ(o.between, Between::Fade);
  EXPECT_TRUE(o.quiet);
  // The temporary Parsed lives to the end of the full expression, so the options are still there
  // when `between` is read.
  EXPECT_EQ(Parse({"render", "--between", "keep"}).Render()->between, Between::Keep);
  // Zero is a seed in its own right and must not be taken for "none given", which would yield the
  // clock value.
  EXPECT_EQ(Parse({"render", "--seed", "0"}).Render()->seed, 0u);
}

// A part of a frame counts as a whole one: 1.01 s at 30 is 30.3 frames and becomes 31, where
// rounding to the nearest would give 30. By the same rule 0.001 s gives one frame and never none.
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

TEST_F(Options, FrameRatesMayBeFractions) {
  const struct {
    std::string fps;
    // Rates are kept as exact ratios, so the decimal 29.97 must equal 30000/1001, and 60/2 must
    // compare equal to 30/1. The rows for 1 and 240 are the accepted limits; 1/2 and 241 are
    // refused below.
    FrameRate rate;
    // The duration proves that the ratio reaches the frame count: 60 s at 24000/1001 is about
    // 1438.56 frames, rounded up to 1439, while a plain 24 would give 1440.
    std::string duration;
    std::int64_t frames;
  } cases[] = {
      {"30000/1001", {30000, 1001}, "10", 300},  // 299.7
      {"29.97", {30000, 1001}, "10", 300},
      {"23.976", {24000, 1001}, "60", 1439},  // 1438.56
      {"59.94", {60000, 1001}, "1", 60},
      {"12.5", {25, 2}, "2", 25},
      {"60/2", {30, 1}, "2", 60},
      {"1/1", {1, 1}, "3", 3},
      {"240", {240, 1}, "1", 240},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse({"render", "--fps", c.fps, "--duration", c.duration});
    ASSERT_NE(p.Render(), nullptr) << c.fps << ": " << p.err;
    EXPECT_EQ(p.Render()->fps, c.rate) << c.fps;
    EXPECT_EQ(p.Render()->frames, c.frames) << c.fps;
  }
}

TEST_F(Options, EncoderSettingsAreCheckedAgainstTheEncoder) {
  const Parsed defaults = Parse({"render", "-o", "clip.webm"});
  ASSERT_NE(defaults.Render(), nullptr) << defaults.err;
  // No codec was named, so it follows from the webm ending of the output.
  EXPECT_EQ(defaults.Render()->videoCodec, VideoCodec::Vp9);
  const Parsed chosen = Parse({"render", "song.flac", "--video-codec", "hevc", "--crf", "18", "--preset",
                               "slow", "--audio-bitrate", "256"});
  ASSERT_NE(chosen.Render(), nullptr) << chosen.err;
  EXPECT_EQ(chosen.Render()->videoCodec, VideoCodec::Hevc);
  EXPECT_EQ(chosen.Render()->crf, 18);
  EXPECT_EQ(chosen.Render()->preset, "slow");
  EXPECT_EQ(chosen.Render()->audioBitrate, 256);
  const Parsed av1 = Parse({"render", "-o", "clip.mkv", "--video-codec", "av1", "--preset", "8"});
  ASSERT_NE(av1.Render(), nullptr) << av1.err;
  // The preset stays text, since encoders differ in what they take: a word such as slow for hevc,
  // a number for av1.
  EXPECT_EQ(av1.Render()->preset, "8");
}

TEST_F(Options, TimesAndBitRatesAsFfmpegUsersWriteThem) {
  const struct {
    std::vector<std::string> args;
    // Colons separate hours, minutes and seconds, so 1:02:03.5 is 3600 + 120 + 3.5 = 3723.5, and
    // 7500ms is 7.5. These values have exact binary forms, which makes the plain equality checks
    // below sound.
    double start;
    // Empty means that no end was given, whereas a missing start is simply 0.0.
    std::optional<double> end;
    // The same unit with or without the suffix: 128k gives 128 and 96 gives 96.
    std::optional<int> kbps;
  } cases[] = {
      {{"--start", "1:30", "--end", "1:02:03.5"}, 90.0, 3723.5, std::nullopt},
      {{"--start", "5s", "--end", "7500ms"}, 5.0, 7.5, std::nullopt},
      {{"--start", "0.25", "--audio-bitrate", "128k"}, 0.25, std::nullopt, 128},
      {{"--audio-bitrate", "96"}, 0.0, std::nullopt, 96},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"render", "song.flac"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Parsed p = Parse(args);
    ASSERT_NE(p.Render(), nullptr) << c.args.front() << ": " << p.err;
    EXPECT_EQ(p.Render()->start, c.start) << c.args[1];
    EXPECT_EQ(p.Render()->end, c.end) << c.args[1];
    EXPECT_EQ(p.Render()->audioBitrate, c.kbps) << c.args[1];
  }
  // The colon form works for --duration too: 0:02 is two seconds, hence 60 frames at 30.
  const Parsed duration = Parse({"render", "--duration", "0:02", "--fps", "30"});
  ASSERT_NE(duration.Render(), nullptr) << duration.err;
  EXPECT_EQ(duration.Render()->frames, 60);
}

TEST_F(Options, HelpAndVersionExitCleanly) {
  for (const char* flag : {"--version", "-V"}) {
    const Parsed version = Parse({flag});
    // No command together with exit code 0 means there is nothing left to do; a refusal also has
    // no command but exits with 2.
    EXPECT_EQ(version.line.chosen, nullptr) << flag;
    EXPECT_EQ(version.line.exitCode, 0) << flag;
    // Compared whole, newline included, so a change of version number has to be made here as well.
    EXPECT_EQ(version.out, "tressil 1.0.0.0\n") << flag;
  }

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

// Many rows sit one step past a limit accepted elsewhere, such as seed 4294967296. Others combine
// options that are valid alone: 240 frames a second for 1000000 s is 240000000 frames, over the
// limit of 100000000 that the message names.
TEST_F(Options, RefusesWhatCannotBeRendered) {
  const struct {
    std::vector<std::string> args;
    // A fragment of the expected complaint, chosen to show which rule refused the arguments and
    // not merely that something did.
    std::string mentions;
  } cases[] = {
      {{}, "give a command; the commands are 'render', "},
      {{"render", "-V"}, "unknown option '-V'"},
      {{"render", "--frames"}, "--frames needs a value"},
      {{"play", "--crf", "20"}, "--crf is for use with --record"},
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
      {{"render", "--fps", "1/2"}, "--fps"},
      {{"render", "--fps", "30/0"}, "--fps"},
      {{"render", "--fps", "29.9999"}, "--fps"},
      {{"render", "--fps", "240.5"}, "--fps"},
      {{"render", "--fps", "240", "--duration", "1000000"}, "100000000 frames"},
      {{"render", "-o", "clip.video"}, "clip.video"},
      {{"render", "-o", "shot.png"}, "folder"},
      {{"render", "-o", "clip.raw", "--format", "mp4"}, "clip.raw"},
      {{"render", "-o", "clip.mp4", "--video-codec", "vp9"}, "VP9"},
      {{"render", "-o", "clip.webm", "--video-codec", "h264"}, "H.264"},
      {{"render", "--crf", "52"}, "libx264 takes --crf from 0 to 51"},
      {{"render", "--video-codec", "vp9", "-o", "x.mkv", "--crf", "64"}, "0 to 63"},
      {{"render", "--preset", "quick"}, "--preset"},
      {{"render", "--video-codec", "av1", "--preset", "14"}, "0 to 13"},
      {{"render", "--audio-bitrate", "4"}, "--audio-bitrate"},
      {{"render", "--format", "raw", "--crf", "20"}, "not png or raw"},
      {{"render", "--start", "5", "--end", "4"}, "--end"},
      {{"render", "--end", "4", "--frames", "9"}, "--frames"},
      {{"render", "-y", "-n"}, "overwrite"},
      {{"render", "--jobs", "0"}, "--jobs"},
      {{"render", "song.flac", "song.flac", "-o", "clip.mp4"}, "folder"},
      {{"render", "-", "song.flac"}, "standard input"},
      {{"render", "--like", "missing.mp4"}, "--like"},
      {{"render", "--spectra", "beats.spectra", "--start", "1", "--end", "2"}, "spectra file"},
      {{"render", "--spectra", "beats.spectra", "--end", "2"}, "--end"},
      {{"render", "-q", "-v"}, "--verbose"},
      {{"render", "--crf", "20.5"}, "libx264 takes --crf from 0 to 51, got '20.5'"},
      {{"render", "--audio-bitrate", "128kk"}, "--audio-bitrate"},
      {{"render", "--start", "1:60"}, "--start"},
      {{"render", "--seed", "99999999999"}, "--seed"},
      {{"render", "--video-codec", "av1", "-o", "x.mkv", "--size", "32x32"}, "64x64"},
      {{"render", "--video-codec", "hevc", "-o", "x.mkv", "--size", "8x8"}, "16x16"},
      {{"render", "--video-codec", "av1", "-o", "x.mkv", "--size", "16384x16384"}, "16384x8704"},
      {{"play", "--record", "x.mkv", "--video-codec", "av1", "--size", "32x32"}, "64x64"},
      {{"play", "--fps", "29.97"}, "whole frames"},
      {{"render", "-o", "-", "--format", "mp4"},
       "mp4 cannot go to standard output: it is finished by going back"},
      {{"render", "-o", "-", "--format", "mov"}, "standard output"},
      {{"render", "-o", "-", "--format", "png"}, "standard output"},
      {{"paint"}, "paint"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    // The first row has no arguments, and back() on an empty vector is undefined, so it gets a
    // label of its own.
    const std::string label = c.args.empty() ? "(nothing)" : c.args.back();
    EXPECT_EQ(p.line.chosen, nullptr) << label;
    EXPECT_EQ(p.line.exitCode, 2) << label;
    EXPECT_NE(p.err.find(c.mentions), std::string::npos) << label << ": " << p.err;
    // One newline means one complaint on one line, so a refusal followed by usage text or a second
    // message fails here.
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << label << ": " << p.err;
    // Searching backwards from position 0 can match nowhere but at the start, which makes this a
    // prefix test.
    EXPECT_EQ(p.err.rfind("tressil: ", 0), 0u) << p.err;
  }
}

}  // namespace
}  // namespace tressil::host
