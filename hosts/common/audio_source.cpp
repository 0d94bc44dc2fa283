#include "hosts/common/audio_source.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hosts/common/demo_track.h"
#include "hosts/common/errors.h"
#include "hosts/common/input_file.h"
#include "hosts/common/interrupt.h"

namespace tressil::host {
namespace {

// The MP3 decoder under libsndfile prints its notes on damaged frames straight
// to standard error; the host reports a bad file itself, in one message.
class QuietStderr {
 public:
  explicit QuietStderr(bool quiet) {
    if (!quiet) return;
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved_ = null < 0 ? -1 : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

bool IsMpeg(const SF_INFO& info) { return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG; }

// A rate outside these is a damaged header: no recording is made at less, the
// highest in use is 768 kHz, and the sound track's resampler gives up far above.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 1'000'000;

constexpr sf_count_t kCountBlock = 4096;

struct SndfileClose {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileClose>;

SndfileHandle OpenOrThrow(const std::string& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = nullptr;
  int saved = 0;
  {
    QuietStderr quiet(true);
    errno = 0;
    file = sf_open(path.c_str(), SFM_READ, &info);
    saved = errno;
  }
  if (file != nullptr) return SndfileHandle(file);
  std::string reason = sf_strerror(nullptr);
  if (sf_error(nullptr) == SF_ERR_SYSTEM && saved != 0) {
    throw UserError("cannot read '" + path + "': " + std::strerror(saved));
  }
  // Two of libsndfile's reasons blame the caller for what is wrong with the file:
  // its MP3 decoder found no frame to start from (the file is a regular one, that
  // was checked), or the header gives a rate or channel count of 0.
  if (reason.find("not a regular file") != std::string::npos)
    reason = "no audio frame in it could be decoded";
  if (reason.find("SF_INFO struct incomplete") != std::string::npos) {
    reason = "its header gives no usable sample rate or channel count";
  }
  throw UserError("'" + path + "' is not an audio file that can be read (" + reason + ")");
}

struct Decodable {
  std::int64_t frames = 0;
  std::string error;  // why decoding stopped before the end; empty if it did not
};

// Headers can be wrong about the length (a download cut short, a stream that
// never wrote its total, a damaged field), so the length is what decodes, up
// to the first frame that does not. The pass also finds damage before any
// output exists.
Decodable CountFrames(SNDFILE* file, const SF_INFO& info) {
  std::vector<float> block(static_cast<std::size_t>(kCountBlock) * info.channels);
  Decodable result;
  // Nothing is said while counting; an interruption unwinds through it.
  QuietStderr quiet(IsMpeg(info));
  for (;;) {
    ThrowIfInterrupted();
    const sf_count_t got = sf_readf_float(file, block.data(), kCountBlock);
    if (sf_error(file) != SF_ERR_NO_ERROR) {
      // The frames of this block may be cut short or wrong: end before them.
      result.error = sf_strerror(file);
      break;
    }
    // Some decoders return short blocks before the end: only nothing means the end.
    if (got <= 0) break;
    result.frames += got;
  }
  return result;
}

std::string Seconds(std::int64_t frames, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(frames) / rate);
  return text;
}

class SndfileSource final : public AudioSource {
 public:
  SndfileSource(SndfileHandle file, const SF_INFO& info, std::int64_t frames, std::string path)
      : file_(std::move(file)), info_(info), frames_(frames), path_(std::move(path)) {}

  int Channels() const override { return info_.channels; }
  int SampleRate() const override { return info_.samplerate; }
  std::int64_t Length() const override { return frames_; }

  std::int64_t Read(float* interleaved, std::int64_t frames) override {
    // No further than the count, so that both passes see the same audio.
    frames = std::min(frames, frames_ - position_);
    if (frames <= 0) return 0;
    sf_count_t got = 0;
    {
      QuietStderr quiet(IsMpeg(info_));
      got = sf_readf_float(file_.get(), interleaved, frames);
    }
    if (got < frames && sf_error(file_.get()) != SF_ERR_NO_ERROR) {
      throw UserError("cannot decode '" + path_ + "': " + sf_strerror(file_.get()));
    }
    got = std::max<sf_count_t>(got, 0);
    position_ += got;
    return got;
  }

 private:
  SndfileHandle file_;
  SF_INFO info_;
  std::int64_t frames_;
  std::int64_t position_ = 0;
  std::string path_;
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
  // libsndfile's own messages for these cases say little; name the cause.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    throw UserError("'" + path + "' is a folder, not an audio file");
  InputFileSize(path, "audio");

  SF_INFO info{};
  SndfileHandle file = OpenOrThrow(path, info);
  if (info.channels <= 0 || info.samplerate <= 0) throw UserError("'" + path + "' contains no audio");
  if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
    throw UserError("'" + path + "' says its sample rate is " + std::to_string(info.samplerate) +
                    " Hz; rates from " + std::to_string(kMinSampleRate) + " to " +
                    std::to_string(kMaxSampleRate) + " Hz can be rendered");
  }
  const Decodable decodable = CountFrames(file.get(), info);
  file.reset();
  const std::int64_t frames = decodable.frames;
  if (frames <= 0 && !decodable.error.empty()) {
    throw UserError("cannot decode '" + path + "': " + decodable.error);
  }
  if (frames <= 0) throw UserError("'" + path + "' contains no audio");
  damage.clear();
  if (!decodable.error.empty()) {
    damage = "'" + path + "' cannot be decoded past " + Seconds(frames, info.samplerate) + " s (" +
             decodable.error + "); the audio ends there";
  }

  // Read again from the start: not every decoder can seek back.
  const SF_INFO counted = info;
  file = OpenOrThrow(path, info);
  if (info.channels != counted.channels || info.samplerate != counted.samplerate) {
    throw UserError("cannot read '" + path + "': it changed while being read");
  }
  return std::make_unique<SndfileSource>(std::move(file), info, frames, path);
}

std::unique_ptr<AudioSource> OpenDemoTrack() { return std::make_unique<DemoSource>(); }

}  // namespace tressil::host
