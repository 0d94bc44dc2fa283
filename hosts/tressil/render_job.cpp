/*
 * Turns render options into frames of output and an exit status. Render opens the input first,
 * then the output target, the format's writer and the pipeline in front of it. Each frame then
 * takes an audio record, a prepared buffer, the module's drawing and a write, in that order.
 * Failures leave Render as exceptions, which RunRender maps to a message and a status. The target
 * is committed only once the pipeline has finished.
 */
#include "render_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

#include "analysis.h"
#include "audio_feed.h"
#include "audio_source.h"
#include "errors.h"
#include "input_file.h"
#include "interrupt.h"
#include "mp4_writer.h"
#include "output_target.h"
#include "pipeline.h"
#include "plugin/module_api.h"
#include "png_writer.h"
#include "progress.h"
#include "raw_writer.h"
#include "spectrum.h"
#include "version.h"

namespace tressil::host {
namespace {

constexpr int kSpectraRecordBytes = 2 * kSpectrumSize;

// A spectra file, read one record at a time; silence after its last record.
class SpectraFile final : public SpectraInput {
 public:
  // The size is checked before the file is opened: 1537 bytes, three records and one byte, is
  // refused with nothing to close. A constructor that throws never reaches the destructor, so
  // fclose always gets an open file.
  explicit SpectraFile(const std::string& path) : path_(path) {
    // Records are counted by the size.
    const std::int64_t size = InputFileSize(path, "spectra");
    if (size % kSpectraRecordBytes != 0) {
      throw UserError("'" + path + "' is not a spectra file: its size, " + std::to_string(size) +
                      " bytes, is not a whole number of 512-byte frames");
    }
    records_ = size / kSpectraRecordBytes;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw UserError("cannot read '" + path + "': " + std::strerror(errno));
  }
  ~SpectraFile() override { std::fclose(file_); }

  std::int64_t Records() const { return records_; }

  // Reads on from where the last call stopped; `frame` only tells whether a record is left, so
  // calls must come in order from 0. Past the end the zeroed bytes stand as silence.
  void Next(std::int64_t frame, AudioRecord& record) override {
    std::uint8_t bytes[kSpectraRecordBytes] = {};
    if (frame < records_ && std::fread(bytes, 1, sizeof bytes, file_) != sizeof bytes) {
      throw UserError("cannot read '" + path_ +
                      "': " + (std::ferror(file_) ? std::strerror(errno) : "it got shorter"));
    }
    std::memcpy(record.data() + tressil::kFirstSpectrumOffset, bytes, kSpectrumSize);
    std::memcpy(record.data() + tressil::kSecondSpectrumOffset, bytes + kSpectrumSize, kSpectrumSize);
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::int64_t records_ = 0;
};

// Memory from aligned_alloc must go back through free, not delete.
struct AlignedFree {
  void operator()(std::uint32_t* p) const { std::free(p); }
};

std::string Describe(const RenderOptions& o) {
  if (!o.spectraPath.empty()) return "'" + o.spectraPath + "'";
  if (!o.audioPath.empty()) return "'" + o.audioPath + "'";
  return "the demo track";
}

// Renders, or throws; `progress` is set once the frames start, for the caller
// to clear the bar before a message.
void Render(const RenderOptions& o, std::ostream& err, bool errIsTerminal,
            std::unique_ptr<Progress>& progress) {
  if (o.format == Format::Mp4) Mp4Writer::CheckSize(o.width, o.height);
  // Inputs first: a bad file should fail before an output exists.
  std::unique_ptr<SpectraFile> spectra;
  std::unique_ptr<AudioSource> audio;
  std::int64_t frames = 0;
  if (!o.spectraPath.empty()) {
    spectra = std::make_unique<SpectraFile>(o.spectraPath);
    frames = o.frames.value_or(spectra->Records());
  } else {
    std::string damage;
    audio = o.audioPath.empty() ? OpenDemoTrack() : OpenAudioFile(o.audioPath, damage);
    // Said even when quiet: the file holds less sound than it claims.
    if (!damage.empty()) err << "tressil: " << damage << "\n" << std::flush;
    const std::int64_t rate = audio->SampleRate();
    // Rounds up so that a last partial frame is still drawn: 11025 samples at 44100 Hz and 30 fps
    // last 7.5 frames and give (330750 + 44099) / 44100 = 8.
    frames = o.frames.value_or(std::max<std::int64_t>(1, (audio->Length() * o.fps + rate - 1) / rate));
  }

  const bool toStdout = o.output == "-";
  // Stays null for standard output. Only the Raw branch below allows for that, so the other
  // formats must come with a path.
  std::unique_ptr<OutputTarget> target;
  if (!toStdout) {
    target = std::make_unique<OutputTarget>(
        o.output, o.format == Format::Png ? OutputTarget::Kind::Folder : OutputTarget::Kind::File);
  }
  const std::string name = toStdout ? "standard output" : o.output;

  std::unique_ptr<FrameWriter> writer;
  // Not an owner: `writer` holds the object. Null for the other formats, whose analysis then gets
  // no pipeline to pass sound to.
  Mp4Writer* mp4 = nullptr;
  switch (o.format) {
    case Format::Raw:
      writer = std::make_unique<RawWriter>(toStdout ? "-" : target->Path(), name, o.width, o.height);
      break;
    case Format::Png:
      writer = std::make_unique<PngWriter>(target->Path(), name, o.width, o.height);
      break;
    case Format::Mp4: {
      Mp4Settings settings;
      settings.width = o.width;
      settings.height = o.height;
      settings.fps = o.fps;
      if (audio) {
        settings.audioChannels = audio->Channels();
        settings.audioRate = audio->SampleRate();
      }
      settings.faststart = !target->Direct();
      settings.comment =
          std::string("Tressil ") + TRESSIL_VERSION_STRING + ", seed " + std::to_string(o.seed);
      auto made = std::make_unique<Mp4Writer>(target->Path(), name, settings);
      mp4 = made.get();
      writer = std::move(made);
      break;
    }
  }

  // Declared after the writer it refers to and before the analysis that may refer to it, since
  // locals are destroyed in reverse order.
  PipelinedWriter pipeline(*writer, mp4, audio ? audio->Channels() : 0, o.width, o.height);

  std::unique_ptr<AudioAnalysis> analysis;
  SpectraInput* input = spectra.get();
  if (audio) {
    const std::int64_t rate = audio->SampleRate();
    // The video's length in samples, to the nearest one, whatever the source's own length: 1 frame
    // at 44100 Hz and 29 fps gives (44100 + 14) / 29 = 1521.
    const std::int64_t trackLength = (frames * rate + o.fps / 2) / o.fps;
    analysis = std::make_unique<AudioAnalysis>(*audio, o.fps, trackLength, mp4 ? &pipeline : nullptr);
    input = analysis.get();
  }

  if (!o.quiet) {
    err << "tressil: seed " << o.seed << "; " << frames << " frames of " << o.width << "x" << o.height
        << " at " << o.fps << " fps from " << Describe(o) << " to " << name << " (" << FormatName(o.format)
        << ")\n"
        << std::flush;
  }
  progress = std::make_unique<Progress>(err, frames, o.fps, errIsTerminal, o.quiet);

  // The host's frame buffer; rows padded to 64 bytes, as a player's might be.
  const int pitch = (o.width + 15) & ~15;
  // A pitch in multiples of 16 four-byte pixels (1296 for a width of 1281) makes the byte count a
  // multiple of 64, the alignment passed to aligned_alloc.
  const std::size_t elements = static_cast<std::size_t>(pitch) * o.height;
  std::unique_ptr<std::uint32_t, AlignedFree> buffer(
      static_cast<std::uint32_t*>(std::aligned_alloc(64, elements * sizeof(std::uint32_t))));
  if (!buffer)
    throw UserError("not enough memory for a " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                    " frame");
  // Clears the padding too, which PrepareBuffer leaves alone, and gives Keep and Fade a defined
  // first frame.
  std::fill_n(buffer.get(), elements, 0u);

  AudioRecord record{};
  tressil::SetupModule(o.seed);
  for (std::int64_t n = 0; n < frames; ++n) {
    ThrowIfInterrupted();
    input->Next(n, record);
    PrepareBuffer(o.between, buffer.get(), o.width, o.height, pitch);
    tressil::RenderFrame(buffer.get(), o.width, o.height, pitch, record.data());
    pipeline.WriteFrame(buffer.get(), pitch);
    progress->Update(n + 1);
  }
  // The analysis finishes before the pipeline it may feed. Commit comes after the last interrupt
  // check, so a signal noticed by then throws while the target is still uncommitted.
  if (analysis) analysis->Finish();
  ThrowIfInterrupted();
  pipeline.Finish();
  ThrowIfInterrupted();
  if (target) target->Commit();
  progress->Finish(frames, name);
}

}  // namespace

void PrepareBuffer(Between between, std::uint32_t* pixels, int width, int height, int pitch) {
  switch (between) {
    case Between::Keep:
      return;
    case Between::Clear:
      for (int y = 0; y < height; ++y) std::fill_n(pixels + static_cast<std::size_t>(y) * pitch, width, 0u);
      return;
    case Between::Fade:
      // Three quarters of each byte: trails die away within a dozen frames.
      for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
          const std::uint32_t p = row[x];
          // Works on four bytes at once; the masks drop bits shifted in from the neighbouring
          // byte. 255 becomes 127 + 63 = 190, so no sum carries into the next byte, and 1 becomes
          // 0 because both shifts round down.
          row[x] = ((p >> 1) & 0x7F7F7F7Fu) + ((p >> 2) & 0x3F3F3F3Fu);
        }
      }
      return;
  }
}

int RunRender(const RenderOptions& options, std::ostream& err, bool errIsTerminal) {
  // Lives outside the try block so that the handlers can still clear the bar; it is null if Render
  // failed before its frames began. Render's own locals are already destroyed when a handler
  // prints.
  std::unique_ptr<Progress> progress;
  const auto clearBar = [&] {
    if (progress) progress->Abandon();
  };
  try {
    Render(options, err, errIsTerminal, progress);
    return 0;
  } catch (const UserError& e) {
    clearBar();
    err << "tressil: " << e.what() << "\n";
    return kExitUserError;
  } catch (const Interrupted&) {
    clearBar();
    err << "tressil: interrupted; no output was kept\n";
    return kExitEncodeFailed;
  } catch (const EncodeError& e) {
    clearBar();
    err << "tressil: encoding failed: " << e.what() << "; no output was kept\n";
    return kExitEncodeFailed;
  } catch (const std::bad_alloc&) {
    clearBar();
    err << "tressil: out of memory\n";
    return kExitEncodeFailed;
  }
}

}  // namespace tressil::host
