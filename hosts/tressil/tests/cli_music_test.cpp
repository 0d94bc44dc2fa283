// Real music collections, end to end: every format Debian's ffmpeg makes, damaged
// files, many channels, odd samples, where the output goes (and what it must
// never destroy), frame rates, parts of songs, batches, pipes and signals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "process.h"
#include "support/frame_hash.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Complaints;
using testing::ProbeNumber;
using testing::ProbeStream;
using testing::ReadBytes;
using testing::RunTressil;
using testing::ScratchFolder;

// Makes a file with Debian's ffmpeg from a lavfi source: a two-tone song of
// `seconds`, stereo unless `channels` says otherwise.
void Make(const fs::path& file, const std::vector<std::string>& codec, double seconds = 2.0, int channels = 2,
          const std::vector<std::string>& extra = {}) {
  // The first channel is a steady 110 Hz tone plus an 880 Hz tone that mod(floor(t*4),2) switches
  // on for every second quarter of a second. The comma is escaped because ffmpeg's filter syntax
  // would otherwise end the filter there.
  std::ostringstream source;
  source << "aevalsrc=0.4*sin(2*PI*110*t)+0.2*sin(2*PI*880*t)*mod(floor(t*4)\\,2)";
  // Further channels are separated by a bar and get a pitch of their own: channel 1 has 165 Hz,
  // channel 2 would have 220 Hz.
  for (int c = 1; c < channels; ++c) source << "|0.4*sin(2*PI*" << 110 + 55 * c << "*t)";
  source << ":s=44100:d=" << seconds;
  std::vector<std::string> args{"-v", "error", "-y", "-f", "lavfi", "-i", source.str()};
  // The order matters to ffmpeg, where options apply to the file named after them: extra may add a
  // second input, so it goes before the codec options, and the output's name comes last.
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(file.string());
  const auto made = testing::Run(FFMPEG_BINARY, args, fs::current_path());
  // An ASSERT in a helper returns from the helper only: the test is marked as failed but goes on
  // after the call.
  ASSERT_EQ(made.exitCode, 0) << file << ": " << made.err;
}

// One format-level field of a file as ffprobe reports it ("format_name", "TAG:title").
std::string ProbeFormat(const fs::path& file, const std::string& entry) {
  // For "TAG:title" the part after the colon is asked for; for "format_name" find gives npos, and
  // npos + 1 wraps to 0, so the whole name is. The tags are requested in either case.
  const auto probe = testing::Run(
      FFPROBE_BINARY,
      {"-v", "error", "-show_entries", "format=" + entry.substr(entry.find(':') + 1) + ":format_tags", "-of",
       "default=noprint_wrappers=1", file.string()},
      fs::current_path());
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    // The equals sign is part of the match, so "TAG:album" does not pick up the line of
    // "TAG:album_artist".
    if (line.rfind(entry + "=", 0) == 0) return line.substr(entry.size() + 1);
  }
  // A missing tag and an empty one look the same to the caller.
  return "";
}

// The highest of a level that ffmpeg's astats measures of a file's sound
// ("Peak level dB", "RMS level dB"), in dBFS.
double LevelDb(const fs::path& file, const std::string& level) {
  // astats writes its figures to the log at level info, which is why the verbosity is raised here
  // and standard error is parsed. The null output decodes the sound without writing a file.
  const auto run =
      testing::Run(FFMPEG_BINARY, {"-v", "info", "-i", file.string(), "-af", "astats", "-f", "null", "-"},
                   fs::current_path());
  // Far below real levels, so the first figure found replaces it; it comes back unchanged when no
  // line carries the label.
  double highest = -1000.0;
  const std::string label = level + ": ";
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(label);
    // astats reports each channel and then the overall figure, so the label occurs several times
    // and the highest wins. stod stops at the end of the number.
    if (at != std::string::npos) highest = std::max(highest, std::stod(line.substr(at + label.size())));
  }
  return highest;
}

// The loudest sample of a file's sound.
double PeakDb(const fs::path& file) { return LevelDb(file, "Peak level dB"); }

int VideoFrames(const fs::path& file) {
  // Reads the count that ffprobe reports for the picture, without decoding it. A file without that
  // field gives -1, which matches none of the expected counts.
  const auto picture = ProbeStream(file, "v");
  return picture.count("nb_frames") ? std::stoi(picture.at("nb_frames")) : -1;
}

TEST(CliMusic, EveryFormatFfmpegMakesRendersToItsLength) {
  ScratchFolder scratch;
  const struct {
    const char* name;
    std::vector<std::string> codec;
    // Goes in front of the codec options. The video cases add testsrc as a second input; it has no
    // end of its own, so -shortest stops the file with the song.
    std::vector<std::string> extra;
  } cases[] = {
      {"song.m4a", {"-c:a", "aac"}, {}},
      {"lossless.m4a", {"-c:a", "alac"}, {}},
      {"song.mp3", {"-c:a", "libmp3lame"}, {}},
      {"song.flac", {"-c:a", "flac"}, {}},
      {"song.ogg", {"-c:a", "libvorbis"}, {}},
      {"song.opus", {"-c:a", "libopus"}, {}},
      {"song.wav", {"-c:a", "pcm_s16le"}, {}},
      {"song.aiff", {"-c:a", "pcm_s16be"}, {}},
      {"song.wma", {"-c:a", "wmav2"}, {}},
      // The sound of a video.
      {"clip.mkv",
       {"-c:v", "libx264", "-c:a", "aac", "-shortest"},
       {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25"}},
      {"clip.mp4",
       {"-c:v", "libx264", "-c:a", "aac", "-shortest"},
       {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25"}},
  };
  for (const auto& c : cases) {
    Make(scratch.Path() / c.name, c.codec, 2.0, 2, c.extra);
    // The same output name is used for each format, hence -y to replace the one before.
    const auto run =
        RunTressil({"render", c.name, "--size", "32x18", "-q", "-o", "out.mp4", "-y"}, scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_TRUE(Complaints(run.err).empty()) << c.name << ": " << run.err;
    // Codecs pad their first and last frames a little.
    const int frames = VideoFrames(scratch.Path() / "out.mp4");
    // Two seconds at 30 frames a second make 60 frames; the range allows one fewer and two more.
    EXPECT_GE(frames, 59) << c.name;
    EXPECT_LE(frames, 62) << c.name;
    // The sound must last as long as the picture: with 60 frames, 2.0 s give or take 0.05 s.
    EXPECT_NEAR(ProbeNumber(ProbeStream(scratch.Path() / "out.mp4", "a"), "duration"), frames / 30.0, 0.05)
        << c.name;
  }
}

TEST(CliMusic, DamageInTheMiddleIsSkippedWithANote) {
  ScratchFolder scratch;
  Make(scratch.Path() / "whole.flac", {"-c:a", "flac"}, 3.0);
  Make(scratch.Path() / "whole.ogg", {"-c:a", "libvorbis"}, 3.0);
  // Copies a file with a change to the single byte in its middle, far from the headers at the
  // start, so the file is still recognised and the decoder meets the damage halfway.
  const auto damaged = [&](const char* from, const char* to, auto change) {
    auto bytes = ReadBytes(scratch.Path() / from);
    change(bytes[bytes.size() / 2]);
    std::ofstream(scratch.Path() / to, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  damaged("whole.flac", "zeroed.flac", [](unsigned char& b) { b = 0; });
  // Flips one bit, which gives a different byte whatever was there.
  damaged("whole.ogg", "flipped.ogg", [](unsigned char& b) { b ^= 0x10; });
  const struct {
    const char* name;
    // Out of the 90 frames of a whole 3 s song: 85 lets about a sixth of a second go missing, 30
    // lets two thirds go.
    int leastFrames;
  } cases[] = {
      // The decoder finds the next frame: all but the damaged stretch is there.
      {"zeroed.flac", 85},
      // Ogg loses the pages up to where it finds its way again.
      {"flipped.ogg", 30},
  };
  for (const auto& c : cases) {
    const auto run =
        RunTressil({"render", c.name, "--size", "32x18", "-q", "-o", "out.mp4", "-y"}, scratch.Path());
    // Damage that can be skipped does not fail the render: the status is 0 and the note on
    // standard error is the only sign.
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    const auto notes = Complaints(run.err);
    ASSERT_EQ(notes.size(), 1u) << c.name << ": " << run.err;
    // The note has to start with the program's name and the quoted file, so that in a batch it is
    // clear which song is meant.
    EXPECT_EQ(notes[0].rfind(std::string("tressil: '") + c.name + "' is damaged: ", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find(" s decode"), std::string::npos) << notes[0];
    EXPECT_GE(VideoFrames(scratch.Path() / "out.mp4"), c.leastFrames) << c.name;
  }
}

TEST(CliMusic, SurroundMixesToStereoWithoutClipping) {
  ScratchFolder scratch;
  // Every channel at full scale, all in phase: the worst case for a mix. Six
  // (5.1) go through the resampler's matrix; more than eight are folded first.
  const std::string full = "sin(2*PI*440*t)";
  // The layout is appended to the source's options: six channels are declared as 5.1, while ten
  // are left without a named layout.
  for (const auto& [name, channels, layout] : {std::tuple{"six", 6, ":c=5.1"}, std::tuple{"ten", 10, ""}}) {
    // One expression for each channel, joined by bars, all the same sine.
    std::string all = full;
    for (int c = 1; c < channels; ++c) all += "|" + full;
    // Stored as 32-bit float, so the full-scale peaks reach the program without being rounded or
    // cut by an integer format.
    const auto made =
        testing::Run(FFMPEG_BINARY,
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=" + all + ":s=48000:d=1" + layout,
                      "-c:a", "pcm_f32le", (scratch.Path() / (std::string(name) + ".wav")).string()},
                     fs::current_path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Two containers, because their sound goes through different encoders: AAC for mp4 and Opus
    // for webm.
    for (const char* container : {".mp4", ".webm"}) {
      const std::string output = std::string(name) + container;
      const auto run = RunTressil(
          {"render", std::string(name) + ".wav", "--size", "32x18", "-q", "-o", output}, scratch.Path());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(ProbeStream(scratch.Path() / output, "a").at("channels"), "2");
      // The encoder's own ripple stays well under a decibel; a plain sum reaches +5.8 dB.
      EXPECT_LT(PeakDb(scratch.Path() / output), 0.5) << output;
      // And the whole song is there: a full-scale tone's level, not a few samples of it.
      EXPECT_GT(LevelDb(scratch.Path() / output, "RMS level dB"), -4.0) << output;
    }
  }
}

// A float WAV of 3 s at 44.1 kHz whose samples are a tone, but for a few.
void WriteFloatWav(const fs::path& file, const std::vector<std::pair<int, float>>& odd) {
  const int frames = 3 * 44100;
  // Interleaved stereo: frame i occupies elements 2i and 2i + 1.
  std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    samples[2 * i] = samples[2 * i + 1] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 300.0 * i / 44100));
  }
  // Applied after the tone, to both channels. The positions count frames, not seconds, and must
  // stay below 132300.
  for (const auto& [at, value] : odd) samples[2 * at] = samples[2 * at + 1] = value;
  std::ofstream out(file, std::ios::binary);
  // Writes the lowest bytes first, as WAV wants them: put(44100, 4) gives 0x44, 0xAC, 0, 0.
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out.put(static_cast<char>(value >> (8 * b)));
  };
  // Four bytes a sample: 264600 samples make 1058400 bytes.
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 4);
  out << "RIFF";
  // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk with its
  // header and 8 for the header of the data chunk, 36 in all, plus the samples.
  put(36 + data, 4);
  out << "WAVEfmt ";
  // In order: the chunk's length, format 3 for floating point, two channels, the sample rate,
  // bytes per second, bytes per frame and bits per sample.
  put(16, 4), put(3, 2), put(2, 2), put(44100, 4), put(44100 * 8, 4), put(8, 2), put(32, 2);
  out << "data";
  put(data, 4);
  out.write(reinterpret_cast<const char*>(samples.data()), data);
}

TEST(CliMusic, SamplesThatAreNotFiniteOrHugeStillRender) {
  ScratchFolder scratch;
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    // Pairs of a frame's position and the value put there; 44100 is exactly one second into the
    // song.
    std::vector<std::pair<int, float>> odd;
  } cases[] = {
      {"nan.wav", {{44100, std::numeric_limits<float>::quiet_NaN()}}},
      {"inf.wav", {{44100, inf}, {50000, -inf}}},
      {"huge.wav", {{44100, 1e30f}, {60000, -1e30f}}},
  };
  for (const auto& c : cases) {
    WriteFloatWav(scratch.Path() / c.name, c.odd);
    // The mp4 puts the odd samples through the sound encoder as well; the raw output has only the
    // pictures drawn from them.
    for (const char* output : {"out.mp4", "out.raw"}) {
      const auto run =
          RunTressil({"render", c.name, "--size", "16x16", "-q", "-y", "-o", output}, scratch.Path());
      EXPECT_EQ(run.exitCode, 0) << c.name << " to " << output << ": " << run.err;
    }
    // All of the 3 s at 30 frames a second: a bad sample must not cut the song short.
    EXPECT_EQ(VideoFrames(scratch.Path() / "out.mp4"), 90) << c.name;
    // A sample of 1e30 is far above full scale, so this holds only if such values are limited
    // before they are encoded.
    EXPECT_LT(PeakDb(scratch.Path() / "out.mp4"), 0.5) << c.name;
  }
}

// Where the output goes, and what it must leave alone.
TEST(CliMusic, OutputTargets) {
  // Changing a file's owner and mounting a file system need root; without it those parts are left
  // out and the rest still runs.
  const bool root = geteuid() == 0;
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* mentions;  // in the one complaint; empty: none expected
  } cases[] = {
      {"the input as output", {"render", "in.wav", "-o", "in.wav", "-y"}, 2, "it is an input"},
      {"a hard link to the input", {"render", "in.wav", "-o", "hard.mp4", "-y"}, 2, "it is an input"},
      {"a link to the input", {"render", "in.wav", "-o", "soft.mp4", "-y"}, 2, "it is an input"},
      {"the default output of a music video, once taken",
       {"render", "talk.mp4", "-o", "talk.tressil.mp4"},
       2,
       "give -y"},
      {"an unknown extension", {"render", "in.wav", "-o", "clip.gif"}, 2, "cannot tell what to write"},
      {"a png file", {"render", "in.wav", "-o", "shot.png"}, 2, "folder"},
      {"an existing output", {"render", "in.wav", "-o", "old.mp4"}, 2, "give -y"},
      {"an existing output, -n", {"render", "in.wav", "-o", "old.mp4", "-n"}, 0, "kept it"},
      {"existing frames", {"render", "in.wav", "-o", "frames"}, 2, "give -y"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, because a render that wrongly succeeded would change what the next
    // one finds.
    ScratchFolder scratch;
    Make(scratch.Path() / "in.wav", {"-c:a", "pcm_s16le"}, 0.2);
    // WAV data under an mp4 name: -f wav overrides the container that ffmpeg would choose from the
    // extension.
    Make(scratch.Path() / "talk.mp4", {"-c:a", "pcm_s16le", "-f", "wav"}, 0.2);
    // A hard link has another name but the same file behind it, so comparing paths would not show
    // that writing here destroys the input. The symbolic link below is the same trap by another
    // route.
    fs::create_hard_link(scratch.Path() / "in.wav", scratch.Path() / "hard.mp4");
    fs::create_symlink("in.wav", scratch.Path() / "soft.mp4");
    std::ofstream(scratch.Path() / "old.mp4") << "old";
    std::ofstream(scratch.Path() / "talk.tressil.mp4") << "old";
    fs::create_directories(scratch.Path() / "frames");
    // A name in the form the program gives its frames, which makes the folder look like an earlier
    // render and not like a folder of other files.
    std::ofstream(scratch.Path() / "frames" / "frame-000001.png") << "old";
    const auto before = scratch.Entries();
    // The contents are kept as well as the names: an input that was overwritten in place would
    // still be listed in the folder.
    const auto inBefore = ReadBytes(scratch.Path() / "in.wav");
    const auto talkBefore = ReadBytes(scratch.Path() / "talk.mp4");
    std::vector<std::string> args = c.args;
    // A tiny picture, so that a case which gets as far as rendering is quick.
    args.insert(args.end(), {"--size", "16x16"});
    const auto run = RunTressil(args, scratch.Path());
    EXPECT_EQ(run.exitCode, c.status) << c.what << ": " << run.err;
    const auto complaints = Complaints(run.err);
    // The -n case also expects one line, although its status is 0: keeping the old file is
    // reported but is no error.
    ASSERT_EQ(complaints.size(), 1u) << c.what << ": " << run.err;
    EXPECT_NE(complaints[0].find(c.mentions), std::string::npos) << c.what << ": " << complaints[0];
    EXPECT_EQ(scratch.Entries(), before) << c.what;
    EXPECT_EQ(ReadBytes(scratch.Path() / "in.wav"), inBefore) << c.what;
    EXPECT_EQ(ReadBytes(scratch.Path() / "talk.mp4"), talkBefore) << c.what;
    // Still the three bytes of "old".
    EXPECT_EQ(ReadBytes(scratch.Path() / "old.mp4").size(), 3u) << c.what;
  }

  {
    // A music video's default output would be itself: it gets a name of its own.
    ScratchFolder scratch;
    Make(scratch.Path() / "talk.mp4", {"-c:a", "pcm_s16le", "-f", "wav"}, 0.2);
    const auto talkBefore = ReadBytes(scratch.Path() / "talk.mp4");
    const auto run = RunTressil({"render", "talk.mp4", "--size", "16x16", "-q"}, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Exactly these two names: the new video beside the song, and no temporary file.
    EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"talk.mp4", "talk.tressil.mp4"}));
    EXPECT_EQ(ReadBytes(scratch.Path() / "talk.mp4"), talkBefore);
  }

  // Replacing keeps what the old file was: its mode, owner, other names, and links.
  ScratchFolder scratch;
  Make(scratch.Path() / "in.wav", {"-c:a", "pcm_s16le"}, 0.2);
  const fs::path old = scratch.Path() / "old.mp4";
  std::ofstream(old) << "old";
  // Owner-only access, unlike the mode a newly created file usually has, so a replacement that
  // forgot the mode would show.
  ASSERT_EQ(chmod(old.c_str(), 0600), 0);
  if (root) {
    ASSERT_EQ(chown(old.c_str(), 65534, 65534), 0);
  }
  // A second name for the same file. It shows the new video only if the old file itself is filled
  // again; renaming a new file over old.mp4 would leave the old contents here.
  fs::create_hard_link(old, scratch.Path() / "other-name.mp4");
  fs::create_symlink("old.mp4", scratch.Path() / "link.mp4");
  // First by its own name, then through the symbolic link, which has to be followed and not
  // replaced by a file.
  for (const char* output : {"old.mp4", "link.mp4"}) {
    const auto run =
        RunTressil({"render", "in.wav", "--size", "16x16", "-q", "-y", "-o", output}, scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << output << ": " << run.err;
    struct stat status {};
    ASSERT_EQ(stat(old.c_str(), &status), 0);
    // The mask drops the bits for the file type and keeps the permissions with setuid, setgid and
    // sticky.
    EXPECT_EQ(status.st_mode & 07777, 0600u) << output;
    if (root) {
      EXPECT_EQ(status.st_uid, 65534u) << output;
    }
    // Two hard links, old.mp4 and other-name.mp4; a symbolic link does not count.
    EXPECT_EQ(status.st_nlink, 2u) << output;
    EXPECT_TRUE(fs::is_symlink(scratch.Path() / "link.mp4")) << output;
    // Read through the other name on purpose: 0.2 s at 30 frames a second make 6 frames.
    EXPECT_EQ(VideoFrames(scratch.Path() / "other-name.mp4"), 6) << output;
  }
  EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"in.wav", "old.mp4", "other-name.mp4", "link.mp4"}));

  // Frames folders that cannot be renamed are filled in place: a link to a
  // folder, and a mount point.
  fs::create_directories(scratch.Path() / "real");
  // A number beyond the six frames of this song, so the new frames cannot overwrite it; it goes
  // only if the old frames are cleared out.
  std::ofstream(scratch.Path() / "real" / "frame-000009.png") << "old";
  fs::create_directory_symlink("real", scratch.Path() / "linked");
  std::vector<fs::path> places{"linked"};
  fs::create_directories(scratch.Path() / "mounted");
  // The mount is tried only as root, and it may still be refused, as in a container; then only the
  // link is tested.
  const bool mounted =
      root && mount("tressil-test", (scratch.Path() / "mounted").c_str(), "tmpfs", 0, "size=16m") == 0;
  if (mounted) places.push_back("mounted");
  for (const fs::path& place : places) {
    const auto run =
        RunTressil({"render", "in.wav", "--size", "16x16", "-q", "-y", "-o", place.string()}, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << place << ": " << run.err;
    std::set<std::string> frames;
    // Collects the names through the place as given, so for the link this reads the folder behind
    // it.
    for (const auto& e : fs::directory_iterator(scratch.Path() / place))
      frames.insert(e.path().filename().string());
    EXPECT_EQ(frames.size(), 6u) << place;
    EXPECT_EQ(frames.count("frame-000009.png"), 0u) << place << ": the old frames stay";
  }
  EXPECT_TRUE(fs::is_symlink(scratch.Path() / "linked"));
  // The scratch folder cannot be removed while something is mounted in it. The checks after the
  // mount are EXPECTs, so a failed one does not return before this line.
  if (mounted) umount((scratch.Path() / "mounted").c_str());
}

TEST(CliMusic, ContainersFollowTheOutputsName) {
  ScratchFolder scratch;
  Make(scratch.Path() / "in.flac", {"-c:a", "flac"}, 0.5);
  const struct {
    const char* output;
    std::vector<std::string> extra;
    // ffprobe names the family of containers, not the extension: mp4 and mov share one name, as do
    // mkv and webm.
    const char* formatName;
    const char* video;
    const char* audio;
    const char* tag = nullptr;  // the video's sample entry, where players look for one
  } cases[] = {
      {"clip.mp4", {}, "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", "avc1"},
      {"clip.mov", {"--video-codec", "hevc"}, "mov,mp4,m4a,3gp,3g2,mj2", "hevc", "aac", "hvc1"},
      {"hevc.mp4", {"--video-codec", "hevc"}, "mov,mp4,m4a,3gp,3g2,mj2", "hevc", "aac", "hvc1"},
      {"clip.mkv", {"--video-codec", "vp9"}, "matroska,webm", "vp9", "aac"},
      {"clip.webm", {}, "matroska,webm", "vp9", "opus"},
      {"av1.webm", {"--video-codec", "av1"}, "matroska,webm", "av1", "opus"},
      {"x264.mkv",
       {"--crf", "30", "--preset", "ultrafast", "--audio-bitrate", "96k"},
       "matroska,webm",
       "h264",
       "aac"},
  };
  for (const auto& c : cases) {
    // AV1's encoder takes no less than 64x64.
    std::vector<std::string> args{"render", "in.flac", "--size", "64x64", "-q", "-o", c.output};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto run = RunTressil(args, scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << c.output << ": " << run.err;
    // Read from the finished file and not from the name, so a container that does not fit its
    // extension is caught.
    EXPECT_EQ(ProbeFormat(scratch.Path() / c.output, "format_name"), c.formatName) << c.output;
    EXPECT_EQ(ProbeStream(scratch.Path() / c.output, "v").at("codec_name"), c.video) << c.output;
    EXPECT_EQ(ProbeStream(scratch.Path() / c.output, "a").at("codec_name"), c.audio) << c.output;
    // Rows that give no tag leave it null: the Matroska and WebM outputs are not checked for one.
    if (c.tag)
      EXPECT_EQ(ProbeStream(scratch.Path() / c.output, "v").at("codec_tag_string"), c.tag) << c.output;
  }
}

TEST(CliMusic, FractionalFrameRatesCountFramesOfTheSong) {
  ScratchFolder scratch;
  Make(scratch.Path() / "in.wav", {"-c:a", "pcm_s16le"}, 10.0);
  const struct {
    const char* fps;
    // For 30000/1001 that is 299.7, so 300; for 24000/1001 it is 239.76, so 240; 12.5 gives
    // exactly 125.
    int frames;  // ceil(10 s × fps)
    // The exact fraction the file must carry. The decimal 29.97 has to become 30000/1001 and not
    // 2997/100.
    const char* rate;
  } cases[] = {{"30000/1001", 300, "30000/1001"},
               {"29.97", 300, "30000/1001"},
               {"23.976", 240, "24000/1001"},
               {"12.5", 125, "25/2"}};
  for (const auto& c : cases) {
    const auto run = RunTressil(
        {"render", "in.wav", "--size", "16x16", "-q", "-y", "--fps", c.fps, "-o", "out.mp4"}, scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << c.fps << ": " << run.err;
    // Without the section's name in the csv output, the answer is the fraction alone and a
    // newline.
    const auto probe =
        testing::Run(FFPROBE_BINARY,
                     {"-v", "error", "-select_streams", "v", "-show_entries", "stream=r_frame_rate", "-of",
                      "csv=p=0", (scratch.Path() / "out.mp4").string()},
                     fs::current_path());
    EXPECT_EQ(probe.out, std::string(c.rate) + "\n") << c.fps;
    EXPECT_EQ(VideoFrames(scratch.Path() / "out.mp4"), c.frames) << c.fps;
  }
}

TEST(CliMusic, APartOfASongWithItsTagsAndTheSettingsToMakeItAgain) {
  ScratchFolder scratch;
  Make(scratch.Path() / "in.flac",
       {"-c:a", "flac", "-metadata", "title=Night Bus", "-metadata", "artist=The Lamps", "-metadata",
        "album=Late", "-metadata", "date=1999"},
       3.0);
  // From 1 s to 2.5 s is 1.5 s, which at 30 frames a second makes 45 frames.
  const auto run = RunTressil({"render", "in.flac", "--size", "32x18", "-q", "--seed", "9", "--start", "1",
                               "--end", "2.5", "--between", "fade", "-o", "part.mp4"},
                              scratch.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const fs::path part = scratch.Path() / "part.mp4";
  EXPECT_EQ(VideoFrames(part), 45);
  EXPECT_NEAR(ProbeNumber(ProbeStream(part, "a"), "duration"), 1.5, 0.05);
  EXPECT_EQ(ProbeFormat(part, "TAG:title"), "Night Bus");
  EXPECT_EQ(ProbeFormat(part, "TAG:artist"), "The Lamps");
  EXPECT_EQ(ProbeFormat(part, "TAG:album"), "Late");
  EXPECT_EQ(ProbeFormat(part, "TAG:date"), "1999");
  // The end is kept as a count of frames and the rate as a fraction, so reading the comment back
  // needs no rounding. The options not given here are written out too.
  EXPECT_EQ(ProbeFormat(part, "TAG:comment"),
            "Tressil 1.0.0.0; seed 9; size 32x18; fps 30/1; between fade; start 1; frames 45");

  // --like takes the settings back: the same frames as giving them all again.
  ASSERT_EQ(RunTressil({"render", "--like", "part.mp4", "in.flac", "-q", "--format", "raw", "-o", "like.raw"},
                       scratch.Path())
                .exitCode,
            0);
  // Uses --frames 45 where the video was made with --end 2.5: both have to describe the same part
  // of the song.
  ASSERT_EQ(RunTressil({"render", "in.flac", "--size", "32x18", "-q", "--seed", "9", "--start", "1",
                        "--frames", "45", "--between", "fade", "--format", "raw", "-o", "again.raw"},
                       scratch.Path())
                .exitCode,
            0);
  const auto like = ReadBytes(scratch.Path() / "like.raw");
  // Four bytes a pixel: 45 frames of 32x18 make 103680 bytes. Checking the size first also rules
  // out two empty files that compare equal.
  EXPECT_EQ(like.size(), 45u * 32 * 18 * 4);
  EXPECT_EQ(like, ReadBytes(scratch.Path() / "again.raw"));
}

// --like makes the same frames again for starts and rates whose text is long
// or inexact: the comment keeps each number exactly.
TEST(CliMusic, LikeMakesTheSameFramesForAwkwardStartsAndRates) {
  ScratchFolder scratch;
  Make(scratch.Path() / "in.wav", {"-c:a", "pcm_s16le"}, 2.0);
  const struct {
    const char* start;
    const char* fps;
  } cases[] = {{"1.123456", "30"},
               {"0.1", "29.97"},
               {"0.333333333333333314829616256247", "24.0"},
               {"0:01.0000001", "30000/1001"},
               {"1234ms", "25.5"},
               {"0.00001s", "119.88"}};
  for (const auto& c : cases) {
    const std::string label = std::string(c.start) + " at " + c.fps;
    // Size, seed and number of frames are given to the first two renders only; the third has to
    // find them in the video's comment.
    const std::vector<std::string> common{"in.wav", "-q", "-y",       "--size", "16x16",
                                          "--seed", "5",  "--frames", "4"};
    // The reference: frames made straight from the options, with no comment in between.
    std::vector<std::string> direct{"render", "--start", c.start, "--fps", c.fps, "-o", "direct.raw"};
    direct.insert(direct.end(), common.begin(), common.end());
    // The same options again, but into a video, because only its comment is wanted.
    std::vector<std::string> video{"render", "--start", c.start, "--fps", c.fps, "-o", "first.mkv"};
    video.insert(video.end(), common.begin(), common.end());
    ASSERT_EQ(RunTressil(direct, scratch.Path()).exitCode, 0) << label;
    ASSERT_EQ(RunTressil(video, scratch.Path()).exitCode, 0) << label;
    // Only the song and the video are named here, so a start or rate that lost digits in the
    // comment would shift the frames.
    const auto again =
        RunTressil({"render", "in.wav", "--like", "first.mkv", "-q", "-y", "-o", "like.raw"}, scratch.Path());
    ASSERT_EQ(again.exitCode, 0) << label << ": " << again.err;
    const auto first = ReadBytes(scratch.Path() / "direct.raw");
    const auto like = ReadBytes(scratch.Path() / "like.raw");
    // Four frames of 16x16 with four bytes a pixel: 4096 bytes. The loop below reads that much
    // from both files, so the sizes are asserted first.
    ASSERT_EQ(first.size(), 4u * 16 * 16 * 4) << label;
    ASSERT_EQ(like.size(), first.size()) << label;
    // Compared frame by frame, so that a failure tells which frames differ: a wrong rate could
    // leave frame 0 equal and change the later ones. Each frame is 256 pixels further on.
    for (int n = 0; n < 4; ++n) {
      const auto* a = reinterpret_cast<const std::uint32_t*>(first.data()) + n * 16 * 16;
      const auto* b = reinterpret_cast<const std::uint32_t*>(like.data()) + n * 16 * 16;
      EXPECT_EQ(tressil::testing::HashFrame(a, 16, 16, 16), tressil::testing::HashFrame(b, 16, 16, 16))
          << label << ", frame " << n;
    }
  }
}

// Values in an earlier video's comment go through the options' own checks.
TEST(CliMusic, LikeRefusesWhatTheOptionsRefuse) {
  ScratchFolder scratch;
  // A full set of settings. The rows below each spoil one thing in such a set: a value out of
  // range, a setting given twice, an unknown word or one left out.
  const std::string good = "seed 1; size 16x16; fps 30/1; between clear; start 0; frames 3";
  const struct {
    const char* comment;
    // The setting as the comment has it, so the user can see which part was refused.
    const char* mentions;
  } cases[] = {
      {"seed 1; size 16x16; fps 30/1; between clear; start inf; frames 3", "start inf"},
      {"seed 1; size 16x16; fps 30/1; between clear; start 1e308; frames 3", "start 1e308"},
      {"seed 99999999999; size 16x16; fps 30/1; between clear; start 0; frames 3", "seed 99999999999"},
      {"seed -1; size 16x16; fps 30/1; between clear; start 0; frames 3", "seed -1"},
      {"seed 1; size 16x16; size 0x0; fps 30/1; between clear; start 0; frames 3", "size"},
      {"seed 1; size 16x16; fps 30/1; between clear; start 0; frames 3; seed 2", "twice"},
      {"seed 1; size 16x16; fps 30/1; between sideways; start 0; frames 3", "between sideways"},
      {"seed 1; size 16x16; fps 30/1; between clear; frames 3", "start"},
  };
  for (const auto& c : cases) {
    // Made by ffmpeg with a comment in the program's own form, since the program itself would not
    // write such values.
    Make(scratch.Path() / "made.mkv",
         {"-c:a", "flac", "-metadata", std::string("comment=Tressil 1.0.0.0; ") + c.comment}, 0.2);
    const auto run = RunTressil({"render", "--like", "made.mkv", "-q", "--format", "raw", "-o", "out.raw"},
                                scratch.Path());
    EXPECT_EQ(run.exitCode, 2) << c.comment;
    const auto complaints = testing::Complaints(run.err);
    ASSERT_EQ(complaints.size(), 1u) << run.err;
    EXPECT_NE(complaints[0].find(c.mentions), std::string::npos) << complaints[0];
    // The message has to name the option as well, because the user never typed the refused value.
    EXPECT_NE(complaints[0].find("--like"), std::string::npos) << complaints[0];
    EXPECT_FALSE(fs::exists(scratch.Path() / "out.raw")) << c.comment;
  }
  // A well-formed comment passes, and a FIFO is refused at once, not waited on.
  Make(scratch.Path() / "made.mkv", {"-c:a", "flac", "-metadata", "comment=Tressil 1.0.0.0; " + good}, 0.2);
  // The same kind of file with a good comment: this shows that the refusals above came from the
  // values and not from the file.
  EXPECT_EQ(
      RunTressil({"render", "--like", "made.mkv", "-q", "--format", "raw", "-o", "out.raw"}, scratch.Path())
          .exitCode,
      0);
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and here nobody
  // does.
  ASSERT_EQ(mkfifo((scratch.Path() / "pipe").c_str(), 0600), 0);
  const auto fifo =
      RunTressil({"render", "--like", "pipe", "-q", "--format", "raw", "-o", "fifo.raw"}, scratch.Path());
  // A program that waited on the pipe would end up here.
  ASSERT_FALSE(fifo.timedOut);
  EXPECT_EQ(fifo.exitCode, 2) << fifo.err;
  EXPECT_NE(fifo.err.find("not a video file"), std::string::npos) << fifo.err;
}

// A file with two audio streams and the tags of a collection, made by ffmpeg:
// the stream picked as ffmpeg's 0:a:N, its packets copied as they are, the tags
// kept and overridden, the progress read as a program reads it.
TEST(CliMusic, AudioStreamsCopiesTagsAndProgressAsFfmpegUsersExpect) {
  ScratchFolder scratch;
  // Stream 0 is a 220 Hz tone and stream 1 an 880 Hz tone, so their packets differ and a wrong
  // choice of stream shows.
  const auto made = testing::Run(FFMPEG_BINARY,
                                 {"-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=frequency=220:duration=1.5",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=frequency=880:duration=1.5",
                                  "-map",
                                  "0:a",
                                  "-map",
                                  "1:a",
                                  "-c:a",
                                  "aac",
                                  "-b:a",
                                  "96k",
                                  "-metadata",
                                  "title=Two",
                                  "-metadata",
                                  "track=3/12",
                                  "-metadata",
                                  "disc=1/2",
                                  "-metadata",
                                  "genre=Rock",
                                  "-metadata",
                                  "album_artist=The Band",
                                  "-metadata",
                                  "composer=Someone",
                                  (scratch.Path() / "two.m4a").string()},
                                 scratch.Path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // One line for each packet, with its time, its duration and a hash of its bytes: two equal texts
  // mean the same packets at the same times, without decoding anything.
  const auto packets = [&](const std::string& file, const std::string& stream) {
    return testing::Run(FFPROBE_BINARY,
                        {"-v", "error", "-select_streams", stream, "-show_packets", "-show_data_hash", "md5",
                         "-show_entries", "packet=pts,duration,data_hash", "-of", "csv=p=0", file},
                        scratch.Path())
        .out;
  };

  const auto run = RunTressil(
      {"render", "two.m4a", "--size", "32x32", "--audio-stream", "1", "--audio-codec", "copy", "--metadata",
       "title=Another", "--metadata", "genre=", "-v", "error", "--progress", "-", "-o", "two.mp4"},
      scratch.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "") << "-v error is quiet, not a song";
  const std::string copied = packets("two.mp4", "a:0");
  // Two failed probes would both give empty text and pass as equal, so this has to hold before the
  // comparison means anything.
  EXPECT_FALSE(copied.empty());
  EXPECT_EQ(copied, packets("two.m4a", "a:1"));
  // The other stream must differ, or the check above could not tell a right choice from a wrong
  // one.
  EXPECT_NE(copied, packets("two.m4a", "a:0"));
  const fs::path video = scratch.Path() / "two.mp4";
  EXPECT_EQ(ProbeFormat(video, "TAG:title"), "Another");
  // Given with nothing after the equals sign, which removes the song's own "Rock".
  EXPECT_EQ(ProbeFormat(video, "TAG:genre"), "");
  EXPECT_EQ(ProbeFormat(video, "TAG:track"), "3/12");
  EXPECT_EQ(ProbeFormat(video, "TAG:disc"), "1/2");
  EXPECT_EQ(ProbeFormat(video, "TAG:album_artist"), "The Band");
  EXPECT_EQ(ProbeFormat(video, "TAG:composer"), "Someone");

  // The progress blocks on standard output: each whole, the last one the end.
  std::istringstream lines(run.out);
  // Starts with one open block. A line starting with "progress=" is the last of its block, so the
  // next block is opened right after it.
  std::vector<std::map<std::string, std::string>> blocks(1);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    blocks.back()[line.substr(0, eq)] = line.substr(eq + 1);
    if (line.rfind("progress=", 0) == 0) blocks.emplace_back();
  }
  // Drops the block opened after the last "progress=" line. With no output at all this removes the
  // only block, and the next check reports it.
  blocks.pop_back();
  ASSERT_FALSE(blocks.empty()) << run.out;
  // Each key has to be in each block, so a reader can use any block without the ones before it.
  for (const auto& block : blocks) {
    for (const char* key : {"frame", "fps", "out_time_us", "out_time", "speed", "progress"})
      EXPECT_EQ(block.count(key), 1u) << key << " in " << run.out;
  }
  EXPECT_EQ(blocks.back().at("progress"), "end");
  EXPECT_EQ(blocks.back().at("frame"), std::to_string(VideoFrames(video)));
  // Whole microseconds with the fraction cut off: 45 frames are 1500000, 46 would be 1533333.
  EXPECT_EQ(blocks.back().at("out_time_us"), std::to_string(VideoFrames(video) * 1'000'000 / 30));
  EXPECT_EQ(blocks.back().at("out_time").substr(0, 9), "00:00:01.") << blocks.back().at("out_time");

  // A stream that is not there: the ones that are, in one line.
  const auto missing =
      RunTressil({"render", "two.m4a", "--audio-stream", "2", "-o", "none.mp4"}, scratch.Path());
  EXPECT_EQ(missing.exitCode, 2);
  ASSERT_EQ(Complaints(missing.err).size(), 1u) << missing.err;
  // Streams are counted from 0, so with two of them number 2 is the first that does not exist.
  EXPECT_NE(missing.err.find("2 audio streams (0 aac"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(scratch.Path() / "none.mp4"));
  // A codec the container cannot hold is refused before anything is written.
  const auto webm =
      RunTressil({"render", "two.m4a", "--audio-codec", "copy", "-o", "two.webm"}, scratch.Path());
  EXPECT_EQ(webm.exitCode, 2) << webm.err;
  EXPECT_NE(webm.err.find("aac sound cannot go into webm"), std::string::npos) << webm.err;
  EXPECT_FALSE(fs::exists(scratch.Path() / "two.webm"));
}

TEST(CliMusic, ABatchRendersEverySongAndTellsWhichFailed) {
  // One song at a time, then as many at once as there are songs: the result and the summary must
  // be the same.
  for (const char* jobs : {"1", "3"}) {
    ScratchFolder scratch;
    Make(scratch.Path() / "a.wav", {"-c:a", "pcm_s16le"}, 0.5);
    // In the middle of the list, so that a batch which stopped at the first failure would leave
    // c.m4a unrendered.
    std::ofstream(scratch.Path() / "bad.mp3") << "not music";
    Make(scratch.Path() / "c.m4a", {"-c:a", "aac"}, 0.5);
    fs::create_directories(scratch.Path() / "out");
    const auto run =
        RunTressil({"render", "a.wav", "bad.mp3", "c.m4a", "--size", "16x16", "-o", "out", "--jobs", jobs},
                   scratch.Path());
    // One failed song is enough for a failing status, although the other two were written.
    EXPECT_EQ(run.exitCode, 2) << jobs << ": " << run.err;
    EXPECT_NE(run.err.find("'bad.mp3' is not an audio file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tressil: 2 songs rendered, 0 skipped, 1 failed, 0 not started\n"),
              std::string::npos)
        << run.err;
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(scratch.Path() / "out"))
      made.insert(e.path().filename().string());
    // Each output takes its song's name with the new extension, and the failed song leaves nothing
    // behind.
    EXPECT_EQ(made, (std::set<std::string>{"a.mp4", "c.mp4"})) << jobs;
    // Half a second is 15 frames; AAC may add a little, so more is allowed.
    EXPECT_GE(VideoFrames(scratch.Path() / "out" / "c.mp4"), 15) << jobs;
  }
}

TEST(CliMusic, MessagesSayWhatHappened) {
  ScratchFolder scratch;
  Make(scratch.Path() / "song.wav", {"-c:a", "pcm_s16le"}, 0.2);
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    // Empty when no complaint is expected; otherwise the text to look for in the one that is.
    const char* says;
  } cases[] = {
      {"-V", {"-V"}, 0, ""},
      {"an option before the song", {"render", "--crf", "18", "song.wav", "-o", "a.mp4"}, 0, ""},
      {"a fractional rate", {"render", "song.wav", "--fps", "29.97", "-o", "b.mp4"}, 0, ""},
      {"standard input, empty", {"render", "-", "-o", "c.mp4"}, 2, "tressil: standard input is empty"},
      {"mp4 to a pipe", {"render", "song.wav", "-o", "/dev/stdout"}, 2, "cannot be written to a pipe"},
      {"a missing song", {"render", "gone.wav"}, 2, "cannot open 'gone.wav': No such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Only -V stands alone; the render options would make no sense after it.
    if (args.size() > 1) args.insert(args.end(), {"--size", "16x16", "-q"});
    // Standard output is a pipe here, as in `tressil render ... | less`.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the child opens its end by name
    testing::Running running(args, scratch.Path(), "/proc/self/fd/" + std::to_string(ends[1]));
    // The parent has to close its copy of the writing end, or the loop below would never see the
    // end of the output.
    close(ends[1]);
    std::string out;
    char block[4096];
    // Reads until the program closes its end. This comes before Wait, because a program blocked on
    // a full pipe would not finish.
    for (ssize_t got; (got = read(ends[0], block, sizeof block)) > 0;)
      out.append(block, static_cast<std::size_t>(got));
    close(ends[0]);
    const auto run = running.Wait();
    EXPECT_EQ(run.exitCode, c.status) << c.what << ": " << run.err;
    if (std::string(c.says).empty()) {
      EXPECT_TRUE(Complaints(run.err).empty()) << c.what << ": " << run.err;
    } else {
      ASSERT_EQ(Complaints(run.err).size(), 1u) << c.what << ": " << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
    }
    // The version goes to standard output and not to standard error, so that a script can capture
    // it.
    if (std::string(c.what) == "-V") {
      EXPECT_EQ(out, "tressil 1.0.0.0\n");
    }
  }
  // A song on standard input.
  const auto piped = testing::Run(
      "/bin/sh", {"-c", std::string(TRESSIL_BINARY) + " render - --size 16x16 -q -o d.mp4 < song.wav"},
      scratch.Path());
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(VideoFrames(scratch.Path() / "d.mp4"), 6);
}

// Waits until `done` or a few seconds have passed.
template <class Done>
bool Eventually(Done done) {
  // Uses the steady clock, so that a change of the system's time can neither shorten nor stretch
  // the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition is looked at before the time, so one that already holds returns at once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(CliMusic, PipesAndSignalsEndRendersAsShellUsersExpect) {
  // At 30 frames a second this is 18000 frames of 9216 bytes, about 166 MB: far more than a pipe
  // holds, so the render cannot end by itself unless somebody reads it all.
  const std::vector<std::string> longRender{"render",   "--size", "64x36", "--duration", "600",
                                            "--format", "raw",    "-o",    "-"};
  {
    // A reader that stops early, as `| head -c` does: a quiet end.
    ScratchFolder scratch;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the child opens its end by name
    testing::Running running(longRender, scratch.Path(), "/proc/self/fd/" + std::to_string(ends[1]));
    close(ends[1]);
    char block[65536];
    // Some output has to arrive first, which shows that the render is already writing when its
    // reader goes away.
    ASSERT_GT(read(ends[0], block, sizeof block), 0);
    // The last reading end: from here on, the program's writes to the pipe fail.
    close(ends[0]);
    const auto run = running.Wait();
    // A reader that has had enough is no error, so the status is 0.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Complaints(run.err).empty() || run.err.find("Broken pipe") == std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Broken pipe"), std::string::npos) << run.err;
  }
  {
    // A reader that never reads: one SIGTERM still ends the render.
    ScratchFolder scratch;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the child opens its end by name
    testing::Running running(longRender, scratch.Path(), "/proc/self/fd/" + std::to_string(ends[1]));
    close(ends[1]);
    // Time for the pipe to fill, so that the signal finds the render waiting in a write. With the
    // usual 64 KiB on Linux that takes about seven frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    running.Signal(SIGTERM);
    const auto run = running.Wait();
    // Closed only after the program has ended: closing it earlier would end the render through the
    // broken pipe and not through the signal.
    close(ends[0]);
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
    EXPECT_NE(run.err.find("standard output got the first"), std::string::npos) << run.err;
  }
  {
    // Interrupted while a reader takes everything: the count said is what it got.
    ScratchFolder scratch;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the child opens its end by name
    testing::Running running(longRender, scratch.Path(), "/proc/self/fd/" + std::to_string(ends[1]));
    close(ends[1]);
    constexpr std::size_t kFrameBytes = 64 * 36 * 4;
    std::size_t got = 0;
    char block[65536];
    // At least 300 frames, 2764800 bytes, so the signal comes in the middle of a steady flow.
    while (got < 300 * kFrameBytes) {
      const ssize_t n = read(ends[0], block, sizeof block);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    running.Signal(SIGINT);
    // Whatever the program wrote before it ended is still in the pipe and belongs to the count.
    for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;) got += static_cast<std::size_t>(n);
    close(ends[0]);
    const auto run = running.Wait();
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    // With 2770000 bytes, for example, this expects 300 frames and part of the next, since 5200
    // bytes remain.
    const std::string said = "standard output got the first " + std::to_string(got / kFrameBytes) +
                             " frames" + (got % kFrameBytes != 0 ? " and part of the next" : "");
    EXPECT_NE(run.err.find(said), std::string::npos) << got << " bytes: " << run.err;
  }
  {
    // Two signals at once during a png render: the frames so far go too.
    ScratchFolder scratch;
    testing::Running running(
        {"render", "--size", "320x240", "--duration", "600", "--format", "png", "-o", "frames"},
        scratch.Path());
    // Waits for a folder with something in it, under whatever temporary name the program uses: an
    // empty one would not test the removal of frames.
    ASSERT_TRUE(Eventually([&] {
      for (const auto& e : fs::directory_iterator(scratch.Path())) {
        if (fs::is_directory(e) && !fs::is_empty(e)) return true;
      }
      return false;
    }));
    running.Signal(SIGTERM);
    // Sent at once, so the second may arrive during the clean-up; it must not cut that short.
    running.Signal(SIGTERM);
    const auto run = running.Wait();
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
    EXPECT_TRUE(scratch.Entries().empty()) << *scratch.Entries().begin();
  }
  {
    // A killed render cannot clean up; the next one to the same place does.
    ScratchFolder scratch;
    // Both outputs use the same scratch folder one after the other, so the folder must be empty
    // again at the end of each round.
    for (const char* output : {"clip.mp4", "frames"}) {
      const std::string format = fs::path(output).has_extension() ? "mp4" : "png";
      testing::Running running(
          {"render", "--size", "64x36", "--duration", "600", "--format", format, "-o", output},
          scratch.Path());
      ASSERT_TRUE(Eventually([&] { return !scratch.Entries().empty(); }));
      // This signal cannot be caught, so the program gets no chance to remove its temporary
      // output.
      running.Signal(SIGKILL);
      running.Wait();
      // Exactly the leftover of the killed render, which the next run has to find and remove.
      ASSERT_EQ(scratch.Entries().size(), 1u) << output;
      const auto again =
          RunTressil({"render", "--size", "16x16", "--frames", "2", "-q", "--format", format, "-o", output},
                     scratch.Path());
      EXPECT_EQ(again.exitCode, 0) << again.err;
      const std::string name = output;
      // Only the finished output remains: the leftover is gone and the new render has left none of
      // its own.
      EXPECT_EQ(scratch.Entries(), std::set<std::string>{name}) << output;
      fs::remove_all(scratch.Path() / name);
    }
  }
  {
    // The output's folder moved away during the render: the same status for every format.
    for (const char* output : {"sub/clip.mp4", "sub/clip.raw", "sub/frames"}) {
      ScratchFolder scratch;
      fs::create_directories(scratch.Path() / "sub");
      // "sub/clip.mp4" has the extension ".mp4", and dropping the dot gives the format;
      // "sub/frames" has none and means png.
      const std::string format =
          fs::path(output).has_extension() ? fs::path(output).extension().string().substr(1) : "png";
      // 200 s are 6000 frames, enough for the render to be still running when its folder is moved.
      testing::Running running(
          {"render", "--size", "16x16", "--duration", "200", "--format", format, "-o", output},
          scratch.Path());
      ASSERT_TRUE(Eventually([&] { return !fs::is_empty(scratch.Path() / "sub"); })) << output;
      // Files already open stay writable after the move, but a path through "sub" no longer leads
      // anywhere, so the trouble can show up long after the start.
      fs::rename(scratch.Path() / "sub", scratch.Path() / "gone");
      const auto run = running.Wait();
      EXPECT_EQ(run.exitCode, 2) << output << ": " << run.err;
      EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << output << ": " << run.err;
    }
  }
}

}  // namespace
}  // namespace tressil::host
