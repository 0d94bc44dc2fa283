#include "hosts/common/audio_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/common/audio_decoder.h"
#include "hosts/common/demo_track.h"
#include "hosts/common/errors.h"
#include "hosts/common/ffmpeg_log.h"
#include "hosts/common/input_file.h"
#include "hosts/common/interrupt.h"
#include "hosts/common/seconds_text.h"
#include "hosts/common/stdin_spool.h"

namespace tressil::host {
namespace {

// Lost stretches shorter than this are the codecs' own padding, not damage.
constexpr double kNoticedLoss = 0.05;

// What a file looked like at the first reading, to tell one that changes.
struct FileState {
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileState& other) const {
    return size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileState StateOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  return FileState{status.st_size, status.st_mtim};
}

class FileSource final : public AudioSource {
 public:
  FileSource(std::unique_ptr<AudioDecoder> decoder, std::string name, std::int64_t frames, int spool)
      : decoder_(std::move(decoder)), name_(std::move(name)), frames_(frames), spool_(spool) {}
  ~FileSource() override {
    decoder_.reset();
    if (spool_ >= 0) close(spool_);
  }

  int Channels() const override { return decoder_->Channels(); }
  int SampleRate() const override { return decoder_->Rate(); }
  std::int64_t Length() const override { return frames_; }

  std::int64_t Read(float* interleaved, std::int64_t frames) override {
    // No further than the count, so that both passes see the same audio.
    frames = std::min(frames, frames_ - position_);
    if (frames <= 0) return 0;
    const std::int64_t got = decoder_->Read(interleaved, frames);
    position_ += got;
    // Less than the first pass decoded: the file changed under the render,
    // and what is missing would be silence no one asked for.
    if (got == 0) {
      throw UserError("'" + name_ + "' changed while it was rendered: it now ends at " +
                      SecondsText(static_cast<double>(position_) / decoder_->Rate(), 2) + " s of " +
                      SecondsText(static_cast<double>(frames_) / decoder_->Rate(), 2) +
                      "; render it again once it is complete");
    }
    return got;
  }

 private:
  std::unique_ptr<AudioDecoder> decoder_;
  std::string name_;
  std::int64_t frames_;
  std::int64_t position_ = 0;
  int spool_;
};

class DemoSource final : public AudioSource {
 public:
  int Channels() const override { return DemoTrack::kChannels; }
  int SampleRate() const override { return DemoTrack::kSampleRate; }
  std::int64_t Length() const override { return DemoTrack::Length(); }
  std::int64_t Read(float* interleaved, std::int64_t frames) override {
    return track_.Render(interleaved, frames);
  }

 private:
  DemoTrack track_;
};

}  // namespace

std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path, std::string& damage) {
  return OpenAudioFile(path, damage, nullptr);
}

std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path, std::string& damage, AudioTags* tags,
                                           int audioStream) {
  // The host reports a bad file itself, in one message; FFmpeg's are counted.
  RouteFfmpegLog(false);
  int spool = -1;
  std::string readPath = path;
  const std::string name = path == "-" ? "standard input" : path;
  if (path == "-") {
    spool = SpoolStandardInput();
    readPath = "/proc/self/fd/" + std::to_string(spool);
  } else {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      throw UserError("'" + path + "' is a folder, not an audio file");
    InputFileSize(path, "audio");
  }
  try {
    // Headers can be wrong about the length (a download cut short, a stream that
    // never wrote its total, a damaged field), so the length is what decodes.
    // The pass also finds damage before any output exists.
    std::int64_t frames = 0;
    const FileState before = StateOf(readPath);
    {
      const long errorsBefore = FfmpegErrors();
      AudioDecoder counting(readPath, name, audioStream);
      std::vector<float> block(static_cast<std::size_t>(4096) * counting.Channels());
      for (std::int64_t got; (got = counting.Read(block.data(), 4096)) > 0;) frames += got;
      damage.clear();
      if (frames <= 0 && !counting.Stopped().empty()) {
        throw UserError("cannot decode '" + name + "': " + counting.Stopped());
      }
      if (frames <= 0) throw UserError("'" + name + "' contains no audio");
      // What FFmpeg said of the file, and what it skipped, as its own tools count them.
      const long errors = std::max<long>(counting.Errors(), FfmpegErrors() - errorsBefore);
      const double decoded = static_cast<double>(frames) / counting.Rate();
      if (!counting.Stopped().empty()) {
        damage = "'" + name + "' cannot be decoded past " + SecondsText(counting.StoppedAt(), 2) + " s (" +
                 counting.Stopped() + "); the audio ends there";
      } else if (errors > 0 || counting.LostSeconds() >= kNoticedLoss) {
        damage = "'" + name + "' is damaged: " + std::to_string(errors) +
                 (errors == 1 ? " error" : " errors") + " while decoding";
        if (counting.LostSeconds() >= 0.01)
          damage += ", about " + SecondsText(counting.LostSeconds(), 2) + " s of audio left out";
        damage += "; " + SecondsText(decoded, 2) + " s decode";
      }
    }
    // Read again from the start: not every format can seek back.
    auto decoder = std::make_unique<AudioDecoder>(readPath, name, audioStream);
    if (!(StateOf(readPath) == before)) {
      throw UserError("'" + name + "' changed while it was read (is it still being written?); render it " +
                      "again once it is complete");
    }
    if (tags != nullptr) decoder->Tags(*tags);
    return std::make_unique<FileSource>(std::move(decoder), name, frames, spool);
  } catch (...) {
    if (spool >= 0) close(spool);
    throw;
  }
}

std::unique_ptr<AudioSource> OpenDemoTrack() { return std::make_unique<DemoSource>(); }

}  // namespace tressil::host
