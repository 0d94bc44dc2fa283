// Damaged files and absurd options, end to end. Each run ends in one of two
// ways: exit status 2 with one message naming the file or option and nothing
// left behind, or, for a file whose audio still decodes in part, exit status 0
// with a whole video of what it holds. Never a crash, a hang (the runner kills
// a run that outlasts its timeout) or a half-written output.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "process.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;
using testing::Complaints;
using testing::ProbeNumber;
using testing::ProbeStream;
using testing::RunTressil;
using testing::ScratchFolder;
using Bytes = std::vector<unsigned char>;

// Half a second at 44.1 kHz: 22050 sample frames, 15 frames of video at 30 fps.
constexpr int kRate = 44100;
constexpr int kFrames = 22050;
constexpr int kVideoFrames = 15;

void PutLe(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A PCM WAV file written field by field, so that any field can be wrong.
struct Wav {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = kRate;
  std::uint16_t bits = 16;
  std::uint32_t frames = kFrames;
  std::optional<std::uint32_t> riffSize, fmtSize, dataSize;

  // The samples are 16-bit stereo whatever the header says of them.
  Bytes Build() const {
    const std::uint32_t blockAlign = channels * bits / 8;
    Bytes data;
    for (std::uint32_t i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) {
        const double t = static_cast<double>(i) / kRate;
        const double sample = 20000 * std::sin(2 * std::numbers::pi * (110 + 55 * c) * t);
        PutLe(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)), 2);
      }
    }
    Bytes fmt;
    PutLe(fmt, formatTag, 2);
    PutLe(fmt, channels, 2);
    PutLe(fmt, rate, 4);
    PutLe(fmt, static_cast<std::uint64_t>(rate) * blockAlign, 4);
    PutLe(fmt, blockAlign, 2);
    PutLe(fmt, bits, 2);
    Bytes body{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    PutLe(body, fmtSize.value_or(static_cast<std::uint32_t>(fmt.size())), 4);
    body.insert(body.end(), fmt.begin(), fmt.end());
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    PutLe(body, dataSize.value_or(static_cast<std::uint32_t>(data.size())), 4);
    body.insert(body.end(), data.begin(), data.end());
    Bytes file{'R', 'I', 'F', 'F'};
    PutLe(file, riffSize.value_or(static_cast<std::uint32_t>(body.size())), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
  }
};

// A file in one of libsndfile's compressed formats, made by its own writer.
Bytes Encoded(int format, double seconds, int rate = kRate) {
  static int made = 0;
  const fs::path file = fs::temp_directory_path() /
                        ("tressil-original-" + std::to_string(getpid()) + "-" + std::to_string(++made));
  testing::WriteTestAudio(file, format, 2, rate, seconds);
  Bytes bytes = testing::ReadBytes(file);
  fs::remove(file);
  return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

struct Edit {
  std::size_t at;
  unsigned char value;
};

Bytes With(Bytes bytes, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) bytes.at(e.at) = e.value;
  return bytes;
}

// Where each MPEG-1 Layer III frame starts, walking the frames' own lengths.
std::vector<std::size_t> Mp3FrameStarts(const Bytes& mp3) {
  static constexpr int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr int kHz[4] = {44100, 48000, 32000, 0};
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at + 4 <= mp3.size() && mp3[at] == 0xFF && (mp3[at + 1] & 0xFE) == 0xFA) {
    const int kbps = kKbps[mp3[at + 2] >> 4];
    const int hz = kHz[(mp3[at + 2] >> 2) & 3];
    if (kbps == 0 || hz == 0) break;
    starts.push_back(at);
    at += static_cast<std::size_t>(144 * kbps * 1000 / hz + ((mp3[at + 2] >> 1) & 1));
  }
  return starts;
}

// Sets bits of the third byte (bit rate, sample rate, padding) of the given
// frame headers: keeps those in `keep`, then adds `set`.
Bytes WithHeaders(Bytes mp3, const std::vector<std::size_t>& starts, unsigned char keep, unsigned char set) {
  for (const std::size_t at : starts) mp3[at + 2] = static_cast<unsigned char>((mp3[at + 2] & keep) | set);
  return mp3;
}

// Where a FLAC file's first audio frame starts: after its last metadata block.
std::size_t FlacAudioStart(const Bytes& flac) {
  std::size_t at = 4;
  for (;;) {
    const bool last = (flac.at(at) & 0x80) != 0;
    const std::size_t length = flac.at(at + 1) << 16 | flac.at(at + 2) << 8 | flac.at(at + 3);
    at += 4 + length;
    if (last) return at;
  }
}

enum class Expect { Refused, Renders, Either };

struct FileCase {
  std::string what;
  std::string name;  // the file's name, its extension included
  Bytes bytes;
  Expect expect;
  // Said besides the file's name: why it is refused, or, when it renders, the
  // note that the audio could not be decoded to its end.
  std::string mentions = "";
  int minFrames = kVideoFrames;
  int maxFrames = kVideoFrames;
};

void Check(const FileCase& c) {
  ScratchFolder scratch;
  std::ofstream(scratch.Path() / c.name, std::ios::binary)
      .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
  const auto before = scratch.Entries();
  const auto run =
      RunTressil({"render", c.name, "--size", "16x16", "--seed", "1", "-q", "-o", "out.mp4"}, scratch.Path());
  ASSERT_FALSE(run.timedOut) << c.what << " hung";
  ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 2)
      << c.what << ": exit " << run.exitCode << ": " << run.err;
  if (c.expect == Expect::Refused) {
    EXPECT_EQ(run.exitCode, 2) << c.what << " should be refused";
  } else if (c.expect == Expect::Renders) {
    EXPECT_EQ(run.exitCode, 0) << c.what << " should render: " << run.err;
  }

  if (run.exitCode == 2) {
    const auto complaints = Complaints(run.err);
    ASSERT_EQ(complaints.size(), 1u) << c.what << ": " << run.err;
    EXPECT_EQ(complaints[0].rfind("tressil: ", 0), 0u) << c.what << ": " << complaints[0];
    EXPECT_NE(complaints[0].find("'" + c.name + "'"), std::string::npos) << c.what << ": " << complaints[0];
    EXPECT_NE(complaints[0].find(c.mentions), std::string::npos) << c.what << ": " << complaints[0];
    EXPECT_EQ(scratch.Entries(), before) << c.what << " left something behind";
    return;
  }
  // Quiet: nothing, or the one note that the file is damaged part way.
  const auto notes = Complaints(run.err);
  ASSERT_LE(notes.size(), 1u) << c.what << ": " << run.err;
  if (!c.mentions.empty()) {
    ASSERT_EQ(notes.size(), 1u) << c.what << ": no note of " << c.mentions;
  }
  if (!notes.empty()) {
    // Either the audio stops decoding part way, or damaged stretches were left out.
    EXPECT_EQ(notes[0].rfind("tressil: '" + c.name + "'", 0), 0u) << c.what << ": " << notes[0];
    EXPECT_TRUE(notes[0].find("cannot be decoded past ") != std::string::npos ||
                notes[0].find("' is damaged: ") != std::string::npos)
        << c.what << ": " << notes[0];
    EXPECT_NE(notes[0].find(c.mentions), std::string::npos) << c.what << ": " << notes[0];
  }
  auto after = before;
  after.insert("out.mp4");
  EXPECT_EQ(scratch.Entries(), after) << c.what;
  const auto picture = ProbeStream(scratch.Path() / "out.mp4", "v");
  ASSERT_EQ(picture.count("nb_frames"), 1u) << c.what << ": no readable video";
  const int frames = std::stoi(picture.at("nb_frames"));
  EXPECT_GE(frames, c.minFrames) << c.what;
  EXPECT_LE(frames, c.maxFrames) << c.what;
  // The sound track lasts as long as the video, whatever the header claimed.
  const auto sound = ProbeStream(scratch.Path() / "out.mp4", "a");
  EXPECT_NEAR(ProbeNumber(sound, "duration"), frames / 30.0, 0.05) << c.what;
}

TEST(CliBadInput, DamagedWavHeaders) {
  const auto wav = [](auto change) {
    Wav w;
    change(w);
    return w.Build();
  };
  const Bytes good = Wav{}.Build();
  constexpr std::size_t kHeader = 44;
  const FileCase cases[] = {
      {"a valid file", "good.wav", good, Expect::Renders},
      {"cut in the RIFF header", "cut4.wav", Cut(good, 4), Expect::Refused},
      {"cut before the format chunk", "cut11.wav", Cut(good, 11), Expect::Refused},
      {"cut in the format chunk", "cut20.wav", Cut(good, 20), Expect::Refused},
      {"cut before the data chunk", "cut36.wav", Cut(good, 36), Expect::Refused},
      {"cut in the data chunk's header", "cut42.wav", Cut(good, 42), Expect::Refused},
      {"a header and no samples", "cut44.wav", Cut(good, kHeader), Expect::Refused, "contains no audio"},
      // The data that is there is sound: render it.
      {"cut a little after the header", "cut-early.wav", Cut(good, kHeader + 4 * 100), Expect::Renders, "", 1,
       1},
      {"cut in the middle", "cut-half.wav", Cut(good, kHeader + 4 * kFrames / 2), Expect::Renders, "", 8, 8},
      {"RIFF size 0", "riff0.wav", wav([](Wav& w) { w.riffSize = 0; }), Expect::Either},
      {"RIFF size too large", "riff-huge.wav", wav([](Wav& w) { w.riffSize = 0xFFFFFFFF; }), Expect::Either},
      {"format chunk size 0", "fmt0.wav", wav([](Wav& w) { w.fmtSize = 0; }), Expect::Refused},
      {"format chunk size 2", "fmt2.wav", wav([](Wav& w) { w.fmtSize = 2; }), Expect::Refused},
      {"format chunk size past the end", "fmt-huge.wav", wav([](Wav& w) { w.fmtSize = 0xFFFFFFF0; }),
       Expect::Refused},
      // 0 is what a recorder that never finished its header leaves: read to the end.
      {"data size 0", "data0.wav", wav([](Wav& w) { w.dataSize = 0; }), Expect::Renders},
      {"data size under one frame", "data3.wav", wav([](Wav& w) { w.dataSize = 3; }), Expect::Refused,
       "contains no audio"},
      {"data size past the end", "data-huge.wav", wav([](Wav& w) { w.dataSize = 0xFFFFFFFF; }),
       Expect::Renders},
      {"zero channels", "channels0.wav", wav([](Wav& w) { w.channels = 0; }), Expect::Refused},
      {"more channels than any file has", "channels9999.wav", wav([](Wav& w) { w.channels = 9999; }),
       Expect::Refused},
      {"sample rate 0", "rate0.wav", wav([](Wav& w) { w.rate = 0; }), Expect::Refused},
      {"sample rate 1 Hz", "rate1.wav", wav([](Wav& w) { w.rate = 1; }), Expect::Refused, "sample rate"},
      {"sample rate 2^31 - 1", "rate-int-max.wav", wav([](Wav& w) { w.rate = 0x7FFFFFFF; }), Expect::Refused,
       "sample rate"},
      {"sample rate 2^32 - 1", "rate-uint-max.wav", wav([](Wav& w) { w.rate = 0xFFFFFFFF; }),
       Expect::Refused},
      {"sample rate 1 MHz", "rate-1m.wav", wav([](Wav& w) { w.rate = 1'000'000; }), Expect::Renders, "", 1,
       1},
      {"sample rate 2 MHz", "rate-2m.wav", wav([](Wav& w) { w.rate = 2'000'000; }), Expect::Refused,
       "sample rate"},
      {"0 bits a sample", "bits0.wav", wav([](Wav& w) { w.bits = 0; }), Expect::Refused},
      // Read as 8-bit by a lenient reader; either way is fine.
      {"7 bits a sample", "bits7.wav", wav([](Wav& w) { w.bits = 7; }), Expect::Either, "", 1, 60},
      {"65535 bits a sample", "bits65535.wav", wav([](Wav& w) { w.bits = 65535; }), Expect::Refused},
      {"format tag 0", "tag0.wav", wav([](Wav& w) { w.formatTag = 0; }), Expect::Refused},
      {"unknown format tag", "tag1234.wav", wav([](Wav& w) { w.formatTag = 0x1234; }), Expect::Refused},
      {"float tag with 16 bits", "float16.wav", wav([](Wav& w) { w.formatTag = 3; }), Expect::Refused},
      {"extensible tag without its extension", "extensible.wav", wav([](Wav& w) { w.formatTag = 0xFFFE; }),
       Expect::Refused},
  };
  for (const FileCase& c : cases) Check(c);
}

TEST(CliBadInput, DamagedFlacStreamInfo) {
  const Bytes good = Encoded(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5);
  ASSERT_EQ(std::string(good.begin(), good.begin() + 4), "fLaC");
  ASSERT_EQ(good[4] & 0x7F, 0) << "STREAMINFO comes first";
  // STREAMINFO's fields from byte 8: block sizes, frame sizes, then 20 bits of
  // sample rate, 3 of channels, 5 of bits a sample and 36 of total samples.
  const std::size_t audio = FlacAudioStart(good);
  const FileCase cases[] = {
      {"a valid file", "good.flac", good, Expect::Renders},
      {"cut in the signature", "cut2.flac", Cut(good, 2), Expect::Refused},
      {"cut in the first block's header", "cut6.flac", Cut(good, 6), Expect::Refused},
      {"cut in STREAMINFO", "cut20.flac", Cut(good, 20), Expect::Refused},
      {"cut after STREAMINFO", "cut42.flac", Cut(good, 42), Expect::Refused},
      {"cut after the metadata", "cut-metadata.flac", Cut(good, audio), Expect::Refused},
      {"cut in the first frame", "cut-frame.flac", Cut(good, audio + 16), Expect::Refused},
      // Decoded up to the frame that is cut.
      {"cut in the middle", "cut-half.flac", Cut(good, good.size() / 2), Expect::Renders, "while decoding", 2,
       14},
      // The frames carry their own sync codes: a reader may find them anyway.
      {"signature wrong", "magic.flac", With(good, {{0, 'x'}}), Expect::Either},
      {"first block of an unknown type", "type.flac", With(good, {{4, 0x7F}}), Expect::Refused},
      {"STREAMINFO of length 0", "length0.flac", With(good, {{5, 0}, {6, 0}, {7, 0}}), Expect::Refused},
      {"STREAMINFO longer than the file", "length-huge.flac", With(good, {{5, 0xFF}, {6, 0xFF}, {7, 0xFF}}),
       Expect::Refused},
      {"sample rate 0", "rate0.flac",
       With(good, {{18, 0}, {19, 0}, {20, static_cast<unsigned char>(good[20] & 0x0F)}}), Expect::Either},
      // The frames' own headers give the rate too.
      {"sample rate 2^20 - 1", "rate-max.flac",
       With(good, {{18, 0xFF}, {19, 0xFF}, {20, static_cast<unsigned char>(good[20] | 0xF0)}}),
       Expect::Either},
      {"eight channels, the frames hold two", "channels8.flac",
       With(good, {{20, static_cast<unsigned char>(good[20] | 0x0E)}}), Expect::Either},
      {"1 bit a sample", "bits1.flac",
       With(good, {{20, static_cast<unsigned char>(good[20] & 0xFE)},
                   {21, static_cast<unsigned char>(good[21] & 0x0F)}}),
       Expect::Refused},
      {"32 bits a sample", "bits32.flac",
       With(good, {{20, static_cast<unsigned char>(good[20] | 0x01)},
                   {21, static_cast<unsigned char>(good[21] | 0xF0)}}),
       Expect::Refused},
      // 0 says the encoder did not know the total: the frames tell it.
      {"total samples 0", "total0.flac",
       With(good, {{21, static_cast<unsigned char>(good[21] & 0xF0)}, {22, 0}, {23, 0}, {24, 0}, {25, 0}}),
       Expect::Renders},
      // 2^36 - 1 samples: a header that would have the video run for 16 days.
      {"total samples far past the frames", "total-huge.flac",
       With(good, {{21, static_cast<unsigned char>(good[21] | 0x0F)},
                   {22, 0xFF},
                   {23, 0xFF},
                   {24, 0xFF},
                   {25, 0xFF}}),
       Expect::Renders},
      {"block sizes 0", "blocks0.flac", With(good, {{8, 0}, {9, 0}, {10, 0}, {11, 0}}), Expect::Either},
      {"block sizes past the limit", "blocks-max.flac",
       With(good, {{8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {11, 0xFF}}), Expect::Either},
  };
  for (const FileCase& c : cases) Check(c);
}

TEST(CliBadInput, DamagedMp3FrameHeaders) {
  const Bytes good = Encoded(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.5);
  const auto frames = Mp3FrameStarts(good);
  ASSERT_GE(frames.size(), 10u);
  const std::vector<std::size_t> first{frames[0]};
  // An ID3v2 tag in front whose size runs past the end of the file.
  Bytes tagged{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  tagged.insert(tagged.end(), good.begin(), good.end());
  const FileCase cases[] = {
      // The encoder's delay and padding, which this file does not record, add a little.
      {"a valid file", "good.mp3", good, Expect::Renders, "", kVideoFrames - 1, kVideoFrames + 2},
      {"cut in the first frame header", "cut2.mp3", Cut(good, 2), Expect::Refused},
      {"cut in the first frame", "cut100.mp3", Cut(good, 100), Expect::Refused},
      {"cut in the middle", "cut-half.mp3", Cut(good, good.size() / 2), Expect::Renders, "", 1,
       kVideoFrames - 1},
      // The decoder finds the next frame: what follows is sound.
      {"first header without its sync", "sync-first.mp3", With(good, {{frames[0], 0}, {frames[0] + 1, 0}}),
       Expect::Renders, "", 1, kVideoFrames + 2},
      {"first header with bit rate 15", "bitrate-first.mp3", WithHeaders(good, first, 0x0F, 0xF0),
       Expect::Renders, "", 1, kVideoFrames + 2},
      {"every header with bit rate 15", "bitrate-all.mp3", WithHeaders(good, frames, 0x0F, 0xF0),
       Expect::Refused, "no audio frame"},
      {"every header with sample rate 3", "rate-all.mp3", WithHeaders(good, frames, 0xF3, 0x0C),
       Expect::Refused, "no audio frame"},
      {"every header with bit rate 0", "free-all.mp3", WithHeaders(good, frames, 0x0F, 0x00), Expect::Either,
       "", 1, kVideoFrames + 1},
      {"a tag longer than the file", "tag.mp3", tagged, Expect::Refused},
  };
  for (const FileCase& c : cases) Check(c);
}

// Ogg streams give their length by their last page: without it, only the pages
// that are there tell it. Ten seconds, so that half the file holds whole pages.
TEST(CliBadInput, CutOggStreams) {
  const Bytes vorbis = Encoded(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 10.0);
  const Bytes opus = Encoded(SF_FORMAT_OGG | SF_FORMAT_OPUS, 10.0, 48000);
  const FileCase cases[] = {
      {"Vorbis cut in its first page", "cut30.ogg", Cut(vorbis, 30), Expect::Refused},
      {"Vorbis cut in the middle", "half.ogg", Cut(vorbis, vorbis.size() / 2), Expect::Renders, "", 30, 299},
      {"Opus cut in the middle", "half.opus", Cut(opus, opus.size() / 2), Expect::Renders, "", 30, 299},
  };
  for (const FileCase& c : cases) Check(c);
}

// Seeded byte noise in three forms: whole files of it under an audio name, a
// real file's first bytes followed by it, and real files with bytes overwritten
// (half the time within the headers).
TEST(CliBadInput, RandomAndMutatedBytes) {
  const struct {
    const char* extension;
    Bytes original;
  } originals[] = {
      {"wav", Wav{}.Build()},
      {"flac", Encoded(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5)},
      {"mp3", Encoded(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.5)},
      {"ogg", Encoded(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.5)},
      {"opus", Encoded(SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.5, 48000)},
  };
  constexpr int kSeeds = 8;
  // Well past any rate a mutated header can leave and still be played.
  constexpr int kMostFrames = 1'000'000;
  for (const auto& o : originals) {
    for (int seed = 1; seed <= kSeeds; ++seed) {
      std::mt19937 random(static_cast<std::uint32_t>(seed * 7919 + o.original.size()));
      const auto byte = [&] { return static_cast<unsigned char>(random() & 0xFF); };
      const std::string tag = std::to_string(seed) + "." + o.extension;

      Bytes noise(1 + random() % 16384);
      std::generate(noise.begin(), noise.end(), byte);
      Check({"noise " + tag, "noise" + tag, noise, Expect::Refused});

      Bytes opened(o.original.begin(), o.original.begin() + 12);
      opened.resize(opened.size() + random() % 8192);
      std::generate(opened.begin() + 12, opened.end(), byte);
      Check({"real opening, then noise " + tag, "opening" + tag, opened, Expect::Either, "", 1, kMostFrames});

      Bytes mutated = o.original;
      const int flips = 1 + static_cast<int>(random() % 16);
      const bool inHeader = random() % 2 == 0;
      for (int i = 0; i < flips; ++i) {
        const std::size_t span = inHeader ? std::min<std::size_t>(64, mutated.size()) : mutated.size();
        mutated[random() % span] = byte();
      }
      Check({"mutated " + tag, "mutated" + tag, mutated, Expect::Either, "", 1, kMostFrames});
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Values no render can have, each refused before anything is written.
TEST(CliBadInput, AbsurdOptionValues) {
  const struct {
    std::string option;
    std::string value;
  } cases[] = {
      {"--fps", "-1"},
      {"--fps", "1e9"},
      {"--fps", "99999999999999999999"},
      {"--fps", "nan"},
      {"--fps", ""},
      {"--size", "0x0"},
      {"--size", "-5x5"},
      {"--size", "99999999999x1"},
      {"--size", "16385x2"},
      {"--size", "1x16385"},
      {"--size", "x"},
      {"--size", "640x"},
      {"--size", ""},
      {"--frames", "-1"},
      {"--frames", "1e30"},
      {"--frames", "99999999999999999999"},
      {"--frames", "100000001"},
      {"--frames", ""},
      {"--duration", "-1"},
      {"--duration", "0"},
      {"--duration", "nan"},
      {"--duration", "-nan"},
      {"--duration", "inf"},
      {"--duration", "1e300"},
      {"--duration", ""},
      {"--seed", "-1"},
      {"--seed", "4294967296"},
      {"--seed", "abc"},
      {"--seed", ""},
      {"--between", ""},
      {"--between", "Keep"},
      {"--format", ""},
      {"--format", "MP4"},
      {"--output", ""},
      {"--spectra", ""},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    // Should a value get through, the render stays small.
    std::vector<std::string> args{"render", c.option, c.value};
    if (c.option != "--frames" && c.option != "--duration") args.insert(args.end(), {"--frames", "1"});
    if (c.option != "--size") args.insert(args.end(), {"--size", "8x8"});
    const std::string label = c.option + " '" + c.value + "'";
    const auto run = RunTressil(args, scratch.Path());
    ASSERT_FALSE(run.timedOut) << label;
    EXPECT_EQ(run.exitCode, 2) << label << ": " << run.err;
    const auto complaints = Complaints(run.err);
    ASSERT_EQ(complaints.size(), 1u) << label << ": " << run.err;
    EXPECT_EQ(complaints[0].rfind("tressil: ", 0), 0u) << label << ": " << complaints[0];
    EXPECT_NE(complaints[0].find(c.option), std::string::npos) << label << ": " << complaints[0];
    EXPECT_TRUE(scratch.Entries().empty()) << label << " left " << *scratch.Entries().begin();
  }
  // The audio file named empty.
  ScratchFolder scratch;
  const auto run = RunTressil({"render", ""}, scratch.Path());
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(Complaints(run.err).size(), 1u) << run.err;
  EXPECT_TRUE(scratch.Entries().empty());
}

// The edges of what is allowed render, and the raw output has every byte.
TEST(CliBadInput, ExtremeValuesThatAreAllowed) {
  const struct {
    std::vector<std::string> args;
    long long bytes;
  } cases[] = {
      {{"--size", "16384x2", "--frames", "1"}, 16384LL * 2 * 4},
      {{"--size", "2x16384", "--frames", "1"}, 2LL * 16384 * 4},
      {{"--size", "1x1", "--frames", "3"}, 3LL * 4},
      {{"--size", "8x8", "--duration", "0.001"}, 8LL * 8 * 4},
      {{"--size", "8x8", "--fps", "240", "--duration", "0.1"}, 24LL * 8 * 8 * 4},
      {{"--size", "8x8", "--frames", "2", "--seed", "4294967295"}, 2LL * 8 * 8 * 4},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    std::vector<std::string> args{"render", "-q", "-o", "out.raw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = RunTressil(args, scratch.Path());
    const std::string label = c.args[1] + " " + c.args.back();
    ASSERT_FALSE(run.timedOut) << label;
    EXPECT_EQ(run.exitCode, 0) << label << ": " << run.err;
    ASSERT_TRUE(fs::exists(scratch.Path() / "out.raw")) << label;
    EXPECT_EQ(static_cast<long long>(fs::file_size(scratch.Path() / "out.raw")), c.bytes) << label;
    EXPECT_EQ(scratch.Entries(), std::set<std::string>{"out.raw"}) << label;
  }
}

// Inputs that are not plain files, and an output that cannot take the frames'
// place: each would block, run on forever or leave a folder behind.
TEST(CliBadInput, InputsAndOutputsThatAreNotPlainFiles) {
  ScratchFolder scratch;
  ASSERT_EQ(mkfifo((scratch.Path() / "pipe.wav").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((scratch.Path() / "pipe.spectra").c_str(), 0644), 0);
  // Three frames and one byte more.
  std::ofstream(scratch.Path() / "stray.spectra") << std::string(3 * 512 + 1, '\x40');
  fs::create_directories(scratch.Path() / "empty");
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {"a pipe as audio", {"render", "pipe.wav"}, "'pipe.wav' is not a regular file"},
      {"a pipe as spectra", {"render", "--spectra", "pipe.spectra"}, "'pipe.spectra' is not a regular file"},
      {"a device as audio", {"render", "/dev/zero"}, "'/dev/zero' is not a regular file"},
      {"spectra with a stray byte", {"render", "--spectra", "stray.spectra"}, "1537 bytes"},
      {"frames in place of the working folder",
       {"render", "--frames", "2", "--size", "8x8", "--format", "png", "-o", "empty/."},
       "cannot be replaced"},
  };
  for (const auto& c : cases) {
    const auto before = scratch.Entries();
    const auto run = RunTressil(c.args, scratch.Path());
    ASSERT_FALSE(run.timedOut) << c.what;
    EXPECT_EQ(run.exitCode, 2) << c.what << ": " << run.err;
    const auto complaints = Complaints(run.err);
    ASSERT_EQ(complaints.size(), 1u) << c.what << ": " << run.err;
    EXPECT_NE(complaints[0].find(c.mentions), std::string::npos) << c.what << ": " << complaints[0];
    EXPECT_EQ(scratch.Entries(), before) << c.what;
    EXPECT_TRUE(fs::is_empty(scratch.Path() / "empty")) << c.what;
  }
  // The same from inside the folder, whose frames would replace it.
  const auto run = RunTressil({"render", "--frames", "2", "--size", "8x8", "--format", "png", "-o", "."},
                              scratch.Path() / "empty");
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_TRUE(fs::is_empty(scratch.Path() / "empty")) << "a folder was left behind";
}

}  // namespace
}  // namespace tressil::host
