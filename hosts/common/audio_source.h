#pragma once
// Where the samples come from: an audio file (through libsndfile) or the demo.

#include <cstdint>
#include <memory>
#include <string>

namespace tressil::host {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual int Channels() const = 0;
  virtual int SampleRate() const = 0;
  // Sample frames in the whole source.
  virtual std::int64_t Length() const = 0;
  // Reads up to `frames` interleaved frames from where the last read stopped;
  // returns how many, 0 at the end. Throws UserError if the file cannot be decoded.
  virtual std::int64_t Read(float* interleaved, std::int64_t frames) = 0;
};

// Opens any file libsndfile reads, decoding it once to learn its true length.
// Throws UserError with a message naming the file if it is missing, unreadable,
// not a regular file, empty, not audio or damaged before any sound. A file that
// decodes only up to some point is cut there and `damage` says where and why;
// otherwise `damage` is cleared.
std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path, std::string& damage);

std::unique_ptr<AudioSource> OpenDemoTrack();

}  // namespace tressil::host
