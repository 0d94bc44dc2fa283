#include "hosts/render/encoder_choices.h"

#include <CLI/CLI.hpp>
#include <sstream>

namespace tressil::host {
namespace {

constexpr const char* kX26xPresets =
    "ultrafast superfast veryfast faster fast medium slow slower veryslow placebo";

// A quality target rather than a bitrate: flat black and sharp sphere edges
// need few bits. The presets keep 1080p ahead of real time on a few cores.
constexpr EncoderChoice kH264{"libx264", 20, 0, 51, "veryfast", kX26xPresets, 0, 0};
constexpr EncoderChoice kHevc{"libx265", 24, 0, 51, "veryfast", kX26xPresets, 0, 0};
// libvpx's preset is its deadline; cpu-used is set for speed under "good".
constexpr EncoderChoice kVp9{"libvpx-vp9", 32, 0, 63, "good", "realtime good best", 0, 0};
constexpr EncoderChoice kAv1{"libsvtav1", 35, 1, 63, "10", "", 0, 13};

bool Contains(const char* names, const std::string& name) {
  std::istringstream words(names);
  for (std::string word; words >> word;) {
    if (word == name) return true;
  }
  return false;
}

bool TakesCodec(Container container, VideoCodec codec) {
  switch (container) {
    case Container::Mp4:
      return codec != VideoCodec::Vp9;
    case Container::Mov:
      return codec == VideoCodec::H264 || codec == VideoCodec::Hevc;
    case Container::Mkv:
      return true;
    case Container::Webm:
      return codec == VideoCodec::Vp9 || codec == VideoCodec::Av1;
  }
  return false;
}

const char* ContainerName(Container container) {
  switch (container) {
    case Container::Mp4:
      return "mp4";
    case Container::Mov:
      return "mov";
    case Container::Mkv:
      return "mkv";
    case Container::Webm:
      return "webm";
  }
  return "?";
}

}  // namespace

const EncoderChoice& ChoiceFor(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::Hevc:
      return kHevc;
    case VideoCodec::Vp9:
      return kVp9;
    case VideoCodec::Av1:
      return kAv1;
    case VideoCodec::H264:
      break;
  }
  return kH264;
}

const char* AudioEncoderFor(const RenderOptions& o) {
  return o.container == Container::Webm ? "libopus" : "aac";
}

int AudioBitrateFor(const RenderOptions& o, int channels) {
  if (o.audioBitrate) return *o.audioBitrate;
  if (o.container == Container::Webm) return channels == 1 ? 96 : 128;
  return channels == 1 ? 128 : 192;
}

void ChooseEncoders(RenderOptions& o, const std::string& codecText, std::optional<int> crf,
                    std::optional<int> audioBitrate) {
  const bool video = o.format == Format::Video;
  if (!video && (!codecText.empty() || crf || !o.preset.empty() || audioBitrate)) {
    throw CLI::ValidationError("--video-codec",
                               "--video-codec, --crf, --preset and --audio-bitrate are for "
                               "video files, not png or raw frames");
  }
  if (!video) return;
  if (codecText.empty()) {
    o.videoCodec = o.container == Container::Webm ? VideoCodec::Vp9 : VideoCodec::H264;
  } else {
    o.videoCodec = codecText == "hevc"  ? VideoCodec::Hevc
                   : codecText == "vp9" ? VideoCodec::Vp9
                   : codecText == "av1" ? VideoCodec::Av1
                                        : VideoCodec::H264;
  }
  if (!TakesCodec(o.container, o.videoCodec)) {
    throw CLI::ValidationError("--video-codec", std::string("a ") + ContainerName(o.container) +
                                                    " file cannot hold " + CodecName(o.videoCodec) +
                                                    " video; use .mkv, or another --video-codec");
  }
  if (o.videoCodec == VideoCodec::Av1 && (o.width < 64 || o.height < 64)) {
    throw CLI::ValidationError("--size", "AV1 video needs at least 64x64, " + std::to_string(o.width) + "x" +
                                             std::to_string(o.height) + " is smaller");
  }
  const EncoderChoice& choice = ChoiceFor(o.videoCodec);
  if (crf && (*crf < choice.leastCrf || *crf > choice.mostCrf)) {
    throw CLI::ValidationError("--crf", std::string(choice.encoder) + " takes --crf from " +
                                            std::to_string(choice.leastCrf) + " to " +
                                            std::to_string(choice.mostCrf) + ", got " + std::to_string(*crf));
  }
  o.crf = crf.value_or(choice.defaultCrf);
  if (o.preset.empty()) {
    o.preset = choice.defaultPreset;
  } else if (choice.presets[0] != '\0') {
    if (!Contains(choice.presets, o.preset)) {
      throw CLI::ValidationError("--preset", std::string(choice.encoder) + " takes --preset " +
                                                 choice.presets + ", got '" + o.preset + "'");
    }
  } else {
    int number = 0;
    if (!CLI::detail::lexical_cast(o.preset, number) || number < choice.leastPreset ||
        number > choice.mostPreset) {
      throw CLI::ValidationError("--preset", std::string(choice.encoder) + " takes --preset from " +
                                                 std::to_string(choice.leastPreset) + " to " +
                                                 std::to_string(choice.mostPreset) + ", got '" + o.preset +
                                                 "'");
    }
  }
  if (audioBitrate) {
    const bool opus = o.container == Container::Webm;
    const int least = opus ? 6 : 16, most = opus ? 510 : 512;
    if (*audioBitrate < least || *audioBitrate > most) {
      throw CLI::ValidationError("--audio-bitrate",
                                 std::string(opus ? "libopus" : "aac") + " takes --audio-bitrate from " +
                                     std::to_string(least) + " to " + std::to_string(most) + " kb/s, got " +
                                     std::to_string(*audioBitrate));
    }
    o.audioBitrate = audioBitrate;
  }
}

}  // namespace tressil::host
