/*
 * Declares the options of the render command with CLI11 and turns what was parsed into one
 * RenderOptions. The constructor binds each option to a member, the parse fills them, and Options,
 * called after that, merges them: the command line wins over an earlier video named by --like,
 * which wins over the defaults. The output's format is settled from --format and the output's name
 * together, through small helpers that map words and extensions to a format and container.
 * Validators refuse a bad single value during the parse; conflicts between options are thrown from
 * Options.
 */
#include "hosts/render/options.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>

#include "hosts/render/encoder_choices.h"
#include "hosts/render/like_video.h"
#include "hosts/render/output_target.h"

namespace tressil::host {
namespace {

// stat follows links, so a link to a folder counts as one. A path that does not exist is simply
// not a folder.
bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole path is the name. A
// path ending in '/' has an empty name.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The file name without its folder and extension, for the default output name.
std::string Stem(const std::string& path) {
  // Only the last extension goes: "a/b.tar.gz" gives "b.tar". A leading dot is part of the name,
  // so ".hidden" stays whole, and "music/" falls back to "tressil".
  std::string name = NameOf(path);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "tressil" : name;
}

// The extension of the last part of a path, lower case, without the dot; empty for none.
std::string Extension(const std::string& path) {
  // Looking only at the last part keeps a dot in a folder's name out of it: "v1.2/song" has no
  // extension. Neither has ".mp4", whose dot comes first.
  const std::string name = NameOf(path);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot + 1);
  // The cast matters: std::tolower is undefined for the negative values a plain char can have.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// What to write. The container has a meaning only for Format::Video; the raw and png kinds leave
// it at its default, so that Options can compare two kinds field by field.
struct Kind {
  Format format;
  Container container = Container::Mp4;
};

// Expects the lower case that Extension returns. There is no png here, because png frames go to a
// folder; KindOfOutput deals with that name.
std::optional<Kind> KindOfExtension(const std::string& ext) {
  if (ext == "mp4" || ext == "m4v") return Kind{Format::Video, Container::Mp4};
  if (ext == "mov") return Kind{Format::Video, Container::Mov};
  if (ext == "mkv") return Kind{Format::Video, Container::Mkv};
  if (ext == "webm") return Kind{Format::Video, Container::Webm};
  if (ext == "raw" || ext == "bgra") return Kind{Format::Raw};
  return std::nullopt;
}

// Has to know each word the --format validator lets through: for one missing here, Options would
// go on as if --format had not been given.
std::optional<Kind> KindOfFormat(const std::string& format) {
  if (format == "mp4") return Kind{Format::Video, Container::Mp4};
  if (format == "mov") return Kind{Format::Video, Container::Mov};
  if (format == "mkv") return Kind{Format::Video, Container::Mkv};
  if (format == "webm") return Kind{Format::Video, Container::Webm};
  if (format == "png") return Kind{Format::Png};
  if (format == "raw") return Kind{Format::Raw};
  return std::nullopt;
}

// What DefaultOutput appends to the stem. For png that is the end of a folder's name, as in
// "song-frames", not an extension.
const char* ExtensionOf(const RenderOptions& o) {
  switch (o.format) {
    case Format::Raw:
      return ".raw";
    case Format::Png:
      return "-frames";
    case Format::Video:
      break;
  }
  switch (o.container) {
    case Container::Mov:
      return ".mov";
    case Container::Mkv:
      return ".mkv";
    case Container::Webm:
      return ".webm";
    case Container::Mp4:
      break;
  }
  return ".mp4";
}

// The format the output's name asks for; throws for a name it does not write.
std::optional<Kind> KindOfOutput(const std::string& output) {
  if (output == "-") return Kind{Format::Raw};
  const std::string ext = Extension(output);
  // The extension is asked before the file system, so an existing folder called "clip.mov" still
  // means a mov video.
  if (auto kind = KindOfExtension(ext)) return kind;
  if (IsFolder(output)) return Kind{Format::Png};
  if (ext.empty()) return std::nullopt;
  // A folder whose name ends in .png was accepted above, so this catches only names that are not
  // existing folders, with or without --format png.
  if (ext == "png") {
    throw CLI::ValidationError(
        "--output", "png frames go to a folder: name one, such as 'frames/', not '" + output + "'");
  }
  // An unknown extension is no error yet: Options refuses it only when --format does not settle
  // the matter.
  return std::nullopt;
}

// Seconds from least (0 or 0.001) to 1000000, compared so that NaN fails.
CLI::Validator Seconds(double least) {
  // For CLI11 an empty string means the value passed, and any other text is the error shown. The
  // message knows just the two lower bounds in use, so a third one needs a change there too.
  return CLI::Validator(
      [least](std::string& text) {
        double seconds = 0.0;
        const bool number = CLI::detail::lexical_cast(text, seconds);
        return number && seconds >= least && seconds <= 1'000'000.0
                   ? std::string()
                   : "expected seconds from " + std::string(least > 0 ? "0.001" : "0") +
                         " to 1000000, got '" + text + "'";
      },
      "SECONDS");
}

// Checks what CLI11 cannot check on one option alone.
void CheckCombination(const RenderOptions& o) {
  if (o.output == "-" && o.format != Format::Raw) {
    throw CLI::ValidationError("--output", "standard output takes only --format raw");
  }
  // One odd side is enough to refuse: 1921x1080 fails as a video but passes as png.
  if (o.format == Format::Video && (o.width % 2 != 0 || o.height % 2 != 0)) {
    throw CLI::ValidationError("--size", std::string(CodecName(o.videoCodec)) +
                                             " video needs an even width and height, " +
                                             std::to_string(o.width) + "x" + std::to_string(o.height) +
                                             " is odd (png and raw take any size)");
  }
  // Equal times are refused too, since the video would have no length. The start may have come
  // from --like.
  if (o.end && *o.end <= o.start) {
    throw CLI::ValidationError("--end", "the end must come after --start");
  }
  if (o.outputIsFolderForMany && o.output == "-") {
    throw CLI::ValidationError("--output", "several songs cannot all go to standard output");
  }
  // Standard input can be read only once, so '-' is refused as one of several songs, and also when
  // the batch list itself is read from there.
  int stdinCount = 0;
  for (const auto& path : o.audioPaths) stdinCount += path == "-" ? 1 : 0;
  if (stdinCount > 0 && (o.outputIsFolderForMany || o.batch.listPath == "-")) {
    throw CLI::ValidationError("AUDIO", "'-' (standard input) can only be the one song of a render");
  }
}

}  // namespace

// The name for messages. The "?" is reached only by a value outside the enum.
const char* CodecName(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::H264:
      return "H.264";
    case VideoCodec::Hevc:
      return "HEVC";
    case VideoCodec::Vp9:
      return "VP9";
    case VideoCodec::Av1:
      return "AV1";
  }
  return "?";
}

// Gives the same words that --format takes, so KindOfFormat can read them back. An .m4v output is
// reported as mp4, since both are one kind.
const char* FormatName(const RenderOptions& o) {
  switch (o.format) {
    case Format::Png:
      return "png";
    case Format::Raw:
      return "raw";
    case Format::Video:
      break;
  }
  switch (o.container) {
    case Container::Mov:
      return "mov";
    case Container::Mkv:
      return "mkv";
    case Container::Webm:
      return "webm";
    case Container::Mp4:
      break;
  }
  return "mp4";
}

// The song's name comes first, then the spectra file's, then the demo's. "music/a.flac" as mkv in
// folder "out" gives "out/a.mkv". It reads the format and container, so these must be settled
// before the call.
std::string DefaultOutput(const RenderOptions& o, const std::string& input, const std::string& folder) {
  std::string stem = "tressil-demo";
  if (!o.spectraPath.empty()) stem = Stem(o.spectraPath);
  if (!input.empty()) stem = input == "-" ? "tressil-stdin" : Stem(input);
  std::string name = stem + ExtensionOf(o);
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Takes exactly two whole numbers around a lower-case 'x'. A second 'x' ends up in the height's
// text and fails there, so "1x2x3" is refused.
std::optional<std::pair<int, int>> ParseSize(std::string_view text) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto side = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character it cannot use, so the end is compared to refuse
    // "1080p". A number too large for int comes back as an error, not as a wrapped value.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < 1 || value > kMaxSide) return std::nullopt;
    return value;
  };
  const auto width = side(text.substr(0, x));
  const auto height = side(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
}

// The validator's form of ParseSize: empty for a good size, else the message.
std::string SizeProblem(const std::string& text) {
  if (ParseSize(text)) return {};
  return "expected WIDTHxHEIGHT with each side from 1 to " + std::to_string(kMaxSide) + ", got '" + text +
         "'";
}

// Reads N, N/M or a decimal into an exact fraction in lowest terms, from 1 to 240 frames a second;
// anything else gives no value. The scene's timing can so be computed without rounding the rate
// first.
std::optional<FrameRate> ParseFrameRate(std::string_view text) {
  const auto whole = [](std::string_view digits) -> std::optional<std::int64_t> {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // The upper limit keeps the products further down well inside 64 bits.
    if (value < 1 || value > 1'000'000) return std::nullopt;
    return value;
  };
  FrameRate rate;
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    const auto num = whole(text.substr(0, slash));
    const auto den = whole(text.substr(slash + 1));
    if (!num || !den) return std::nullopt;
    rate = FrameRate(*num, *den);
  } else if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    // At most three decimals, and "30." with none is refused.
    if (fraction.empty() || fraction.size() > 3) return std::nullopt;
    const auto integer = dot == 0 ? std::optional<std::int64_t>(0) : whole(text.substr(0, dot));
    std::int64_t digits = 0;
    for (const char c : fraction) {
      // Checked by hand because a sign must not pass here, while leading zeros must count: ".05"
      // is not ".5".
      if (c < '0' || c > '9') return std::nullopt;
      digits = digits * 10 + (c - '0');
    }
    if (!integer) return std::nullopt;
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    // The digits after the point are joined to the whole part: 12.5 has digits 5 and scale 10, so
    // it becomes 125/10, reduced to 25/2 below.
    rate = FrameRate(*integer * scale + digits, scale);
    // The television rates written as decimals mean N000/1001.
    for (const std::int64_t base : {24, 30, 60, 120}) {
      if (std::llround(static_cast<double>(base * 1000 * scale) / 1001.0) == rate.num) {
        rate = FrameRate(base * 1000, 1001);
      }
    }
  } else {
    const auto num = whole(text);
    if (!num) return std::nullopt;
    rate = FrameRate(*num, 1);
  }
  // Lowest terms make equal rates look equal: 60/2 and 30 both end as 30/1.
  const std::int64_t common = std::gcd(rate.num, rate.den);
  rate = FrameRate(rate.num / common, rate.den / common);
  // Compared by multiplying, so no rounding comes in: 240 passes, while 240.001, as 240001/1000,
  // is just too much.
  if (rate.num < rate.den || rate.num > 240 * rate.den) return std::nullopt;
  return rate;
}

// CLI11 keeps references to the members bound here and writes to them during the parse, so this
// object must stay in place until that is over. Values needing no further thought go straight into
// parsed_; the others have members of their own, which Options merges using the saved option
// pointers. Those pointers belong to the command, which therefore has to outlive the calls to
// Options.
RenderArguments::RenderArguments(CLI::App& command, std::uint32_t clockSeed) : clockSeed_(clockSeed) {
  RenderOptions& o = parsed_;
  render_ = command.add_subcommand(
      "render",
      "Render AUDIO (or, without it, the built-in demo track) to a video, PNG frames or raw frames.");

  render_
      ->add_option("AUDIO", o.audioPaths,
                   "Audio or video files: M4A/AAC, ALAC, MP3, FLAC, Ogg, Opus, WAV, AIFF, WMA or anything "
                   "else FFmpeg reads; several make one video each; '-' is standard input")
      ->check(CLI::Validator(
          [](std::string& path) {
            // Runs for each path during the parse, so a wrong name at the end of a long list is
            // found at once. Only folders are refused; a named pipe passes.
            struct stat status {};
            if (path == "-") return std::string();
            if (stat(path.c_str(), &status) == 0) {
              return S_ISDIR(status.st_mode) ? "'" + path + "' is a folder, not an audio file"
                                             : std::string();
            }
            return "cannot open '" + path + "': " + std::strerror(errno);
          },
          "FILE"));
  outputOption_ = render_->add_option(
      "-o,--output", output_,
      "Output file, or folder for png; '-' is standard output (raw only); a name ending in '/', or with "
      "several songs, the folder their outputs go to (made as needed). Default: AUDIO's name with .mp4 "
      "(.raw, -frames for the other formats) in the "
      "current folder, tressil-demo.mp4 for the demo");
  render_
      ->add_option("--format", formatText_,
                   "mp4, mov, mkv, webm, png (a folder of frame-000001.png ...) or raw (BGRA frames). "
                   "Default: from the output's name (.mp4/.m4v, .mov, .mkv, .webm, .raw/.bgra, '-', an "
                   "existing folder), else mp4")
      ->check(CLI::IsMember({"mp4", "mov", "mkv", "webm", "png", "raw"}));
  render_->add_option("--video-codec", codecText_, "h264, hevc, vp9 or av1 (default: h264, vp9 for webm)")
      ->check(CLI::IsMember({"h264", "hevc", "vp9", "av1"}));
  crfOption_ =
      render_->add_option("--crf", crf_, "Quality, lower is better (default: 20 for h264; see --help)");
  render_->add_option("--preset", o.preset, "Encoder speed preset (default: veryfast for h264 and hevc)");
  bitrateOption_ = render_->add_option("--audio-bitrate", audioBitrate_,
                                       "Sound bit rate in kb/s (default: 192 stereo, 128 mono for AAC)");
  sizeOption_ =
      render_->add_option("--size", sizeText_, "Frame size WIDTHxHEIGHT, 1 to 16384 a side; even for video")
          ->check(CLI::Validator([](std::string& text) { return SizeProblem(text); }, "WxH"))
          ->capture_default_str();
  // The parsed rate is thrown away here and parsed again in Options; the check makes sure that it
  // will succeed there.
  fpsOption_ = render_
                   ->add_option("--fps", fpsText_,
                                "Frames per second from 1 to 240: 30, 30000/1001 or 29.97; the scene moves "
                                "one step a frame")
                   ->check(CLI::Validator(
                       [](std::string& text) {
                         return ParseFrameRate(text)
                                    ? std::string()
                                    : "expected frames a second from 1 to 240, as N, N/M or a "
                                      "decimal such as 29.97, got '" +
                                          text + "'";
                       },
                       "FPS"))
                   ->capture_default_str();
  // The same limit holds for --duration, but that can only be checked in Options, once the rate is
  // known.
  framesOption_ = render_->add_option("--frames", frames_, "Frames to render (default: the whole audio)")
                      ->check(CLI::Range(std::int64_t{1}, kMaxFrames));
  durationOption_ =
      render_->add_option("--duration", duration_, "Seconds to render, instead of --frames or --end")
          ->check(Seconds(0.001));
  startOption_ =
      render_->add_option("--start", start_, "Seconds into the audio where the video starts (default 0)")
          ->check(Seconds(0.0));
  endOption_ =
      render_->add_option("--end", end_, "Seconds into the audio where the video ends (default: its end)")
          ->check(Seconds(0.001));
  // Together these three allow only one way of giving the length, so Options need not rank them.
  // --start goes with each of them.
  framesOption_->excludes(durationOption_);
  endOption_->excludes(durationOption_);
  endOption_->excludes(framesOption_);
  // The range is that of 32 bits, so the cast in Options loses nothing.
  seedOption_ = render_
                    ->add_option("--seed", seed_,
                                 "Seed of the scene's random choices (default: the clock); "
                                 "the seed used is printed")
                    ->check(CLI::Range(std::uint64_t{0}, std::uint64_t{0xFFFFFFFF}));
  betweenOption_ = render_
                       ->add_option("--between", betweenText_,
                                    "What happens to the picture before each frame: clear (to black), keep "
                                    "(the last frame) or fade (toward black)")
                       ->check(CLI::IsMember({"clear", "keep", "fade"}))
                       ->capture_default_str();
  // Excluding by name looks the option up at once, so AUDIO must be declared before this; the same
  // goes for --overwrite and --no-overwrite below.
  render_
      ->add_option("--spectra", o.spectraPath,
                   "Drive the scene from FILE (512 bytes a frame: the first spectrum, then "
                   "the second) instead of audio; the video has no sound")
      ->check(CLI::ExistingFile)
      ->excludes("AUDIO");
  render_->add_option("--like", likeVideo_,
                      "Take the seed, size, fps, between, start and length from an earlier video's comment");
  render_->add_flag("-y,--overwrite", overwrite_, "Replace outputs that exist");
  render_
      ->add_flag("-n,--no-overwrite", keep_, "Never replace an output; a song whose output exists is skipped")
      ->excludes("--overwrite");
  // Adds its options to the same command and fills the batch part of parsed_, which Options asks
  // when deciding whether there are many songs.
  DeclareBatchOptions(*render_, o.batch);
  render_->add_option("--jobs", o.jobs, "Songs rendered at once (default 1)")->check(CLI::Range(1, 64));
  render_->add_flag("-q,--quiet", o.quiet, "Print nothing but errors");
  render_->add_flag("-v,--verbose", o.verbose, "Also print the encoders and their settings");
}

// Works on a copy, so the parsed values stay as they were. The order matters: size, rate and start
// first, then the length, which depends on the rate, then the format, then the output's name,
// which depends on the format, and the encoders and the final check at the end.
RenderOptions RenderArguments::Options() const {
  RenderOptions o = parsed_;
  // An empty name would silently become the default one.
  if (outputOption_->count() > 0 && output_.empty())
    throw CLI::ValidationError("--output", "the name is empty");
  if (!likeVideo_.empty()) {
    const LikeSettings like = ReadLikeSettings(likeVideo_);
    // Options given on the command line win over the earlier video's.
    if (seedOption_->count() == 0) o.seed = like.seed;
    if (sizeOption_->count() == 0) o.width = like.width, o.height = like.height;
    if (fpsOption_->count() == 0) o.fps = like.fps;
    if (betweenOption_->count() == 0) o.between = like.between;
    if (startOption_->count() == 0) o.start = like.start;
    // Any one of the three ways to give a length replaces the earlier video's frame count.
    if (framesOption_->count() == 0 && durationOption_->count() == 0 && endOption_->count() == 0)
      o.frames = like.frames;
  }
  if (sizeOption_->count() > 0 || likeVideo_.empty()) {
    // Used without a check, because the validator has passed a typed size. Defaults do not go
    // through validators, so the default text must itself be a valid size.
    const auto size = ParseSize(sizeText_);
    o.width = size->first;
    o.height = size->second;
  }
  if (betweenOption_->count() > 0 || likeVideo_.empty()) {
    // The validator lets only three words through, so what is neither keep nor fade is clear.
    o.between = betweenText_ == "keep"   ? Between::Keep
                : betweenText_ == "fade" ? Between::Fade
                                         : Between::Clear;
  }
  // Must be settled before --duration is turned into frames below.
  if (fpsOption_->count() > 0 || likeVideo_.empty()) o.fps = *ParseFrameRate(fpsText_);
  if (seedOption_->count() > 0) {
    o.seed = static_cast<std::uint32_t>(seed_);
  } else if (likeVideo_.empty()) {
    // The clock's seed is the last resort: neither --seed nor an earlier video gave one.
    o.seed = clockSeed_;
  }
  if (startOption_->count() > 0) o.start = start_;
  if (endOption_->count() > 0) o.end = end_;
  if (framesOption_->count() > 0) o.frames = frames_;
  if (durationOption_->count() > 0) {
    // A hair of tolerance, so that 2.0 s at 30 fps is 60 frames, not 61.
    const double frames = std::ceil(duration_ * o.fps.Value() - 1e-6);
    if (frames > static_cast<double>(kMaxFrames)) {
      throw CLI::ValidationError("--duration", "--duration " + CLI::detail::to_string(duration_) + " at " +
                                                   o.fps.Text() + " fps is more than " +
                                                   std::to_string(kMaxFrames) + " frames");
    }
    o.frames = std::max<std::int64_t>(1, static_cast<std::int64_t>(frames));
  }
  // The two flags exclude each other, so their order here does not matter. With neither, an
  // existing output is refused.
  o.overwrite = overwrite_ ? Overwrite::Replace : keep_ ? Overwrite::Keep : Overwrite::Refuse;

  // Before what its name says: an output that is an input would destroy it.
  FileId outputId, inputId;
  if (!output_.empty() && IdOf(output_, outputId)) {
    std::vector<std::string> inputs = o.audioPaths;
    if (!o.spectraPath.empty()) inputs.push_back(o.spectraPath);
    for (const std::string& input : inputs) {
      // Compares device and inode, not names, so another spelling of the same path or a hard link
      // is recognised too.
      if (input != "-" && IdOf(input, inputId) && inputId.device == outputId.device &&
          inputId.inode == outputId.inode) {
        throw CLI::ValidationError(
            "--output",
            "will not write over '" + output_ + "': it is an input of this render; choose another --output");
      }
    }
  }
  std::optional<Kind> kind;
  // --format is taken first; the name fills in the kind only when this leaves it open.
  if (!formatText_.empty()) kind = KindOfFormat(formatText_);
  // A name ending in '/' is the folder of the outputs, whatever the number of songs.
  const bool many = o.audioPaths.size() > 1 || o.batch.Asked();
  o.batch.outputFolder = many || (output_.size() > 1 && output_.back() == '/');
  if (!output_.empty() && !o.batch.outputFolder) {
    const std::optional<Kind> named = KindOfOutput(output_);
    // Refuses --format mkv with "out.mp4", but not with "out", which names no kind. For '-' the
    // conflict is left to CheckCombination, which has a clearer message for it.
    if (kind && named && output_ != "-" &&
        (named->format != kind->format || named->container != kind->container)) {
      throw CLI::ValidationError(
          "--format", "--format " + formatText_ + " does not write what the name '" + output_ + "' says");
    }
    // "clip.avi" stops here, while "clip" goes on with the default format. Names under /dev/ are
    // let through whatever they look like.
    if (!kind && !named && !Extension(output_).empty() && output_.rfind("/dev/", 0) != 0) {
      throw CLI::ValidationError("--output", "cannot tell what to write from the name '" + output_ +
                                                 "': it writes .mp4, .m4v, .mov, .mkv, .webm, .raw and .bgra "
                                                 "files and png folders (or give --format)");
    }
    if (!kind) kind = named;
  }
  // With no kind from either side, the defaults in RenderOptions stand.
  if (kind) {
    o.format = kind->format;
    o.container = kind->container;
  }
  if (many) {
    o.outputIsFolderForMany = true;
    struct stat status {};
    // The folder need not exist yet. Refused are an existing path that is not a folder, and a name
    // such as "all.mp4" that looks like one video; "all.mp4/" is fine. '-' passes here and is
    // refused by CheckCombination.
    if (!output_.empty() && output_ != "-" &&
        ((stat(output_.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) ||
         (output_.back() != '/' && KindOfExtension(Extension(output_))))) {
      throw CLI::ValidationError("--output",
                                 "with several songs, --output names the folder their outputs go "
                                 "to; '" +
                                     output_ + "' is not one");
    }
    o.output = output_;
  } else {
    // An empty path means there is no song: the spectra file or the demo drives the scene.
    o.audioPath = o.audioPaths.empty() ? "" : o.audioPaths.front();
    // For "a.flac" as mp4: no --output gives "a.mp4", "out/" gives "out/a.mp4", and any other name
    // is used as it was typed.
    o.output = output_.empty()        ? DefaultOutput(o, o.audioPath, "")
               : o.batch.outputFolder ? DefaultOutput(o, o.audioPath, output_)
                                      : output_;
  }
  // Comes after the format and container are final. Empty optionals say that nothing was given,
  // which a plain number could not.
  ChooseEncoders(o, codecText_, crfOption_->count() > 0 ? std::optional<int>(crf_) : std::nullopt,
                 bitrateOption_->count() > 0 ? std::optional<int>(audioBitrate_) : std::nullopt);
  CheckCombination(o);
  return o;
}

}  // namespace tressil::host
