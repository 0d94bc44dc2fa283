/*
 * Carries one render from its input to a committed output. RunRender calls Render, which opens the
 * input, reserves the output, has a writer made for it and draws the frames through a pipeline,
 * with the sound passing through the spectrum analysis on its way to the writer. The output is
 * committed only after the pipeline has finished and no interruption is pending. Failures travel
 * as exceptions to RunRender, which turns them into a message and an exit status with the help of
 * RenderState, the record Render fills in as it goes.
 */
#include "hosts/render_command/render_job.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <ostream>
#include <vector>

#include "hosts/common/audio_source.h"
#include "hosts/common/errors.h"
#include "hosts/common/failure.h"
#include "hosts/common/frame_buffer.h"
#include "hosts/common/interrupt.h"
#include "hosts/common/message.h"
#include "hosts/common/path_names.h"
#include "hosts/common/progress.h"
#include "hosts/common/seconds_text.h"
#include "hosts/common/source_spectra.h"
#include "hosts/common/spectra_file.h"
#include "hosts/render_command/audio_part.h"
#include "hosts/render_command/encoder_choices.h"
#include "hosts/render_command/like_video.h"
#include "hosts/render_command/output_target.h"
#include "hosts/render_command/pipeline.h"
#include "hosts/render_command/png_writer.h"
#include "hosts/render_command/progress_file.h"
#include "hosts/render_command/raw_writer.h"
#include "hosts/render_command/video_writer.h"
#include "plugin/module_api.h"

namespace tressil::host {
namespace {

// What the frames are drawn from: a spectra file, or a sound to analyse.
struct RenderInput {
  // OpenInput sets exactly one of spectra and audio; Render tells the two cases apart by whether
  // audio is null.
  std::unique_ptr<SpectraFile> spectra;
  std::unique_ptr<AudioSource> audio;
  // Filled only from an audio file or standard input; empty for the demo track and for spectra, so
  // that no song tags reach the metadata.
  AudioTags tags;
  std::int64_t frames = 0;
  std::vector<FileId> files;  // the inputs, never to be written over
};

std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A spectra path wins over an audio path, and with neither the demo track is opened. `damageNote`
// is set only on the audio path, and before the range checks, so it is kept even if one of them
// throws.
RenderInput OpenInput(const RenderOptions& o, std::ostream& err, std::string& damageNote) {
  RenderInput input;
  FileId id;
  if (!o.spectraPath.empty()) {
    input.spectra = std::make_unique<SpectraFile>(o.spectraPath);
    if (IdOf(o.spectraPath, id)) input.files.push_back(id);
    input.frames = o.frames.value_or(input.spectra->Records());
    return input;
  }
  std::string damage;
  std::unique_ptr<AudioSource> audio =
      o.audioPath.empty() ? OpenDemoTrack() : OpenAudioFile(o.audioPath, damage, &input.tags, o.audioStream);
  // Standard input and the demo track have no path to identify, so they add nothing to the
  // protected files.
  if (!o.audioPath.empty() && o.audioPath != "-" && IdOf(o.audioPath, id)) input.files.push_back(id);
  // Said even when quiet: the file holds less sound than it claims.
  if (!damage.empty()) Say(err, damage);
  damageNote = damage;
  const std::int64_t rate = audio->SampleRate();
  // Seconds become sample positions, rounded to the nearest: --start 1.5 at 44100 Hz gives sample
  // 66150.
  const auto first = static_cast<std::int64_t>(std::llround(o.start * static_cast<double>(rate)));
  const std::int64_t end =
      o.end ? static_cast<std::int64_t>(std::llround(*o.end * static_cast<double>(rate))) : audio->Length();
  if (first >= audio->Length()) {
    throw UserError("--start " + SecondsText(o.start) + " is past the end of " +
                    (o.audioPath.empty() ? std::string("the demo track") : "'" + o.audioPath + "'") + " (" +
                    SecondsText(static_cast<double>(audio->Length()) / static_cast<double>(rate), 2) + " s)");
  }
  // Wrapped only when something is cut off. An --end at or past the end, with no --start, leaves
  // the source as it is.
  input.audio = first > 0 || end < audio->Length() ? std::make_unique<AudioPart>(std::move(audio), first, end)
                                                   : std::move(audio);
  // --frames wins over the length of the audio. Otherwise a sound too short for a whole frame
  // still gets one, so the count is not zero.
  input.frames = o.frames.value_or(std::max<std::int64_t>(1, o.fps.FramesFor(input.audio->Length(), rate)));
  if (input.frames > kMaxFrames) {
    throw UserError("the audio lasts more than " + std::to_string(kMaxFrames) + " frames at " + o.fps.Text() +
                    " fps; render a part of it with --start and --end");
  }
  return input;
}

// The target of the output; none for standard output.
std::unique_ptr<OutputTarget> ReserveOutput(const RenderOptions& o, const RenderInput& input) {
  if (o.output == "-") return nullptr;
  OutputTarget::Rules rules;
  rules.overwrite = o.overwrite;
  rules.inputs = input.files;
  // The inputs of the whole batch count as well, so that one render cannot write over a file that
  // another one reads.
  rules.inputs.insert(rules.inputs.end(), o.batch.inputs.begin(), o.batch.inputs.end());
  auto target = std::make_unique<OutputTarget>(
      o.output, o.format == Format::Png ? OutputTarget::Kind::Folder : OutputTarget::Kind::File, rules);
  if (o.format == Format::Video && target->Stream() &&
      (o.container == Container::Mp4 || o.container == Container::Mov)) {
    throw UserError(std::string("an ") + FormatName(o) + " file cannot be written to a pipe or terminal ('" +
                    o.output + "'): it is finished by going back to its start; write it to a file, or use " +
                    "--format mkv or raw");
  }
  return target;
}

// Gathers what a writer needs to know about its output. A null target stands for standard output,
// which is written directly; without audio the channel count stays 0, which means no sound track.
WriterPlace PlaceOf(const RenderOptions& o, const OutputTarget* target, const RenderInput& input) {
  WriterPlace place;
  place.path = target ? target->Path() : "-";
  place.name = target ? o.output : "standard output";
  place.direct = target ? target->Direct() : true;
  place.frames = input.frames;
  if (input.audio) {
    place.audioChannels = input.audio->Channels();
    place.audioRate = input.audio->SampleRate();
  }
  const std::pair<const char*, const std::string*> tags[] = {
      {"title", &input.tags.title},      {"artist", &input.tags.artist},
      {"album", &input.tags.album},      {"date", &input.tags.date},
      {"track", &input.tags.track},      {"disc", &input.tags.disc},
      {"genre", &input.tags.genre},      {"album_artist", &input.tags.albumArtist},
      {"composer", &input.tags.composer}};
  for (const auto& [key, value] : tags) {
    if (!value->empty()) place.metadata[key] = *value;
  }
  // --metadata over the song's own; an empty value takes one away.
  for (const auto& [key, value] : o.metadata) {
    if (value.empty()) {
      place.metadata.erase(key);
    } else {
      place.metadata[key] = value;
    }
  }
  // Set last, so it replaces a comment from --metadata, and Render can rely on the key being
  // there.
  place.metadata["comment"] = LikeComment(o, input.frames);
  return place;
}

// Tests the paths in the same order as OpenInput, so that the message names the input really used.
std::string Describe(const RenderOptions& o) {
  if (!o.spectraPath.empty()) return "'" + o.spectraPath + "'";
  if (o.audioPath == "-") return "standard input";
  if (!o.audioPath.empty()) return "'" + o.audioPath + "'";
  return "the demo track";
}

// Draws the frames, one after another, and hands them to the writer.
void RenderFrames(const RenderOptions& o, std::int64_t frames, SpectraInput& input, FrameWriter& writer,
                  Progress& progress, ProgressFile* report, std::int64_t& done) {
  // One buffer serves all frames; Prepare readies it before each drawing according to the between
  // mode. The module is set up once, with the seed, before the first frame.
  FrameBuffer buffer(o.width, o.height);
  AudioRecord record{};
  tressil::SetupModule(o.seed);
  for (std::int64_t n = 0; n < frames; ++n) {
    ThrowIfInterrupted();
    input.Next(n, record);
    buffer.Prepare(o.between);
    tressil::RenderFrame(buffer.Pixels(), o.width, o.height, buffer.Pitch(), record.data());
    writer.WriteFrame(buffer.Pixels(), buffer.Pitch());
    // Counts frames handed to the writer, which may be more than have reached the output, since
    // the writer here is a pipeline. It goes up only after WriteFrame returns, so a frame whose
    // hand-over throws is not counted.
    done = n + 1;
    progress.Update(done);
    if (report) report->Update(done);
  }
}

// Owned by RunRender rather than Render, so that its contents outlive an exception and can still
// be used for the message and the outcome.
struct RenderState {
  std::unique_ptr<Progress> progress;
  std::int64_t done = 0;
  bool direct = false;
  std::string name;
  std::string damage;
  std::string comment;
  std::vector<std::string> madeFolders;  // for the output, removed again if the render fails
  FrameWriter::Delivered reached;        // what the writer says reached the output
};

// Renders, or throws; `state` is filled in as the render goes, for the caller
// to clear the bar before a message and to say what was written.
void Render(const RenderOptions& o, std::ostream& err, bool errIsTerminal, const WriterMaker& makeWriter,
            RenderState& state) {
  if (o.format == Format::Video) VideoWriter::CheckSize(o.width, o.height);
  CheckOutputName(o.output, o.audioPath == "-" ? "standard input" : o.audioPath);
  // Inputs first: a bad file should fail before an output exists.
  const RenderInput input = OpenInput(o, err, state.damage);
  // Folders are made only for a batch with an output folder, and only once the input has opened.
  // Their names go into `state` so that RunRender can remove them after a failure.
  if (o.batch.outputFolder && o.output != "-") state.madeFolders = MakeFolders(FolderOf(o.output));
  const std::unique_ptr<OutputTarget> target = ReserveOutput(o, input);
  const WriterPlace place = PlaceOf(o, target.get(), input);
  state.direct = place.direct;
  state.name = place.name;
  state.comment = place.metadata.at("comment");
  const RenderWriter writer = makeWriter(o, place);
  // Once the writer's thread has stopped (the pipeline is gone), what reached the output.
  struct ReachedOnExit {
    // Locals are destroyed in reverse order: the pipeline first, then this object, then the
    // writer. Declared after the pipeline, it would ask while the writer's thread might still be
    // running; declared before the writer, it would ask one already destroyed.
    const FrameWriter& writer;
    RenderState& state;
    ~ReachedOnExit() { state.reached = writer.Reached(); }
  } reachedOnExit{*writer.frames, state};
  PipelinedWriter pipeline(*writer.frames, writer.sound, place.audioChannels, o.width, o.height);

  std::unique_ptr<SourceSpectra> analysis;
  SpectraInput* spectra = input.spectra.get();
  if (input.audio) {
    // The track length follows from the frame count and not from the audio, so --frames sets the
    // length of picture and sound together. Without a sound sink the analysis gets null and only
    // supplies spectra.
    const std::int64_t trackLength = o.fps.SamplesIn(input.frames, input.audio->SampleRate());
    analysis =
        std::make_unique<SourceSpectra>(*input.audio, o.fps, trackLength, writer.sound ? &pipeline : nullptr);
    spectra = analysis.get();
  }

  if (!o.quiet) {
    Message(err) << "seed " << o.seed << "; " << Plural(input.frames, "frame", "frames") << " of " << o.width
                 << "x" << o.height << " at " << o.fps.Text() << " fps from " << Describe(o) << " to "
                 << place.name << " (" << FormatName(o) << ")";
    if (o.verbose && !writer.settings.empty()) Say(err, writer.settings);
  }
  state.progress = std::make_unique<Progress>(err, input.frames, o.fps, errIsTerminal, o.quiet,
                                              [] { return TerminalColumns(STDERR_FILENO); });

  // Opened after the output is reserved but before the first frame, so a path that cannot be
  // written ends the render before anything is drawn.
  const std::unique_ptr<ProgressFile> report =
      o.progressPath.empty()
          ? nullptr
          : std::make_unique<ProgressFile>(o.progressPath, o.fps, o.overwrite == Overwrite::Replace);
  RenderFrames(o, input.frames, *spectra, pipeline, *state.progress, report.get(), state.done);
  // The order matters: the analysis finishes while the pipeline can still take sound, then the
  // pipeline finishes the writer, and only then is the output committed. The checks between them
  // keep an interrupted render from being committed. If one of these steps throws, the report's
  // destructor writes its end block.
  if (analysis) analysis->Finish();
  ThrowIfInterrupted();
  pipeline.Finish();
  ThrowIfInterrupted();
  if (target) target->Commit();
  state.progress->Finish(input.frames, place.name);
  if (report) report->Finish(input.frames);
}

}  // namespace

// Raw and PNG return early with a null sound sink; only video goes on to the encoder settings.
// Values left out of the options come from the chosen encoder's defaults.
RenderWriter MakeWriter(const RenderOptions& o, const WriterPlace& place) {
  switch (o.format) {
    case Format::Raw:
      return {std::make_unique<RawWriter>(place.path, place.name, o.width, o.height), nullptr, ""};
    case Format::Png:
      return {std::make_unique<PngWriter>(place.path, place.name, o.width, o.height), nullptr, ""};
    case Format::Video:
      break;
  }
  VideoSettings settings;
  settings.width = o.width;
  settings.height = o.height;
  settings.fps = o.fps;
  settings.container = o.container;
  settings.codec = o.videoCodec;
  settings.crf = o.crf.value_or(EncoderOf(o.videoCodec).defaultCrf);
  settings.preset = o.preset.empty() ? EncoderOf(o.videoCodec).defaultPreset : o.preset;
  settings.audioChannels = place.audioChannels;
  settings.audioRate = place.audioRate;
  // Mono is rated as one channel and anything above it as two: 6 source channels ask for the
  // stereo bitrate. Without sound the bitrate is 0.
  settings.audioBitrate = place.audioChannels > 0 ? AudioBitrateFor(o, place.audioChannels == 1 ? 1 : 2) : 0;
  // Faststart means rewriting the finished file to bring its index to the front, which a pipe or
  // device does not allow.
  settings.faststart = !place.direct;
  settings.verbose = o.verbose;
  settings.metadata = place.metadata;
  if (o.copyAudio && place.audioChannels > 0) {
    settings.copyAudioFrom = o.audioPath;
    settings.copyAudioStream = o.audioStream;
  }
  auto video = std::make_unique<VideoWriter>(place.path, place.name, settings);
  // Borrowed from the writer. Moving the unique_ptr below does not move the object, so the pointer
  // stays valid as long as `frames` of the result lives.
  AudioSink* sound = video.get();
  std::string described = video->Describe();
  return {std::move(video), sound, described};
}

int RunRender(const RenderOptions& options, std::ostream& err, bool errIsTerminal,
              const WriterMaker& makeWriter, RenderOutcome* outcome) {
  RenderState state;
  const auto clearBar = [&] {
    // Progress is null when the render failed before the bar was made, for instance on a bad
    // input.
    if (state.progress) state.progress->Abandon();
  };
  int status = 0;
  Failure failure;
  try {
    Render(options, err, errIsTerminal, makeWriter, state);
  } catch (...) {
    clearBar();
    Leftover leftover{"output", ""};
    // Only a direct output can already hold frames under its own name. The writer's count is
    // preferred, and a negative one falls back to the frames handed over. With 3 frames reached
    // and part of another, the text is "standard output got the first 3 frames and part of the
    // next".
    if (state.direct) {
      const std::int64_t frames = state.reached.frames >= 0 ? state.reached.frames : state.done;
      leftover.sofar = state.name + " got the first " + Plural(frames, "frame", "frames") +
                       (state.reached.partOfNext ? " and part of the next" : "");
    }
    status = ReportFailure(err, std::current_exception(), leftover, options.quiet);
    failure = FailureOf(std::current_exception(), leftover);
    RemoveEmptyFolders(state.madeFolders);
  }
  if (outcome) {
    outcome->frames = state.done;
    // Status 0 alone does not mean kept, because a completed render returns it too; the failure
    // must also be a notice.
    outcome->kept = status == 0 && failure.notice;
    outcome->damage = state.damage;
    outcome->comment = state.comment;
    outcome->error = status != 0 ? failure.message : "";
  }
  return status;
}

}  // namespace tressil::host
