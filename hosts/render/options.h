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
#include "hosts/render/batch_options.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tressil::host {

// A video file (in one of the containers), a folder of png frames, or raw frames.
enum class Format { Video, Png, Raw };
enum class Container { Mp4, Mov, Mkv, Webm };
enum class VideoCodec { H264, Hevc, Vp9, Av1 };
// What happens to an output that exists: refused, replaced (-y) or kept (-n).
enum class Overwrite { Refuse, Replace, Keep };

inline constexpr int kMaxSide = 16384;
inline constexpr std::int64_t kMaxFrames = 100'000'000;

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
  // can check checked. Throws CLI::ValidationError.
  RenderOptions Options() const;

 private:
  std::uint32_t clockSeed_;
  RenderOptions parsed_;  // the fields the parser writes directly
  std::string output_;
  std::string formatText_;
  std::string sizeText_ = "1280x720";
  std::string fpsText_ = "30";
  std::string betweenText_ = "clear";
  std::string codecText_;
  std::string likeVideo_;
  std::int64_t frames_ = 0;
  double duration_ = 0.0;
  double start_ = 0.0;
  double end_ = 0.0;
  int crf_ = 0;
  int audioBitrate_ = 0;
  std::uint64_t seed_ = 0;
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
  CLI::Option* crfOption_ = nullptr;
  CLI::Option* bitrateOption_ = nullptr;
};

// "WxH" with both sides from 1 to kMaxSide; nullopt otherwise.
std::optional<std::pair<int, int>> ParseSize(std::string_view text);

// What is wrong with a size as ParseSize takes it, for an option's check; empty
// when it is a size.
std::string SizeProblem(const std::string& text);

// "30", "30000/1001", "29.97" (the NTSC rates, 23.976, 29.97, 59.94 and
// 119.88, are read as N000/1001), from 1 to 240 frames a second; nullopt otherwise.
std::optional<FrameRate> ParseFrameRate(std::string_view text);

const char* FormatName(const RenderOptions& options);
const char* CodecName(VideoCodec codec);

// The output a render of `input` writes by default, in the current folder or in `folder`.
std::string DefaultOutput(const RenderOptions& options, const std::string& input, const std::string& folder);

}  // namespace tressil::host
