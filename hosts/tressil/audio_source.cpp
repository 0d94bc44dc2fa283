/*
 * Gives audio files and the built-in demo track one interface for pulling interleaved float
 * samples. OpenAudioFile checks the path, opens it with libsndfile and checks the header, so a
 * SndfileSource starts with at least one frame, one channel and a positive rate. Problems with a
 * file leave as UserError with the path in the message.
 */
#include "audio_source.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "demo_track.h"
#include "errors.h"

namespace tressil::host {
namespace {

class SndfileSource final : public AudioSource {
 public:
  // Takes ownership of `file`, which the destructor closes.
  SndfileSource(SNDFILE* file, const SF_INFO& info, std::string path)
      : file_(file), info_(info), path_(std::move(path)) {}
  ~SndfileSource() override { sf_close(file_); }

  int Channels() const override { return info_.channels; }
  int SampleRate() const override { return info_.samplerate; }
  std::int64_t Length() const override { return info_.frames; }

  // `frames` counts one sample per channel, so the buffer needs frames * Channels() floats. A
  // short count is the end of the file or a decoding failure, and sf_error tells them apart: with
  // 300 frames left, asking for 512 returns 300.
  std::int64_t Read(float* interleaved, std::int64_t frames) override {
    const sf_count_t got = sf_readf_float(file_, interleaved, frames);
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
      throw UserError("cannot decode '" + path_ + "': " + sf_strerror(file_));
    }
    return got;
  }

 private:
  SNDFILE* file_;
  SF_INFO info_;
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

std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path) {
  // libsndfile's own messages for these cases say little; name the cause.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    throw UserError("cannot open '" + path + "': " + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) throw UserError("'" + path + "' is a folder, not an audio file");
  // Only a regular file is judged by its size, since a pipe can report 0 and still deliver data.
  if (S_ISREG(status.st_mode) && status.st_size == 0) throw UserError("'" + path + "' is empty");

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    // Saved at once, because the calls that follow may change errno.
    const int saved = errno;
    // There is no handle after a failed open; null asks for the error of that open.
    const std::string reason = sf_strerror(nullptr);
    if (sf_error(nullptr) == SF_ERR_SYSTEM && saved != 0) {
      throw UserError("cannot read '" + path + "': " + std::strerror(saved));
    }
    throw UserError("'" + path + "' is not an audio file that can be read (" + reason + ")");
  }
  if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
    // No SndfileSource owns the handle yet, so it is closed here before the throw.
    sf_close(file);
    throw UserError("'" + path + "' contains no audio");
  }
  return std::make_unique<SndfileSource>(file, info, path);
}

std::unique_ptr<AudioSource> OpenDemoTrack() { return std::make_unique<DemoSource>(); }

}  // namespace tressil::host
