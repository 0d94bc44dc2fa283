#pragma once
// The options of `tressil render [AUDIO...] [options]`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/common/frame_buffer.h"
#include "hosts/common/frame_rate.h"
#include "hosts/common/option_values.h"
#include "hosts/render_command/batch_options.h"
#include "hosts/render_command/output_kinds.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tressil::host {

// What happens to an output that exists: refused, replaced (-y) or kept (-n).
enum class Overwrite { Refuse, Replace, Keep };

struct RenderOptions {
  std::vector<std::string>
      audioPaths;                      // none: the demo track, unless spectraPath is set; "-": standard input
  std::string audioPath;               // the one this render reads (one of audioPaths)
  std::string spectraPath;             // 512 bytes a frame instead of audio
  std::string output;                  // "-": standard output
  bool outputIsFolderForMany = false;  // -o names the folder of a batch's outputs
  BatchOptions batch;                  // lists, shards, trees and reports
  Format format = Format::Video;
  Container container = Container::Mp4;
  VideoCodec videoCodec = VideoCodec::H264;
  std::optional<int> crf;           // unset: the encoder's default here
  std::string preset;               // empty: the default
  std::optional<int> audioBitrate;  // kb/s; unset: the default
  int width = 1280;
  int height = 720;
  FrameRate fps{30};
  std::optional<std::int64_t> frames;  // unset: the whole audio (from start to end)
  double start = 0.0;                  // seconds into the audio
  std::optional<double> end;           // seconds into the audio; unset: its end
  std::uint32_t seed = 0;
  Between between = Between::Clear;
  Overwrite overwrite = Overwrite::Refuse;
  int jobs = 1;
  bool quiet = false;
  bool verbose = false;
  int audioStream = -1;  // among the song's audio streams, from 0; -1: the best one
  std::vector<std::pair<std::string, std::string>> metadata;  // --metadata, in order; empty value: removed
  std::string progressPath;                                   // --progress; "-": standard output
  bool copyAudio = false;                                     // the song's sound packets as they are
};

// The encoder options `render` and `play --record` share: --video-codec,
// --crf, --preset and --audio-bitrate, as given.
struct EncoderArguments {
  std::string codec;
  std::string crf;
  std::string preset;
  std::string audioBitrate;
  CLI::Option* codecOption = nullptr;
  CLI::Option* crfOption = nullptr;
  CLI::Option* presetOption = nullptr;
  CLI::Option* bitrateOption = nullptr;

  // Declares them on `app`, with `lead` before each help text ("With --record: ").
  void Declare(CLI::App& app, const std::string& lead);
  // Settles the encoders of `options` (its format, container and size set).
  // Throws OptionError.
  void Choose(RenderOptions& options) const;
};

// The `render` subcommand on the command's parser. It holds the values the
// parser writes, so it is neither copied nor moved.
class RenderArguments {
 public:
  // Declares `render` and its options on `command`; an unset seed becomes `clockSeed`.
  RenderArguments(CLI::App& command, std::uint32_t clockSeed);
  RenderArguments(const RenderArguments&) = delete;
  RenderArguments& operator=(const RenderArguments&) = delete;

  CLI::App& Parser() const { return *render_; }

  // After a parse that chose `render`: the options, with what no single option
  // can check checked. Throws OptionError.
  RenderOptions Options() const;

 private:
  std::uint32_t clockSeed_;
  RenderOptions parsed_;  // the fields the parser writes directly
  std::string output_;
  std::string formatText_;
  std::string sizeText_ = "1280x720";
  std::string fpsText_ = "30";
  std::string betweenText_ = "clear";
  std::string seedText_;
  std::string framesText_;
  std::string durationText_;
  std::string startText_;
  std::string endText_;
  std::string jobsText_ = "1";
  std::string audioStreamText_;
  std::string audioCodecText_ = "encode";
  CLI::Option* audioCodecOption_ = nullptr;
  std::vector<std::string> metadataTexts_;
  CLI::Option* audioStreamOption_ = nullptr;
  CLI::Option* verboseOption_ = nullptr;
  std::string likeVideo_;
  EncoderArguments encoders_;
  bool overwrite_ = false;
  bool keep_ = false;
  CLI::App* render_ = nullptr;
  CLI::Option* outputOption_ = nullptr;
  CLI::Option* framesOption_ = nullptr;
  CLI::Option* durationOption_ = nullptr;
  CLI::Option* seedOption_ = nullptr;
  CLI::Option* fpsOption_ = nullptr;
  CLI::Option* sizeOption_ = nullptr;
  CLI::Option* betweenOption_ = nullptr;
  CLI::Option* startOption_ = nullptr;
  CLI::Option* endOption_ = nullptr;
  CLI::Option* spectraOption_ = nullptr;
};

// The names --video-codec and --between take, for the options' checks.
std::vector<std::string> CodecNames();
std::vector<std::string> BetweenNames();

const char* FormatName(const RenderOptions& options);
const char* CodecName(VideoCodec codec);

// The output a render of `input` writes by default, in the current folder or in `folder`.
std::string DefaultOutput(const RenderOptions& options, const std::string& input, const std::string& folder);

}  // namespace tressil::host
