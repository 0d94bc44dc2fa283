#pragma once
// What `tressil render` writes, in one table each: the output kinds (name,
// extensions, container, muxer, the video codecs it holds, its sound), the
// video encoders (name, FFmpeg's encoder, quality and preset ranges and
// defaults, frame size limits) and the sound encoders. Options, help,
// completions, the writer and `play --record` all read them here.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tressil::host {

// A video file (in one of the containers), a folder of png frames, or raw frames.
enum class Format { Video, Png, Raw };
enum class Container { Mp4, Mov, Mkv, Webm };
enum class VideoCodec { H264, Hevc, Vp9, Av1 };
enum class AudioCodec { Aac, Opus };

struct VideoEncoder {
  VideoCodec codec;
  const char* name;     // as --video-codec takes it: h264
  const char* title;    // as messages write it: H.264
  const char* encoder;  // FFmpeg's: libx264
  int defaultCrf;
  int leastCrf;
  int mostCrf;
  const char* defaultPreset;
  const char* presets;  // the names it takes, space-separated; empty: a number
  int leastPreset;      // when a number
  int mostPreset;
  int leastSide;  // of the frame, each side
  int mostWidth;
  int mostHeight;
  const char* isoTag;  // the sample entry in mp4 and mov where players want one muxer's default is not: hvc1
};

struct AudioEncoder {
  AudioCodec codec;
  const char* encoder;  // FFmpeg's: aac, libopus
  int leastKbps;
  int mostKbps;
  int monoKbps;  // the defaults
  int stereoKbps;
};

struct OutputKind {
  const char* name;  // as --format takes it
  Format format;
  Container container;     // for Format::Video
  const char* extensions;  // space-separated, without dots; the first is the default output's
  const char* muxer;       // FFmpeg's; null for png and raw
  unsigned codecs;         // bits (1 << VideoCodec) of the codecs it holds
  VideoCodec defaultCodec;
  AudioCodec audio;
  bool streams;  // can be written to a pipe (needs no seeking back)
};

inline constexpr unsigned CodecBit(VideoCodec codec) { return 1u << static_cast<unsigned>(codec); }

inline constexpr std::array<VideoEncoder, 4> kVideoEncoders{{
    // A quality target rather than a bit rate: flat black and sharp sphere
    // edges need few bits. Each preset is the fastest that still looks right
    // at its default quality.
    {VideoCodec::H264, "h264", "H.264", "libx264", 20, 0, 51, "veryfast",
     "ultrafast superfast veryfast faster fast medium slow slower veryslow placebo", 0, 0, 2, 16384, 16384,
     nullptr},
    {VideoCodec::Hevc, "hevc", "HEVC", "libx265", 24, 0, 51, "superfast",
     "ultrafast superfast veryfast faster fast medium slow slower veryslow placebo", 0, 0, 16, 16384, 16384,
     "hvc1"},
    // libvpx's preset is its deadline (with the fastest cpu-used each takes
    // well); "realtime" looks right at crf 32 and is four times "good".
    {VideoCodec::Vp9, "vp9", "VP9", "libvpx-vp9", 32, 0, 63, "realtime", "realtime good best", 0, 0, 2, 16384,
     16384, nullptr},
    {VideoCodec::Av1, "av1", "AV1", "libsvtav1", 35, 1, 63, "10", "", 0, 13, 64, 16384, 8704, nullptr},
}};

inline constexpr std::array<AudioEncoder, 2> kAudioEncoders{{
    {AudioCodec::Aac, "aac", 16, 512, 128, 192},
    {AudioCodec::Opus, "libopus", 6, 510, 96, 128},
}};

inline constexpr unsigned kAllCodecs = CodecBit(VideoCodec::H264) | CodecBit(VideoCodec::Hevc) |
                                       CodecBit(VideoCodec::Vp9) | CodecBit(VideoCodec::Av1);

inline constexpr std::array<OutputKind, 6> kOutputKinds{{
    {"mp4", Format::Video, Container::Mp4, "mp4 m4v", "mp4", kAllCodecs & ~CodecBit(VideoCodec::Vp9),
     VideoCodec::H264, AudioCodec::Aac, false},
    {"mov", Format::Video, Container::Mov, "mov", "mov",
     CodecBit(VideoCodec::H264) | CodecBit(VideoCodec::Hevc), VideoCodec::H264, AudioCodec::Aac, false},
    {"mkv", Format::Video, Container::Mkv, "mkv", "matroska", kAllCodecs, VideoCodec::H264, AudioCodec::Aac,
     true},
    {"webm", Format::Video, Container::Webm, "webm", "webm",
     CodecBit(VideoCodec::Vp9) | CodecBit(VideoCodec::Av1), VideoCodec::Vp9, AudioCodec::Opus, true},
    {"png", Format::Png, Container::Mp4, "", nullptr, 0, VideoCodec::H264, AudioCodec::Aac, false},
    {"raw", Format::Raw, Container::Mp4, "raw bgra", nullptr, 0, VideoCodec::H264, AudioCodec::Aac, true},
}};

const VideoEncoder& EncoderOf(VideoCodec codec);
const AudioEncoder& EncoderOf(AudioCodec codec);
// nullptr for a name not in the table.
const VideoEncoder* VideoEncoderNamed(std::string_view name);

const OutputKind& KindOf(Format format, Container container);
// By --format's name; nullptr for another.
const OutputKind* KindNamed(std::string_view name);
// By a file's extension (without the dot, any case); nullptr for one we do not write.
const OutputKind* KindOfExtension(std::string_view extension);

inline bool Holds(const OutputKind& kind, VideoCodec codec) { return (kind.codecs & CodecBit(codec)) != 0; }

// The names of a table's entries, joined by `separator` ("h264, hevc, vp9 or av1"
// with ", " and " or ").
std::string VideoCodecNames(const char* separator, const char* last);
std::string OutputKindNames(const char* separator, const char* last);
// ".mp4, .m4v, .mov, ... and .bgra": every extension a video or raw output takes.
std::string OutputExtensions();

// The space-separated words of `names` ("mp4 m4v"), in order.
std::vector<std::string_view> ListWords(const char* names);
// Whether `name` is one of the space-separated `names`.
bool ListHolds(const char* names, std::string_view name);

}  // namespace tressil::host
