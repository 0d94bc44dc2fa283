/*
 * Declares the render command's options with CLI11 and turns what was typed into one checked
 * RenderOptions. The constructor of RenderArguments binds options to members, many of them as
 * plain text; after the parse, Options() layers the values on a copy, so what was parsed stays
 * unchanged. Its order matters: the frame rate is settled before a duration becomes frames, the
 * format before a default output name is made, and format and size before the encoders are chosen.
 * CheckCombination runs last, on the settled values, so it also catches clashes between a given
 * option and one taken from an earlier video.
 */
#include "hosts/render_command/options.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>
#include <tuple>

#include "hosts/common/between_mode.h"
#include "hosts/common/errors.h"
#include "hosts/common/host_options.h"
#include "hosts/common/path_names.h"
#include "hosts/common/seconds_text.h"
#include "hosts/render_command/encoder_choices.h"
#include "hosts/render_command/like_video.h"
#include "hosts/render_command/output_target.h"

namespace tressil::host {
namespace {

// Follows links, so a link to a folder counts as one. A path that does not exist gives false.
bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The file name without its folder and extension, for the default output name.
std::string Stem(const std::string& path) {
  const std::string stem = StemOf(path);
  // Without the fallback, an empty stem would make an output name of nothing but its extension,
  // such as .mp4.
  return stem.empty() ? "tressil" : stem;
}

// The format the output's name asks for; throws for a name it does not write.
const OutputKind* KindOfOutput(const std::string& output) {
  // A null result means that the name does not decide, and the caller judges whether that is
  // acceptable. The extension is asked before the disk, so clips.mp4 means a video even where a
  // folder has that name.
  if (output == "-") return KindNamed("raw");
  const std::string ext = FileExtension(output);
  if (const OutputKind* kind = KindOfExtension(ext)) return kind;
  if (IsFolder(output)) return KindNamed("png");
  if (ext.empty()) return nullptr;
  // Reached only where no such folder exists, since an existing frames.png folder was accepted
  // above. It throws even with --format png, because Options() asks about the name before
  // comparing the two.
  if (ext == "png") {
    throw OptionError("--output",
                      "png frames go to a folder: name one with --format png, such as "
                      "'-o frames --format png', not '" +
                          output + "'");
  }
  return nullptr;
}

std::vector<std::string> KindNames() {
  std::vector<std::string> names;
  for (const OutputKind& kind : kOutputKinds) names.emplace_back(kind.name);
  return names;
}

}  // namespace

std::vector<std::string> CodecNames() {
  std::vector<std::string> names;
  for (const VideoEncoder& encoder : kVideoEncoders) names.emplace_back(encoder.name);
  return names;
}

std::vector<std::string> BetweenNames() {
  std::vector<std::string> names;
  for (const BetweenModeName& mode : kBetweenModes) names.emplace_back(mode.name);
  return names;
}

namespace {

// FFmpeg's log levels as -v takes them: -1 quiet, 0 as usual, 1 verbose.
std::optional<int> VerbosityOf(std::string_view level) {
  // No value means that the word is not a level, which is how the callers tell a level from a
  // song's path. Only these exact words match.
  for (const char* quiet : {"quiet", "panic", "fatal", "error", "warning"}) {
    if (level == quiet) return -1;
  }
  if (level == "info") return 0;
  for (const char* verbose : {"verbose", "debug", "trace"}) {
    if (level == verbose) return 1;
  }
  return std::nullopt;
}

// The --size help: the range of every kind, and of each video encoder.
std::string SizeHelp() {
  std::string text = "Frame size WIDTHxHEIGHT: png and raw take 1 to " + std::to_string(kMaxSide) +
                     " a side; video needs even sides, ";
  for (std::size_t i = 0; i < kVideoEncoders.size(); ++i) {
    const VideoEncoder& e = kVideoEncoders[i];
    // The last encoder is joined by "and", the others by commas: three of them read "a, b and c".
    if (i > 0) text += i + 1 == kVideoEncoders.size() ? " and " : ", ";
    text += std::string(e.name) + " " + std::to_string(e.leastSide) + "x" + std::to_string(e.leastSide) +
            " to " + std::to_string(e.mostWidth) + "x" + std::to_string(e.mostHeight);
  }
  return text + "; and (W+128)x(H+128) under 2^28, as FFmpeg bounds a frame (16384x16128 at most)";
}

// Checks what CLI11 cannot check on one option alone.
void CheckCombination(const RenderOptions& o) {
  if (o.output == "-" && !KindOf(o.format, o.container).streams) {
    throw OptionError(
        "--output",
        o.format == Format::Png
            ? std::string("png frames go to a folder, not to standard output; use --format raw, mkv "
                          "or webm there")
            : std::string(FormatName(o)) +
                  " cannot go to standard output: it is finished by going back to its start; use "
                  "--format mkv, webm or raw there");
  }
  if (o.format == Format::Video && (o.width % 2 != 0 || o.height % 2 != 0)) {
    throw OptionError("--size", std::string(CodecName(o.videoCodec)) +
                                    " video needs an even width and height, " + std::to_string(o.width) +
                                    "x" + std::to_string(o.height) + " is odd (png and raw take any size)");
  }
  // Equal times are refused too, as they leave nothing to render. The start may come from --like:
  // an earlier video begun at 90 s with --end 60 fails here.
  if (o.end && *o.end <= o.start) {
    throw OptionError("--end", "the end must come after --start");
  }
  if (o.outputIsFolderForMany && o.output == "-") {
    throw OptionError("--output", "several songs cannot all go to standard output");
  }
  // Standard input can be read only once, so it can serve neither as one song among several nor as
  // a song while the batch's list comes from it.
  int stdinCount = 0;
  for (const auto& path : o.audioPaths) stdinCount += path == "-" ? 1 : 0;
  if (stdinCount > 0 && (o.outputIsFolderForMany || o.batch.listPath == "-")) {
    throw OptionError("AUDIO", "'-' (standard input) can only be the one song of a render");
  }
}

}  // namespace

// The title is the name for messages; the word that --video-codec takes is the encoder's name
// field.
const char* CodecName(VideoCodec codec) { return EncoderOf(codec).title; }

const char* FormatName(const RenderOptions& o) { return KindOf(o.format, o.container).name; }

// The name comes from the input if there is one, else from the spectra file, else it is the
// demo's. With mp4 chosen, music/song.flac gives song.mp4 for an empty folder and out/song.mp4 for
// either out or out/. The format and container must be settled before the call.
std::string DefaultOutput(const RenderOptions& o, const std::string& input, const std::string& folder) {
  std::string stem = "tressil-demo";
  if (!o.spectraPath.empty()) stem = Stem(o.spectraPath);
  if (!input.empty()) stem = input == "-" ? "tressil-stdin" : Stem(input);
  // A kind may list several extensions separated by spaces, and the first is used. With only one,
  // find returns npos and substr takes the whole text.
  const OutputKind& kind = KindOf(o.format, o.container);
  // A folder of png frames has no extension of its own.
  const std::string_view extensions(kind.extensions);
  const std::string tail = extensions.empty() ? std::string("-frames")
                                              : "." + std::string(extensions.substr(0, extensions.find(' ')));
  const auto place = [&](const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
  };
  std::string path = place(stem + tail);
  // A music video's own name: the output gets one of its own beside it.
  FileId inputId, outputId;
  // Compares the files themselves, so a link to the input is noticed as well. An output that does
  // not exist has no id and keeps its plain name; rendering clip.mp4 to mp4 beside itself gives
  // clip.tressil.mp4.
  if (!input.empty() && input != "-" && IdOf(input, inputId) && IdOf(path, outputId) &&
      inputId.device == outputId.device && inputId.inode == outputId.inode) {
    path = place(stem + ".tressil" + tail);
  }
  return path;
}

// CLI11 keeps references to the members bound here, so this object must stay in place until the
// parse is over. The clock's seed is handed in once, so repeated calls of Options() agree on it.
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
            struct stat status {};
            // An empty text tells CLI11 that the value is accepted; any other text is the
            // complaint it shows.
            if (path == "-") return std::string();
            // Settled once the parse is done: a level after -v, as FFmpeg's tools take one.
            if (VerbosityOf(path) && stat(path.c_str(), &status) != 0) return std::string();
            return SongFileProblem(path);
          },
          "FILE"));
  // Bound to output_ and not to o.output, because the text may name a file, a folder or standard
  // output, and Options() has to find out which.
  outputOption_ = render_->add_option(
      "-o,--output", output_,
      "Output file, or folder for png; '-' is standard output (raw, mkv or webm); a name ending in '/', or "
      "with several songs, the folder their outputs go to (made as needed). Default: AUDIO's name with .mp4 "
      "(.raw, -frames for the other formats) in the current folder, NAME.tressil.mp4 where that is AUDIO "
      "itself (a music video); tressil-stdin.mp4 for standard input, tressil-demo.mp4 for the demo");
  render_
      ->add_option("--format", formatText_,
                   "mp4, mov, mkv, webm, png (a folder of frame-000001.png ...) or raw (BGRA frames). "
                   "Default: from the output's name (" +
                       OutputExtensions() + ", '-', an existing folder), else mp4")
      ->check(CLI::IsMember(KindNames()));
  encoders_.Declare(*render_, "");
  // This option and those like it are kept as text together with their handles. A handle's count
  // tells a given value from a default, without which the defaults would overwrite what --like
  // brings in.
  sizeOption_ = AddSizeOption(*render_, sizeText_, SizeHelp());
  fpsOption_ =
      AddFpsOption(*render_, fpsText_,
                   "Frames per second from 1 to 240: 30, 30000/1001 or 29.97; the scene moves one step "
                   "a frame");
  framesOption_ = AddWholeOption(*render_, "--frames", framesText_, 1, kMaxFrames,
                                 "Frames to render (default: the whole audio)");
  durationOption_ = AddSecondsOption(*render_, "--duration", durationText_, 0.001,
                                     "Time to render, instead of --frames or --end");
  startOption_ = AddSecondsOption(*render_, "--start", startText_, 0.0,
                                  "Time into the audio where the video starts: 90, 1:30, 1:30.5, 5s, 250ms "
                                  "(default 0)");
  endOption_ = AddSecondsOption(*render_, "--end", endText_, 0.001,
                                "Time into the audio where the video ends (default: its end)");
  // CLI11 applies an exclusion both ways, so three calls cover every pair of --frames, --duration
  // and --end. Only one of them can set the length.
  framesOption_->excludes(durationOption_);
  endOption_->excludes(durationOption_);
  endOption_->excludes(framesOption_);
  seedOption_ =
      AddSeedOption(*render_, seedText_,
                    "Seed of the scene's random choices (default: the clock); the seed used is printed");
  betweenOption_ =
      AddBetweenOption(*render_, betweenText_,
                       "What happens to the picture before each frame: clear (to black), keep (the "
                       "last frame) or fade (toward black)");
  // The exclusion looks AUDIO up by name, so that argument must already be declared.
  spectraOption_ =
      render_
          ->add_option("--spectra", o.spectraPath,
                       "Drive the scene from FILE (512 bytes a frame: the first spectrum, then the "
                       "second) instead of audio; the video has no sound; --start and --end, "
                       "which pick a part of a song, are refused with it")
          ->check(CLI::ExistingFile)
          ->excludes("AUDIO");
  render_->add_option("--like", likeVideo_,
                      "Take the seed, size, fps, between, start and length from an earlier video's comment; "
                      "options given here win");
  AddOverwriteFlags(*render_, overwrite_, "Replace outputs that exist", &keep_,
                    "Never replace an output; a song whose output exists is skipped");
  DeclareBatchOptions(*render_, o.batch);
  AddWholeOption(*render_, "--jobs", jobsText_, 1, 64, "Songs rendered at once (default 1)");
  AddQuietFlags(*render_, o.quiet, "Print nothing but errors (and the damage a song holds)", &o.verbose,
                "Also print the encoders and their settings; a level after it, as FFmpeg's tools take "
                "(-v error, -v info, -v debug), means -q, neither, or -v");
  // Looked up by name, so it must come after AddQuietFlags, which declares the flag. Options()
  // needs the handle to know whether a word such as error followed -v.
  verboseOption_ = render_->get_option("--verbose");
  audioStreamOption_ = AddWholeOption(*render_, "--audio-stream", audioStreamText_, 0, 1000,
                                      "The song's audio stream to render, from 0 among its audio streams "
                                      "(ffmpeg's 0:a:N; default: the first)");
  audioCodecOption_ =
      render_
          ->add_option("--audio-codec", audioCodecText_,
                       "encode (the container's encoder: aac, opus for webm) or copy (the song's "
                       "own sound, packet for packet, where the container takes its codec; the "
                       "whole song, so not with --start or --end)")
          ->check(CLI::IsMember({"encode", "copy"}))
          ->capture_default_str();
  render_
      ->add_option("--metadata", metadataTexts_,
                   "KEY=VALUE in the video's metadata (title, artist, album, date, track, disc, genre, "
                   "album_artist, composer, or any other), over the song's own; KEY= removes one; repeatable")
      ->check(CLI::Validator(
          [](std::string& text) {
            // The first equals sign ends the key, so title=a=b is the key title with the value
            // a=b. An empty value passes, since it removes the key; an empty key does not.
            const std::size_t eq = text.find('=');
            if (eq == std::string::npos || eq == 0) return "expected KEY=VALUE, got '" + text + "'";
            if (text.substr(0, eq) == "comment")
              return std::string("the comment holds what --like reads, and cannot be set");
            return std::string();
          },
          "KEY=VALUE"));
  render_->add_option(
      "--progress", o.progressPath,
      "Write key=value blocks (frame, fps, out_time, speed, progress=continue|end) to FILE, or "
      "'-' for standard output, every half second and at the end");
}

RenderOptions RenderArguments::Options() const {
  // Three steps: the defaults, then what an earlier video was made with, then
  // the options given here.
  RenderOptions o = parsed_;
  // The lowest layer: the seed of an earlier video replaces this one, and --seed replaces both.
  o.seed = clockSeed_;
  // An empty name would silently become the default one.
  if (outputOption_->count() > 0 && output_.empty()) throw OptionError("--output", "the name is empty");
  if (!likeVideo_.empty()) {
    // Replaces all seven settings together, before the options below put their own values over
    // them.
    const LikeSettings like = ReadLikeSettings(likeVideo_);
    o.seed = like.seed;
    o.width = like.width;
    o.height = like.height;
    o.fps = like.fps;
    o.between = like.between;
    o.start = like.start;
    o.frames = like.frames;
  }
  // The dereferences here and below need text that parses, so they are made only for an option
  // that was given.
  if (sizeOption_->count() > 0) std::tie(o.width, o.height) = *ParseSize(sizeText_);
  if (fpsOption_->count() > 0) o.fps = *ParseFrameRate(fpsText_);
  if (betweenOption_->count() > 0) o.between = *ParseBetweenMode(betweenText_);
  if (seedOption_->count() > 0) o.seed = *ParseSeed(seedText_);
  // A new start alone keeps the frame count from --like: the same length of video, from another
  // place in the song.
  if (startOption_->count() > 0) o.start = *ParseSeconds(startText_);
  // Any of these sets the length anew.
  if (framesOption_->count() > 0 || durationOption_->count() > 0 || endOption_->count() > 0) o.frames.reset();
  // The count from --like was cleared above, so it cannot compete with this end.
  if (endOption_->count() > 0) o.end = ParseSeconds(endText_);
  if (framesOption_->count() > 0) o.frames = ParseWhole(framesText_, 1, kMaxFrames);
  // Parsed whether or not the option was given, so jobsText_ must always hold a valid number.
  o.jobs = static_cast<int>(*ParseWhole(jobsText_, 1, 64));
  if (audioStreamOption_->count() > 0)
    o.audioStream = static_cast<int>(*ParseWhole(audioStreamText_, 0, 1000));
  for (const std::string& text : metadataTexts_) {
    // The check at the parse made sure of an equals sign, so eq is a real position and eq + 1 is
    // at most the text's length.
    const std::size_t eq = text.find('=');
    o.metadata.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  }
  // A level after -v, as ffmpeg -v error: not a song.
  std::erase_if(o.audioPaths, [&](const std::string& path) {
    struct stat status {};
    const auto level = VerbosityOf(path);
    // A level word that is also the name of an existing file stays a song.
    if (!level || stat(path.c_str(), &status) == 0) return false;
    // Without -v the word can only be a missing song. The check on AUDIO let it through, so the
    // complaint is made here.
    if (verboseOption_->count() == 0) throw OptionError("AUDIO", "cannot open '" + path + "': no such file");
    // The level replaces both flags: error gives quiet alone, info gives neither, debug gives
    // verbose alone.
    o.quiet = *level < 0;
    o.verbose = *level > 0;
    return true;
  });
  o.copyAudio = audioCodecText_ == "copy";
  if (o.copyAudio) {
    // The first reason that applies is the one reported. The start is also compared with zero
    // because --like can set it without --start being given.
    const char* problem = !o.spectraPath.empty() ? "a spectra render has no sound"
                          : o.audioPaths.empty() ? "the demo track is made, not copied"
                          : o.audioPaths.size() == 1 && o.audioPaths[0] == "-"
                              ? "standard input cannot be read twice"
                          : startOption_->count() > 0 || endOption_->count() > 0 || o.start != 0.0
                              ? "it takes the whole song; --start and --end need the sound encoded"
                          : encoders_.bitrateOption->count() > 0 ? "--audio-bitrate is for encoded sound"
                                                                 : nullptr;
    if (problem != nullptr) throw OptionError("--audio-codec", std::string("copy: ") + problem);
  }
  if (!o.progressPath.empty() && o.audioPaths.size() > 1) {
    throw OptionError("--progress", "it follows one render: give one song");
  }
  if (!o.progressPath.empty() && o.progressPath == "-" && output_ == "-") {
    throw OptionError("--progress", "standard output holds the frames; give --progress a file");
  }
  if (durationOption_->count() > 0) {
    // Uses the settled frame rate, so it has to follow --like and --fps. A part of a frame counts
    // as a whole one: 2.5 s at 30000/1001 is about 74.93 and gives 75 frames.
    const double duration = *ParseSeconds(durationText_);
    // A hair of tolerance, so that 2.0 s at 30 fps is 60 frames, not 61.
    const double frames = std::ceil(duration * o.fps.Value() - 1e-6);
    // Compared as a double before the cast below, since converting a value that int64 cannot hold
    // is undefined.
    if (frames > static_cast<double>(kMaxFrames)) {
      throw OptionError("--duration", "--duration " + SecondsText(duration) + " at " + o.fps.Text() +
                                          " fps is more than " + std::to_string(kMaxFrames) + " frames");
    }
    o.frames = std::max<std::int64_t>(1, static_cast<std::int64_t>(frames));
  }
  if (!o.spectraPath.empty() && (startOption_->count() > 0 || endOption_->count() > 0)) {
    throw OptionError(startOption_->count() > 0 ? "--start" : "--end",
                      "--start and --end pick a part of a song; a spectra file is drawn from its first "
                      "frame: use --frames or --duration for its length");
  }
  // A --start given here was refused just above, so a start other than zero can only come from the
  // earlier video, and the message names --like.
  if (!o.spectraPath.empty() && o.start != 0.0) {
    throw OptionError("--like", "'" + likeVideo_ + "' started " + SecondsText(o.start) +
                                    " s into a song; a spectra file is drawn from its first frame");
  }
  // If both flags are set, replacing wins; with neither, an existing output is refused.
  o.overwrite = overwrite_ ? Overwrite::Replace : keep_ ? Overwrite::Keep : Overwrite::Refuse;
  // Before what its name says: an output that is an input would destroy it.
  FileId outputId, inputId;
  // An output that does not exist yet has no id and passes, as it cannot be an input. Comparing
  // ids and not names also catches an input reached through a link.
  if (!output_.empty() && IdOf(output_, outputId)) {
    std::vector<std::string> inputs = o.audioPaths;
    if (!o.spectraPath.empty()) inputs.push_back(o.spectraPath);
    for (const std::string& input : inputs) {
      if (input != "-" && IdOf(input, inputId) && inputId.device == outputId.device &&
          inputId.inode == outputId.inode) {
        throw OptionError("--output", "will not write over '" + output_ +
                                          "': it is an input of this render; choose another --output");
      }
    }
  }
  const OutputKind* kind = formatText_.empty() ? nullptr : KindNamed(formatText_);
  // A name ending in '/' is the folder of the outputs, whatever the number of songs.
  const bool many = o.audioPaths.size() > 1 || o.batch.Asked();
  // One song with out/ has an output folder without being many. The size test leaves out a lone
  // '/'.
  o.batch.outputFolder = many || (output_.size() > 1 && output_.back() == '/');
  if (!output_.empty() && !o.batch.outputFolder) {
    // Asked even when --format is given, so that the two can be compared. For a folder of outputs
    // it is skipped, as the folder's name says nothing about the format.
    const OutputKind* named = KindOfOutput(output_);
    // Standard output is raw unless --format says otherwise.
    if (output_ == "-" && kind) named = kind;
    // Compares addresses, so both lookups must hand out the same row for the same kind. With
    // --format mkv, a.mp4 is refused here.
    if (kind && named && named != kind) {
      throw OptionError("--format",
                        "--format " + formatText_ + " does not write what the name '" + output_ + "' says");
    }
    // Only an unknown extension is an error: song.xyz is refused, while song goes on to the
    // default format. Names under /dev/ are let through.
    if (!kind && !named && !FileExtension(output_).empty() && output_.rfind("/dev/", 0) != 0) {
      throw OptionError("--output", "cannot tell what to write from the name '" + output_ + "': it writes " +
                                        OutputExtensions() + " files and png folders (or give --format)");
    }
    if (!kind) kind = named;
  }
  // With neither a format nor a name that tells one, kind is null and the defaults of
  // RenderOptions stand.
  if (kind) {
    o.format = kind->format;
    o.container = kind->container;
  }
  if (many) {
    o.outputIsFolderForMany = true;
    struct stat status {};
    // Refuses an existing path that is no folder, and a name that looks like a video file: out.mp4
    // fails where out.mp4/ is a folder. An empty name passes, and '-' is left to CheckCombination,
    // which has a message of its own for it.
    if (!output_.empty() && output_ != "-" &&
        ((stat(output_.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) ||
         (output_.back() != '/' && KindOfExtension(FileExtension(output_))))) {
      throw OptionError("--output",
                        "with several songs, --output names the folder their outputs go "
                        "to; '" +
                            output_ + "' is not one");
    }
    o.output = output_;
  } else {
    // An empty path stands for a render without a song, from the spectra file or the demo track.
    o.audioPath = o.audioPaths.empty() ? "" : o.audioPaths.front();
    // For song.flac as mp4: no name gives song.mp4, out/ gives out/song.mp4, and any other name is
    // used as it stands.
    o.output = output_.empty()        ? DefaultOutput(o, o.audioPath, "")
               : o.batch.outputFolder ? DefaultOutput(o, o.audioPath, output_)
                                      : output_;
  }
  // Needs the final format, container and size: the container decides the default codec, and the
  // codec limits the size. CheckCombination then names the chosen codec when a side is odd.
  encoders_.Choose(o);
  CheckCombination(o);
  return o;
}

}  // namespace tressil::host
