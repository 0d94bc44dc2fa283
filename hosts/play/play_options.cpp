/*
 * Declares the options of `play` on the command's parser and turns what was typed into one
 * PlayOptions. The constructor binds some options straight to `parsed_` and others, such as the
 * size and the frame rate, to text members. After the parse, Options() copies `parsed_`, converts
 * the texts, picks the source and makes the checks that span several options, such as those on a
 * recording's name and size.
 */
#include "hosts/play/play_options.h"

#include <CLI/CLI.hpp>
#include <optional>

#include "hosts/common/between_mode.h"
#include "hosts/common/errors.h"
#include "hosts/common/host_options.h"
#include "hosts/play/viewer_keys.h"
#include "hosts/render_command/encoder_choices.h"
#include "hosts/render_command/options.h"

namespace tressil::host {
PlayArguments::PlayArguments(CLI::App& command, std::uint32_t clockSeed) : clockSeed_(clockSeed) {
  // The parser keeps references to these members and writes through them after the constructor has
  // returned, so the object must stay in place until the parse is over.
  PlayOptions& o = parsed_;
  play_ = command.add_subcommand(
      "play",
      "Show the scene live in a window: with the sound of AUDIO files played in turn (or of the "
      "built-in demo track), with what the system plays (--capture), or from a spectra file.");

  CLI::Option* audio =
      play_
          ->add_option("AUDIO", o.audioPaths,
                       "Audio files to play in turn (any FFmpeg reads: a song or a video's sound)")
          ->check(CLI::Validator(
              [](std::string& path) -> std::string {
                // A song can be gone back in (a seek, the previous song); standard input cannot.
                if (path == "-") {
                  return "play reads songs from files, not from standard input ('-'); save it to a file "
                         "first "
                         "(render reads '-')";
                }
                // An empty text accepts the name; anything else refuses it and is the parser's
                // message.
                return SongFileProblem(path);
              },
              "FILE"));
  // Zero or one value: a bare --capture counts as given and leaves the device empty.
  captureOption_ = play_
                       ->add_option("--capture", o.captureDevice,
                                    "Show what the system plays: the monitor of the default output, "
                                    "or the capture DEVICE named (see --list-devices)")
                       ->expected(0, 1)
                       ->excludes(audio);
  listOption_ =
      play_->add_flag("--list-devices", listDevices_, "Print the devices --capture can take, and exit");
  // excludes() takes options already declared, so this must come after AUDIO and --capture.
  spectraOption_ =
      play_
          ->add_option("--spectra", o.spectraPath, "Show frames from FILE (512 bytes a frame), with no sound")
          ->check(CLI::ExistingFile)
          ->excludes(audio)
          ->excludes(captureOption_);
  framesOption_ = AddWholeOption(*play_, "--frames", framesText_, 1, kMaxFrames,
                                 "With --spectra: frames to show (default: every record)")
                      ->needs(spectraOption_);
  play_->add_flag("--hold", o.hold, "With --spectra: keep the last frame up until the window is closed")
      ->needs(spectraOption_);
  play_->add_flag("--no-sound", o.noSound, "Play files silently, for a machine with no sound device")
      ->excludes(captureOption_);
  play_
      ->add_option("--av-offset", o.avOffsetMs,
                   "Milliseconds the picture leads the sound (negative: lags); [ and ] change it live")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Both ends are allowed. A NaN fails the comparisons, so it is refused just as 6000
            // is.
            double ms = 0.0;
            const bool number = CLI::detail::lexical_cast(text, ms);
            return number && ms >= -5000.0 && ms <= 5000.0 ? "" : "'" + text + "' is not -5000 to 5000";
          },
          "MS"))
      ->capture_default_str();
  fpsOption_ =
      AddFpsOption(*play_, fpsText_, "Whole frames per second, 1 to 240; the scene moves one step a frame");
  sizeOption_ = AddSizeOption(*play_, sizeText_, "First window size WIDTHxHEIGHT (default 1280x720)");
  play_->add_flag("--fullscreen", o.fullscreen, "Start fullscreen (f, F11 or a double click toggles it)");
  play_->add_option("--display", o.display, "Display to open on, from 0")->check(CLI::Range(0, 63));
  seedOption_ = AddSeedOption(*play_, seedText_, "Seed of the scene's random choices (default: the clock)");
  AddBetweenOption(*play_, betweenText_,
                   "What happens to the picture before each frame: clear, keep or fade (b cycles)");
  recordOption_ = play_->add_option("--record", o.recordPath,
                                    "Also write what is shown, with the sound heard, to FILE (.mp4, .m4v, "
                                    ".mov, .mkv or .webm, at the first size)");
  // The recording's encoders, as `render` takes them.
  encoders_.Declare(*play_, "With --record: ");
  // The parser refuses these without --record. Declare() and the --record option must both come
  // before this loop, which uses the pointers they set.
  for (CLI::Option* option :
       {encoders_.codecOption, encoders_.crfOption, encoders_.presetOption, encoders_.bitrateOption}) {
    option->needs(recordOption_);
  }
  AddOverwriteFlags(*play_, o.overwriteRecording, "With --record: replace a file that exists")
      ->needs(recordOption_);
  AddQuietFlags(*play_, o.quiet, "Print nothing but errors and what is asked for");
  play_->footer("\nKeys in the window:\n" + ViewerKeysHelp() +
                "\nExit status: 0 when the songs have played, the frames have been shown or the window was "
                "closed (a recording is kept); 1 when a sound device went away (the recording is kept) or "
                "the recording failed; 2 for an error the user can fix, said in one line (an option, a "
                "file, no display or sound device, nothing in the playlist that can be played).");
}

PlayOptions PlayArguments::Options() const {
  PlayOptions o = parsed_;
  // The results of parsing the size, mode and rate are used without a test, so the texts must be
  // well formed by now. Where such an option was not given, the member's default text, such as
  // 1280x720, is what gets parsed.
  const auto size = ParseSize(sizeText_);
  o.width = size->first;
  o.height = size->second;
  o.between = *ParseBetweenMode(betweenText_);
  // `seedText_` starts empty, so it is parsed only when a seed was given.
  o.seed = seedOption_->count() > 0 ? *ParseSeed(seedText_) : clockSeed_;
  const FrameRate fps = *ParseFrameRate(fpsText_);
  // The window shows whole frames a second; its clock counts them so.
  if (fps.den != 1) throw OptionError("--fps", "play shows whole frames a second, not " + fpsText_);
  // With a denominator of 1 the numerator is the whole rate; 30000/1001 has been refused above.
  o.fps = static_cast<int>(fps.num);
  if (framesOption_->count() > 0) o.frames = *ParseWhole(framesText_, 1, kMaxFrames);
  // --list-devices wins over --spectra and --capture, which exclude each other. With none of the
  // three the source stays Files, whether or not songs were named.
  if (listOption_->count() > 0) {
    o.source = PlaySource::ListDevices;
  } else if (spectraOption_->count() > 0) {
    o.source = PlaySource::Spectra;
  } else if (captureOption_->count() > 0) {
    o.source = PlaySource::Capture;
  }
  // An empty device stands for the default output's monitor, so a bare --capture passes through
  // unchanged. A name found in the option's results while `captureDevice` is still empty is copied
  // over.
  if (captureOption_->count() > 0 && o.captureDevice.empty() && !captureOption_->results().empty() &&
      !captureOption_->results().front().empty()) {
    o.captureDevice = captureOption_->results().front();
  }
  if (recordOption_->count() > 0) {
    if (o.source == PlaySource::ListDevices)
      throw OptionError("--record", "there is nothing to record with --list-devices");
    if (o.recordPath.empty()) throw OptionError("--record", "the name is empty");
    // The extension starts after the last dot, provided no slash follows it: `take.mp4` gives
    // `mp4`, while in `a.b/take` the dot belongs to a directory and the name counts as having no
    // extension.
    const std::size_t dot = o.recordPath.find_last_of('.');
    const OutputKind* kind = dot == std::string::npos || o.recordPath.find('/', dot) != std::string::npos
                                 ? nullptr
                                 : KindOfExtension(std::string_view(o.recordPath).substr(dot + 1));
    if (kind == nullptr || kind->format != Format::Video) {
      throw OptionError("--record", "'" + o.recordPath +
                                        "' is not a video name: it should end in .mp4, .m4v, .mov, "
                                        ".mkv or .webm");
    }
    // Checked only when recording: 1281x720 fails, as 1281 leaves a remainder of 1.
    if (o.width % 2 != 0 || o.height % 2 != 0) {
      throw OptionError("--record", "video needs an even width and height, " + std::to_string(o.width) + "x" +
                                        std::to_string(o.height) + " is odd");
    }
    o.recording.format = Format::Video;
    o.recording.container = kind->container;
    o.recording.output = o.recordPath;
    // What is recorded is the first size: the encoders' limits are checked on it.
    o.recording.width = o.width;
    o.recording.height = o.height;
    o.recording.fps = FrameRate(o.fps);
    // Comes last, as it is handed the recording with its container, size and rate filled in.
    encoders_.Choose(o.recording);
  }
  return o;
}

}  // namespace tressil::host
