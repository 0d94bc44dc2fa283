/*
 * Builds the help texts of the encoder options from the tables of encoders and output kinds, and
 * turns the values typed for them into checked settings. Declare registers the options and keeps
 * their handles; after the parse, Choose uses the handles to tell a given option from one left out
 * and passes the texts to ChooseEncoders. That settles the codec first, because the limits of
 * size, CRF and preset depend on it, while the bit rate depends on the container's audio encoder.
 * Help and checks read the same tables, so a changed limit shows in both.
 */
#include "hosts/render_command/encoder_choices.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string_view>
#include <vector>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

// "(default: h264; vp9 for webm)": each container's default codec where it is not the first one's.
std::string DefaultCodecs() {
  // The order of kOutputKinds matters: the codec of its first row is shown as the plain default,
  // and only kinds that differ from it are named.
  const VideoCodec usual = kOutputKinds[0].defaultCodec;
  std::string text = std::string(" (default: ") + EncoderOf(usual).name;
  for (const OutputKind& kind : kOutputKinds) {
    if (kind.format == Format::Video && kind.defaultCodec != usual) {
      text += std::string(", ") + EncoderOf(kind.defaultCodec).name + " for " + kind.name;
    }
  }
  return text + ")";
}

// Per codec: "h264 0-51 (default 20), hevc ...".
std::string CrfHelp() {
  std::string text;
  for (const VideoEncoder& e : kVideoEncoders) {
    if (!text.empty()) text += ", ";
    text += std::string(e.name) + " " + std::to_string(e.leastCrf) + "-" + std::to_string(e.mostCrf) +
            " (default " + std::to_string(e.defaultCrf) + ")";
  }
  return text;
}

std::string PresetHelp() {
  std::string text;
  for (const VideoEncoder& e : kVideoEncoders) {
    if (!text.empty()) text += "; ";
    text += std::string(e.name) + ": ";
    // An empty word list marks an encoder whose presets are numbers from leastPreset to
    // mostPreset. PresetChoices and ChooseEncoders make the same test.
    if (e.presets[0] != '\0') {
      text += e.presets;
    } else {
      text += std::to_string(e.leastPreset) + " (slowest) to " + std::to_string(e.mostPreset);
    }
    text += std::string(" (default ") + e.defaultPreset + ")";
  }
  return text;
}

// "{ultrafast,...,placebo,realtime,good,best,0,...,13}": every name any encoder takes, once.
std::string PresetChoices() {
  std::vector<std::string> names;
  for (const VideoEncoder& e : kVideoEncoders) {
    std::vector<std::string> own;
    if (e.presets[0] != '\0') {
      for (const std::string_view word : ListWords(e.presets)) own.emplace_back(word);
    } else {
      for (int n = e.leastPreset; n <= e.mostPreset; ++n) own.push_back(std::to_string(n));
    }
    // The search keeps names in the order they first appear, which a sorted set would lose: fast,
    // slow from one encoder and slow, 9 from the next give {fast,slow,9}.
    for (const std::string& name : own) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "{" : ",") + name;
  return text + "}";
}

std::string BitrateHelp() {
  std::string text;
  for (const AudioEncoder& a : kAudioEncoders) {
    if (!text.empty()) text += "; ";
    text += std::string(a.encoder) + " " + std::to_string(a.leastKbps) + " to " + std::to_string(a.mostKbps) +
            " (default " + std::to_string(a.stereoKbps) + " stereo, " + std::to_string(a.monoKbps) + " mono)";
  }
  // The first exception is set off from the encoders' ranges by a semicolon, later ones from each
  // other by commas.
  bool first = true;
  for (const OutputKind& kind : kOutputKinds) {
    // The first row of kAudioEncoders counts as the usual sound codec, so only video kinds with
    // another one are listed.
    if (kind.format != Format::Video || kind.audio == kAudioEncoders[0].codec) continue;
    text += std::string(first ? "; " : ", ") + EncoderOf(kind.audio).encoder + " for " + kind.name;
    first = false;
  }
  return text;
}

}  // namespace

const AudioEncoder& AudioEncoderFor(Container container) {
  return EncoderOf(KindOf(Format::Video, container).audio);
}

int AudioBitrateFor(const RenderOptions& o, int channels) {
  // A given bit rate holds for any channel count. Without one, only a single channel gets the mono
  // rate: six channels get the stereo rate.
  if (o.audioBitrate) return *o.audioBitrate;
  const AudioEncoder& audio = AudioEncoderFor(o.container);
  return channels == 1 ? audio.monoKbps : audio.stereoKbps;
}

// Changes o step by step, so a throw leaves it partly settled: after a refused CRF, videoCodec is
// already set. Format, container, width and height must be final before the call. The preset has
// no parameter of its own; its text comes in through o.preset.
void ChooseEncoders(RenderOptions& o, const std::string& codecText, const std::optional<std::string>& crfText,
                    const std::optional<std::string>& bitrateText) {
  const bool video = o.format == Format::Video;
  if (!video && (!codecText.empty() || crfText || !o.preset.empty() || bitrateText)) {
    throw OptionError("--video-codec",
                      "--video-codec, --crf, --preset and --audio-bitrate are for "
                      "video files, not png or raw frames");
  }
  if (!video) return;
  const OutputKind& kind = KindOf(o.format, o.container);
  // A text that names no encoder, the empty one included, falls back to the container's default
  // codec. Misspelt names from the command line are stopped earlier, by the check in Declare.
  const VideoEncoder* named = VideoEncoderNamed(codecText);
  o.videoCodec = named != nullptr ? named->codec : kind.defaultCodec;
  const VideoEncoder& encoder = EncoderOf(o.videoCodec);
  // Comes before the size check, so that a codec the container cannot hold is reported before the
  // limits of that codec.
  if (!Holds(kind, o.videoCodec)) {
    throw OptionError("--video-codec", std::string(kind.name) + " files cannot hold " + encoder.title +
                                           " video; use .mkv, or another --video-codec");
  }
  // One lower limit serves both sides, but width and height have upper limits of their own: under
  // a limit of 4096x2304, an upright 2304x4096 frame is refused for its height.
  if (o.width < encoder.leastSide || o.height < encoder.leastSide || o.width > encoder.mostWidth ||
      o.height > encoder.mostHeight) {
    throw OptionError(
        "--size", std::string(encoder.title) + " video takes frames from " +
                      std::to_string(encoder.leastSide) + "x" + std::to_string(encoder.leastSide) + " to " +
                      std::to_string(encoder.mostWidth) + "x" + std::to_string(encoder.mostHeight) +
                      ", not " + std::to_string(o.width) + "x" + std::to_string(o.height));
  }
  if (crfText) {
    const auto value = ParseWhole(*crfText, encoder.leastCrf, encoder.mostCrf);
    if (!value) {
      throw OptionError("--crf", std::string(encoder.encoder) + " takes --crf from " +
                                     std::to_string(encoder.leastCrf) + " to " +
                                     std::to_string(encoder.mostCrf) + ", got '" + *crfText + "'");
    }
    // The cast cannot lose anything, as the value was just held to the encoder's own int limits.
    o.crf = static_cast<int>(*value);
  } else {
    o.crf = encoder.defaultCrf;
  }
  // Three cases: no preset given, an encoder that takes words, and one that takes numbers. In the
  // last the parse is only a test; o.preset keeps the text as typed.
  if (o.preset.empty()) {
    o.preset = encoder.defaultPreset;
  } else if (encoder.presets[0] != '\0') {
    if (!ListHolds(encoder.presets, o.preset)) {
      throw OptionError("--preset", std::string(encoder.encoder) + " takes --preset " + encoder.presets +
                                        ", got '" + o.preset + "'");
    }
  } else if (!ParseWhole(o.preset, encoder.leastPreset, encoder.mostPreset)) {
    throw OptionError("--preset", std::string(encoder.encoder) + " takes --preset from " +
                                      std::to_string(encoder.leastPreset) + " to " +
                                      std::to_string(encoder.mostPreset) + ", got '" + o.preset + "'");
  }
  // Without a given rate o.audioBitrate stays unset, which leaves AudioBitrateFor to pick the
  // default once the channel count is known.
  if (bitrateText) {
    const AudioEncoder& audio = AudioEncoderFor(o.container);
    const auto kbps = ParseBitrate(*bitrateText);
    if (!kbps || *kbps < audio.leastKbps || *kbps > audio.mostKbps) {
      throw OptionError("--audio-bitrate", std::string(audio.encoder) + " takes --audio-bitrate from " +
                                               std::to_string(audio.leastKbps) + " to " +
                                               std::to_string(audio.mostKbps) + " kb/s, got '" +
                                               *bitrateText + "'");
    }
    o.audioBitrate = kbps;
  }
}

// CLI11 keeps references to the bound members, so this object must stay in place until the parse
// is done. The handles stored here are what Choose reads, so Declare must run first. CRF and bit
// rate stay texts because their limits are not known until codec and container are.
void EncoderArguments::Declare(CLI::App& app, const std::string& lead) {
  codecOption = app.add_option("--video-codec", codec, lead + VideoCodecNames(", ", " or ") + DefaultCodecs())
                    ->check(CLI::IsMember(CodecNames()));
  crfOption = app.add_option("--crf", crf, lead + "Quality, lower is better: " + CrfHelp());
  // Checked against the codec once it is known; the names are listed for the
  // completions, which offer a check's {choices}.
  presetOption = app.add_option("--preset", preset, lead + "Encoder speed preset: " + PresetHelp())
                     ->check(CLI::Validator([](std::string&) { return std::string(); }, PresetChoices()));
  bitrateOption = app.add_option("--audio-bitrate", audioBitrate,
                                 lead + "Sound bit rate in kb/s, 128 or 128k: " + BitrateHelp());
}

// The options' counts, not their texts, tell whether CRF and bit rate were given. The codec needs
// no such test, since an empty text already stands for the default, and a preset left out leaves
// o.preset as it was.
void EncoderArguments::Choose(RenderOptions& o) const {
  if (presetOption->count() > 0) o.preset = preset;
  ChooseEncoders(o, codec, crfOption->count() > 0 ? std::optional<std::string>(crf) : std::nullopt,
                 bitrateOption->count() > 0 ? std::optional<std::string>(audioBitrate) : std::nullopt);
}

}  // namespace tressil::host
