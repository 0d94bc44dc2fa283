/*
 * Runs one render from input to finished output and turns its outcome into an exit code. Render
 * opens the input, reserves the output, makes a writer and wraps it in a pipeline, then draws the
 * frames in order, each from one spectra record. The records come from a file or from analysing a
 * sound, behind the same SpectraInput interface. The target is committed only after the analysis
 * and the pipeline have finished; an exception before that leaves it uncommitted, and its
 * destructor cleans up.
 */
#include "hosts/render/render_job.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <ostream>

#include "hosts/common/analysis.h"
#include "hosts/common/audio_source.h"
#include "hosts/common/errors.h"
#include "hosts/common/frame_buffer.h"
#include "hosts/common/interrupt.h"
#include "hosts/common/progress.h"
#include "hosts/common/spectra_file.h"
#include "hosts/render/mp4_writer.h"
#include "hosts/render/output_target.h"
#include "hosts/render/pipeline.h"
#include "hosts/render/png_writer.h"
#include "hosts/render/raw_writer.h"
#include "plugin/module_api.h"
#include "version.h"

namespace tressil::host {
namespace {

// What the frames are drawn from: a spectra file, or a sound to analyse.
struct RenderInput {
  // OpenInput sets either spectra or audio, and Render relies on that to choose its source.
  std::unique_ptr<SpectraFile> spectra;
  std::unique_ptr<AudioSource> audio;
  std::int64_t frames = 0;
};

// A spectra path wins over an audio path; with neither, the demo track is used. An explicit frame
// count overrides the input's own length.
RenderInput OpenInput(const RenderOptions& o, std::ostream& err) {
  RenderInput input;
  if (!o.spectraPath.empty()) {
    input.spectra = std::make_unique<SpectraFile>(o.spectraPath);
    input.frames = o.frames.value_or(input.spectra->Records());
    return input;
  }
  std::string damage;
  input.audio = o.audioPath.empty() ? OpenDemoTrack() : OpenAudioFile(o.audioPath, damage);
  // Said even when quiet: the file holds less sound than it claims.
  if (!damage.empty()) err << "tressil: " << damage << "\n" << std::flush;
  const std::int64_t rate = input.audio->SampleRate();
  // Rounds up so that a partly filled last frame is still drawn: 44101 samples at 44100 Hz and 30
  // fps give 31 frames. Empty audio still gives one.
  input.frames =
      o.frames.value_or(std::max<std::int64_t>(1, (input.audio->Length() * o.fps + rate - 1) / rate));
  return input;
}

// The target of the output; none for standard output.
std::unique_ptr<OutputTarget> ReserveOutput(const RenderOptions& o) {
  if (o.output == "-") return nullptr;
  return std::make_unique<OutputTarget>(
      o.output, o.format == Format::Png ? OutputTarget::Kind::Folder : OutputTarget::Kind::File);
}

// The path is where bytes go now, perhaps a temporary name; the name is what messages show the
// user. Without audio the sound fields keep their defaults.
WriterPlace PlaceOf(const RenderOptions& o, const OutputTarget* target, const AudioSource* audio) {
  WriterPlace place;
  place.path = target ? target->Path() : "-";
  place.name = target ? o.output : "standard output";
  place.direct = target ? target->Direct() : true;
  if (audio) {
    place.audioChannels = audio->Channels();
    place.audioRate = audio->SampleRate();
  }
  return place;
}

std::string Describe(const RenderOptions& o) {
  if (!o.spectraPath.empty()) return "'" + o.spectraPath + "'";
  if (!o.audioPath.empty()) return "'" + o.audioPath + "'";
  return "the demo track";
}

// Draws the frames, one after another, and hands them to the writer.
void RenderFrames(const RenderOptions& o, std::int64_t frames, SpectraInput& input, FrameWriter& writer,
                  Progress& progress) {
  FrameBuffer buffer(o.width, o.height);
  AudioRecord record{};
  // Seeds the module once, before the first frame is drawn.
  tressil::SetupModule(o.seed);
  for (std::int64_t n = 0; n < frames; ++n) {
    // Checked on each frame, so an interrupt stops the render between frames instead of at its
    // end.
    ThrowIfInterrupted();
    input.Next(n, record);
    buffer.Prepare(o.between);
    tressil::RenderFrame(buffer.Pixels(), o.width, o.height, buffer.Pitch(), record.data());
    writer.WriteFrame(buffer.Pixels(), buffer.Pitch());
    progress.Update(n + 1);
  }
}

// Renders, or throws; `progress` is set once the frames start, for the caller
// to clear the bar before a message.
void Render(const RenderOptions& o, std::ostream& err, bool errIsTerminal, const WriterMaker& makeWriter,
            std::unique_ptr<Progress>& progress) {
  if (o.format == Format::Mp4) Mp4Writer::CheckSize(o.width, o.height);
  // Inputs first: a bad file should fail before an output exists.
  const RenderInput input = OpenInput(o, err);
  // Declaration order matters from here on: locals are destroyed in reverse, so the analysis goes
  // before the pipeline it may point to, the pipeline before its writer, and the writer before the
  // target removes an uncommitted output.
  const std::unique_ptr<OutputTarget> target = ReserveOutput(o);
  const WriterPlace place = PlaceOf(o, target.get(), input.audio.get());
  const RenderWriter writer = makeWriter(o, place);
  PipelinedWriter pipeline(*writer.frames, writer.sound, place.audioChannels, o.width, o.height);

  std::unique_ptr<AudioAnalysis> analysis;
  SpectraInput* spectra = input.spectra.get();
  if (input.audio) {
    const std::int64_t rate = input.audio->SampleRate();
    // The sound length that matches the frames, rounded to the nearest sample: one frame at 44100
    // Hz and 24 fps is 1837.5 samples, taken as 1838. It follows the frame count, not the length
    // of the source.
    const std::int64_t trackLength = (input.frames * rate + o.fps / 2) / o.fps;
    // The pipeline is passed on for sound only if the writer takes it; png and raw writers have
    // none, so the analysis gets null.
    analysis =
        std::make_unique<AudioAnalysis>(*input.audio, o.fps, trackLength, writer.sound ? &pipeline : nullptr);
    spectra = analysis.get();
  }

  if (!o.quiet) {
    err << "tressil: seed " << o.seed << "; " << input.frames << " frames of " << o.width << "x" << o.height
        << " at " << o.fps << " fps from " << Describe(o) << " to " << place.name << " ("
        << FormatName(o.format) << ")\n"
        << std::flush;
  }
  progress = std::make_unique<Progress>(err, input.frames, o.fps, errIsTerminal, o.quiet);

  RenderFrames(o, input.frames, *spectra, pipeline, *progress);
  if (analysis) analysis->Finish();
  // Checked again before Finish and before Commit, since an interrupt may arrive after the last
  // frame and must not let the output replace the target.
  ThrowIfInterrupted();
  pipeline.Finish();
  ThrowIfInterrupted();
  if (target) target->Commit();
  progress->Finish(input.frames, place.name);
}

}  // namespace

RenderWriter MakeWriter(const RenderOptions& o, const WriterPlace& place) {
  switch (o.format) {
    case Format::Raw:
      return {std::make_unique<RawWriter>(place.path, place.name, o.width, o.height), nullptr};
    case Format::Png:
      return {std::make_unique<PngWriter>(place.path, place.name, o.width, o.height), nullptr};
    case Format::Mp4:
      break;
  }
  Mp4Settings settings;
  settings.width = o.width;
  settings.height = o.height;
  settings.fps = o.fps;
  settings.audioChannels = place.audioChannels;
  settings.audioRate = place.audioRate;
  // Moving an MP4's index to the front means going back over written data, which a pipe or
  // standard output cannot offer.
  settings.faststart = !place.direct;
  settings.comment = std::string("Tressil ") + TRESSIL_VERSION_STRING + ", seed " + std::to_string(o.seed);
  auto mp4 = std::make_unique<Mp4Writer>(place.path, place.name, settings);
  // Taken before the move, which leaves mp4 null. The writer object itself stays where it is, so
  // the pointer is valid for as long as the returned frames writer lives.
  AudioSink* sound = mp4.get();
  return {std::move(mp4), sound};
}

int RunRender(const RenderOptions& options, std::ostream& err, bool errIsTerminal,
              const WriterMaker& makeWriter) {
  // Lives outside the try block so that the handlers can still clear the bar after Render has
  // unwound. It stays null if the render failed before the frames started.
  std::unique_ptr<Progress> progress;
  const auto clearBar = [&] {
    if (progress) progress->Abandon();
  };
  try {
    Render(options, err, errIsTerminal, makeWriter, progress);
    return 0;
  } catch (const UserError& e) {
    clearBar();
    err << "tressil: " << e.what() << "\n";
    return kExitUserError;
  } catch (const Interrupted&) {
    clearBar();
    err << "tressil: interrupted; no output was kept\n";
    return kExitFailed;
  } catch (const EncodeError& e) {
    clearBar();
    err << "tressil: encoding failed: " << e.what() << "; no output was kept\n";
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    clearBar();
    err << "tressil: out of memory\n";
    return kExitFailed;
  } catch (const std::exception& e) {
    // What else stops a render, such as a thread that cannot be started; the
    // output was removed on the way out here.
    clearBar();
    err << "tressil: " << e.what() << "; no output was kept\n";
    return kExitFailed;
  }
}

}  // namespace tressil::host
