#include "hosts/render/options.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>

namespace tressil::host {
namespace {

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The file name without its folder and extension, for the default output name.
std::string Stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "tressil" : name;
}

std::optional<Format> FormatFromOutput(const std::string& output) {
  if (output == "-") return Format::Raw;
  if (EndsWith(output, ".mp4") || EndsWith(output, ".m4v")) return Format::Mp4;
  if (EndsWith(output, ".raw") || EndsWith(output, ".bgra")) return Format::Raw;
  if (EndsWith(output, "/") || IsFolder(output)) return Format::Png;
  return std::nullopt;
}

std::string DefaultOutput(const RenderOptions& options) {
  std::string stem = "tressil-demo";
  if (!options.spectraPath.empty()) stem = Stem(options.spectraPath);
  if (!options.audioPath.empty()) stem = Stem(options.audioPath);
  switch (options.format) {
    case Format::Mp4:
      return stem + ".mp4";
    case Format::Raw:
      return stem + ".raw";
    case Format::Png:
      return stem + "-frames";
  }
  return stem;
}

// Checks what CLI11 cannot check on one option alone.
void CheckCombination(const RenderOptions& options) {
  if (options.output == "-" && options.format != Format::Raw) {
    throw CLI::ValidationError("--output", "standard output takes only --format raw");
  }
  if (options.format == Format::Mp4 && (options.width % 2 != 0 || options.height % 2 != 0)) {
    throw CLI::ValidationError(
        "--size", "H.264 video needs an even width and height, " + std::to_string(options.width) + "x" +
                      std::to_string(options.height) + " is odd (png and raw take any size)");
  }
}

}  // namespace

const char* FormatName(Format format) {
  switch (format) {
    case Format::Mp4:
      return "mp4";
    case Format::Png:
      return "png";
    case Format::Raw:
      return "raw";
  }
  return "?";
}

std::optional<std::pair<int, int>> ParseSize(std::string_view text) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto side = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < 1 || value > kMaxSide) return std::nullopt;
    return value;
  };
  const auto width = side(text.substr(0, x));
  const auto height = side(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
}

RenderArguments::RenderArguments(CLI::App& command, std::uint32_t clockSeed) : clockSeed_(clockSeed) {
  RenderOptions& o = parsed_;
  render_ = command.add_subcommand(
      "render",
      "Render AUDIO (or, without it, the built-in demo track) to a video, PNG frames or raw frames.");

  CLI::Option* audio = render_
                           ->add_option("AUDIO", o.audioPath,
                                        "Audio file: WAV, FLAC, Ogg Vorbis, Opus, MP3 or anything "
                                        "else libsndfile reads")
                           ->check(CLI::ExistingFile);
  outputOption_ = render_->add_option("-o,--output", output_,
                                      "Output file, or folder for png; '-' is standard output (raw only). "
                                      "Default: tressil-demo.mp4 for the demo, else AUDIO's name with .mp4 "
                                      "(.raw, -frames for the other formats) in the current folder");
  render_
      ->add_option("--format", formatText_,
                   "mp4 (H.264 + AAC), png (a folder of frame-000001.png ...) or raw (BGRA "
                   "frames). Default: from the output's name (.mp4/.m4v, .raw/.bgra, '-', "
                   "a folder or a name ending in '/'), else mp4")
      ->check(CLI::IsMember({"mp4", "png", "raw"}));
  render_->add_option("--size", sizeText_, "Frame size WIDTHxHEIGHT, 1 to 16384 a side; even for mp4")
      ->check(CLI::Validator(
          [](std::string& text) {
            return ParseSize(text)
                       ? std::string()
                       : "expected WIDTHxHEIGHT with each side from 1 to 16384, got '" + text + "'";
          },
          "WxH"))
      ->capture_default_str();
  render_->add_option("--fps", o.fps, "Frames per second; the scene moves one step a frame")
      ->check(CLI::Range(1, 240))
      ->capture_default_str();
  framesOption_ = render_->add_option("--frames", frames_, "Frames to render (default: the whole audio)")
                      ->check(CLI::Range(std::int64_t{1}, std::int64_t{100'000'000}));
  durationOption_ = render_->add_option("--duration", duration_, "Seconds to render, instead of --frames")
                        ->check(CLI::Validator(
                            [](std::string& text) {
                              // Not CLI::Range: NaN fails every comparison, so it would pass.
                              double seconds = 0.0;
                              const bool number = CLI::detail::lexical_cast(text, seconds);
                              return number && seconds >= 0.001 && seconds <= 1'000'000.0
                                         ? std::string()
                                         : "expected seconds from 0.001 to 1000000, got '" + text + "'";
                            },
                            "SECONDS"));
  framesOption_->excludes(durationOption_);
  seedOption_ = render_
                    ->add_option("--seed", seed_,
                                 "Seed of the scene's random choices (default: the clock); "
                                 "the seed used is printed")
                    ->check(CLI::Range(std::uint64_t{0}, std::uint64_t{0xFFFFFFFF}));
  render_
      ->add_option("--between", betweenText_,
                   "What happens to the picture before each frame: clear (to black), keep "
                   "(the last frame) or fade (toward black)")
      ->check(CLI::IsMember({"clear", "keep", "fade"}))
      ->capture_default_str();
  render_
      ->add_option("--spectra", o.spectraPath,
                   "Drive the scene from FILE (512 bytes a frame: the first spectrum, then "
                   "the second) instead of audio; the video has no sound")
      ->check(CLI::ExistingFile)
      ->excludes(audio);
  render_->add_flag("-q,--quiet", o.quiet, "Print nothing but errors");
}

RenderOptions RenderArguments::Options() const {
  RenderOptions o = parsed_;
  // An empty name would silently become the default one.
  if (outputOption_->count() > 0 && output_.empty())
    throw CLI::ValidationError("--output", "the name is empty");
  const auto size = ParseSize(sizeText_);
  o.width = size->first;
  o.height = size->second;
  o.between = betweenText_ == "keep"   ? Between::Keep
              : betweenText_ == "fade" ? Between::Fade
                                       : Between::Clear;
  o.seed = seedOption_->count() > 0 ? static_cast<std::uint32_t>(seed_) : clockSeed_;
  if (framesOption_->count() > 0) o.frames = frames_;
  if (durationOption_->count() > 0) {
    // A hair of tolerance, so that 2.0 s at 30 fps is 60 frames, not 61.
    o.frames = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(duration_ * o.fps - 1e-6)));
  }
  std::optional<Format> format;
  if (!formatText_.empty()) {
    format = formatText_ == "png" ? Format::Png : formatText_ == "raw" ? Format::Raw : Format::Mp4;
  } else if (!output_.empty()) {
    format = FormatFromOutput(output_);
  }
  o.format = format.value_or(Format::Mp4);
  o.output = output_.empty() ? DefaultOutput(o) : output_;
  CheckCombination(o);
  return o;
}

}  // namespace tressil::host
