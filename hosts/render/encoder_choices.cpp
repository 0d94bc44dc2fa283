/*
 * Turns the command line's codec, CRF, preset and audio bit rate into settled render options,
 * refusing values outside the limits in the encoder tables. The codec is settled first, because
 * the size, CRF and preset checks all read the limits of its encoder. The sound's encoder depends
 * on the container alone.
 */
#include "hosts/render/encoder_choices.h"

#include <CLI/CLI.hpp>

namespace tressil::host {

// Looks the container up as a video format whatever the render's own format is.
const AudioEncoder& AudioEncoderFor(Container container) {
  return EncoderOf(KindOf(Format::Video, container).audio);
}

// A bit rate stored in the options wins. Otherwise one channel gets the mono default and any other
// count the stereo one.
int AudioBitrateFor(const RenderOptions& o, int channels) {
  if (o.audioBitrate) return *o.audioBitrate;
  const AudioEncoder& audio = AudioEncoderFor(o.container);
  return channels == 1 ? audio.monoKbps : audio.stereoKbps;
}

void ChooseEncoders(RenderOptions& o, const std::string& codecText, std::optional<int> crf,
                    std::optional<int> audioBitrate) {
  const bool video = o.format == Format::Video;
  // A preset is already in the options when this is called, so it is tested there rather than as
  // an argument.
  if (!video && (!codecText.empty() || crf || !o.preset.empty() || audioBitrate)) {
    throw CLI::ValidationError("--video-codec",
                               "--video-codec, --crf, --preset and --audio-bitrate are for "
                               "video files, not png or raw frames");
  }
  if (!video) return;
  const OutputKind& kind = KindOf(o.format, o.container);
  const VideoEncoder* named = VideoEncoderNamed(codecText);
  // Stored before the checks below, so the options may be partly changed when one of them throws.
  // The container's default codec goes through the same checks as a named one.
  o.videoCodec = named != nullptr ? named->codec : kind.defaultCodec;
  const VideoEncoder& encoder = EncoderOf(o.videoCodec);
  if (!Holds(kind, o.videoCodec)) {
    throw CLI::ValidationError("--video-codec", std::string(kind.name) + " files cannot hold " +
                                                    encoder.title +
                                                    " video; use .mkv, or another --video-codec");
  }
  // Each side is checked by itself: with a least side of 64, 1280x32 is refused.
  if (o.width < encoder.leastSide || o.height < encoder.leastSide) {
    throw CLI::ValidationError(
        "--size", std::string(encoder.title) + " video needs at least " + std::to_string(encoder.leastSide) +
                      "x" + std::to_string(encoder.leastSide) + ", " + std::to_string(o.width) + "x" +
                      std::to_string(o.height) + " is smaller");
  }
  if (crf && (*crf < encoder.leastCrf || *crf > encoder.mostCrf)) {
    throw CLI::ValidationError(
        "--crf", std::string(encoder.encoder) + " takes --crf from " + std::to_string(encoder.leastCrf) +
                     " to " + std::to_string(encoder.mostCrf) + ", got " + std::to_string(*crf));
  }
  // Only a CRF from the command line is checked against the range; the table's default is taken as
  // it is.
  o.crf = crf.value_or(encoder.defaultCrf);
  // An encoder with a list of names takes one of those; one whose list is empty takes a number
  // within its range. The default skips both checks.
  if (o.preset.empty()) {
    o.preset = encoder.defaultPreset;
  } else if (encoder.presets[0] != '\0') {
    if (!ListHolds(encoder.presets, o.preset)) {
      throw CLI::ValidationError("--preset", std::string(encoder.encoder) + " takes --preset " +
                                                 encoder.presets + ", got '" + o.preset + "'");
    }
  } else {
    int number = 0;
    // The text must parse before the range is tested. The number serves only this check: the
    // preset stays in the options as text.
    if (!CLI::detail::lexical_cast(o.preset, number) || number < encoder.leastPreset ||
        number > encoder.mostPreset) {
      throw CLI::ValidationError("--preset", std::string(encoder.encoder) + " takes --preset from " +
                                                 std::to_string(encoder.leastPreset) + " to " +
                                                 std::to_string(encoder.mostPreset) + ", got '" + o.preset +
                                                 "'");
    }
  }
  // Without a value nothing is stored, which leaves AudioBitrateFor to pick the default once the
  // channel count is known.
  if (audioBitrate) {
    const AudioEncoder& audio = AudioEncoderFor(o.container);
    if (*audioBitrate < audio.leastKbps || *audioBitrate > audio.mostKbps) {
      throw CLI::ValidationError(
          "--audio-bitrate", std::string(audio.encoder) + " takes --audio-bitrate from " +
                                 std::to_string(audio.leastKbps) + " to " + std::to_string(audio.mostKbps) +
                                 " kb/s, got " + std::to_string(*audioBitrate));
    }
    o.audioBitrate = audioBitrate;
  }
}

}  // namespace tressil::host
