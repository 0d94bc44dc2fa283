#pragma once
// Where the samples come from: an audio file (decoded by FFmpeg's libraries) or the demo.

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

// Opens the first audio stream of any file FFmpeg reads (a song, or the sound
// of a video), decoding it once to learn its true length; "-" is standard input.
// Samples come at the file's own rate and channel count; samples that are not
// finite are silence and the rest are clipped to [-1, 1]. Throws UserError with
// a message naming the file if it is missing, unreadable, not a regular file,
// empty, not audio or damaged before any sound. Damaged packets are left out
// and the file that stops decoding part way is cut there; `damage` then says
// how much was lost and where, else it is cleared.
std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path, std::string& damage);

// The song's tags, as a video's metadata takes them; empty where the file has none.
struct AudioTags {
  std::string title;
  std::string artist;
  std::string album;
  std::string date;
  std::string track;
  std::string disc;
  std::string genre;
  std::string albumArtist;
  std::string composer;
};

// As above, also reading the tags into `tags` if it is not null; `audioStream`
// picks the audio stream by its place among the file's audio streams, from 0
// (-1: the one FFmpeg thinks best, the first as a rule).
std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path, std::string& damage, AudioTags* tags,
                                           int audioStream = -1);

std::unique_ptr<AudioSource> OpenDemoTrack();

}  // namespace tressil::host
