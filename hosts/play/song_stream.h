#pragma once
// A song being played, decoded on a thread of its own a few seconds ahead of
// where it is heard, so that the window never waits for a decoder and memory
// holds a minute of sound however long the song. The analysis copy is made as
// `tressil render` makes it: channels 0 and 1 (a mono song feeds both) through
// the host library's resampler to the live rate. That copy is also what is
// heard, except for songs of more than two channels, which are heard folded
// into stereo (even channels left, odd right) through the same resampler.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tressil::host {

class AudioSource;

class SongStream {
 public:
  enum class State { Loading, Ready, Failed };

  // Starts opening `path` (empty: the built-in demo) on the stream's thread.
  explicit SongStream(std::string path);
  ~SongStream();  // stops the thread
  SongStream(const SongStream&) = delete;
  SongStream& operator=(const SongStream&) = delete;

  // As the title and messages call the song.
  const std::string& Name() const { return name_; }
  State Status() const;
  // Why the song cannot be played, once Failed.
  std::string Error() const;
  // A note on damaged audio once Ready (empty if none).
  std::string Damage() const;
  // Frames at the live rate, once Ready.
  std::int64_t Frames() const;

  // Tells the decoder where the song is being heard: it decodes a few seconds
  // past `frame` and keeps a minute before it, and starts again from the
  // beginning for a place before what it holds.
  void Follow(std::int64_t frame);

  // Copies the heard frames from `first` on (interleaved stereo) into `stereo`,
  // as many of `count` as are decoded in a row; returns how many.
  std::int64_t Heard(std::int64_t first, std::int64_t count, float* stereo) const;
  // The analysis copy's `size` frames from `start` (which may lie outside the
  // song: silence there); false if some inside the song are not decoded (they
  // are silence too).
  bool Analysed(std::int64_t start, int size, float* left, float* right) const;

  // Frames held in memory: bounded, whatever the song's length.
  std::int64_t HeldFrames() const;

 private:
  struct Shared;
  static void Run(std::shared_ptr<Shared> shared);

  std::string name_;
  // With the decoder's thread, which may outlive the stream while it opens a
  // long file after the viewer has gone on.
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace tressil::host
