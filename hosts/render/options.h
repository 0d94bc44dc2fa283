#pragma once
// The options of `tressil render [AUDIO] [options]`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hosts/common/frame_buffer.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tressil::host {

enum class Format { Mp4, Png, Raw };

inline constexpr int kMaxSide = 16384;

struct RenderOptions {
  std::string audioPath;    // empty: the demo track, unless spectraPath is set
  std::string spectraPath;  // 512 bytes a frame instead of audio
  std::string output;       // "-": standard output
  Format format = Format::Mp4;
  int width = 1280;
  int height = 720;
  int fps = 30;
  std::optional<std::int64_t> frames;  // unset: the whole audio
  std::uint32_t seed = 0;
  Between between = Between::Clear;
  bool quiet = false;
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
  std::string betweenText_ = "clear";
  std::int64_t frames_ = 0;
  double duration_ = 0.0;
  std::uint64_t seed_ = 0;
  CLI::App* render_ = nullptr;
  CLI::Option* outputOption_ = nullptr;
  CLI::Option* framesOption_ = nullptr;
  CLI::Option* durationOption_ = nullptr;
  CLI::Option* seedOption_ = nullptr;
};

// "WxH" with both sides from 1 to kMaxSide; nullopt otherwise.
std::optional<std::pair<int, int>> ParseSize(std::string_view text);

const char* FormatName(Format format);

}  // namespace tressil::host
