#pragma once
// The command line: `tressil render [AUDIO] [options]`, `tressil --help`, `--version`.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tressil::host {

enum class Format { Mp4, Png, Raw };
// What the host does to the buffer before each frame (the module never clears it).
enum class Between { Clear, Keep, Fade };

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

struct CommandLine {
  bool render = false;  // false: nothing to do but exit with exitCode
  int exitCode = 0;
  RenderOptions options;
};

// Parses the arguments. Help and the version go to `out`; an error is one line
// on `err` and exit code 2. An unset seed becomes `clockSeed`.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                             std::uint32_t clockSeed);

// "WxH" with both sides from 1 to kMaxSide; nullopt otherwise.
std::optional<std::pair<int, int>> ParseSize(std::string_view text);

const char* FormatName(Format format);

}  // namespace tressil::host
