#pragma once
// One pass over an audio file's first audio stream, through FFmpeg's
// libraries: interleaved floats at the file's own rate and channel count.
//
// It reads the one file it is given and nothing else: only demuxers of
// formats that hold their media in the one file are taken (no playlists,
// concatenation lists, manifests or image sequences, which name further
// files), and only the local file protocol, so that a song can neither pull
// another file into the soundtrack nor block on one (a pipe it names).

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hosts/common/audio_source.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace tressil::host {

class AudioDecoder {
 public:
  // Opens `path`; messages call it `name`. Throws UserError (ResourceError for
  // the process's own limits) naming the file if it cannot be decoded.
  // `audioStream`: the place among the audio streams, from 0; -1 the best one.
  AudioDecoder(const std::string& path, const std::string& name, int audioStream = -1);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  int Channels() const { return channels_; }
  int Rate() const { return rate_; }
  // Packets and frames the decoder refused.
  int Errors() const { return errors_; }
  // Seconds the stream's timestamps cover that decoded to nothing.
  double LostSeconds() const;
  // The file's tags, or its audio stream's (Ogg keeps them there).
  void Tags(AudioTags& tags) const;
  // Why the demuxer stopped before the end; empty if it did not.
  const std::string& Stopped() const { return stopped_; }
  // Seconds decoded when it stopped.
  double StoppedAt() const { return stoppedAt_; }

  // Up to `frames` interleaved frames; 0 at the end. Damaged packets are
  // skipped and counted, as FFmpeg's own tools do; a demuxer that cannot go
  // on ends the pass. Throws UserError for a decode that stops making progress.
  std::int64_t Read(float* out, std::int64_t frames);

 private:
  void Setup(int audioStream);
  void Release();
  bool Refill();
  bool Convert();

  std::string name_;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* converter_ = nullptr;
  int channels_ = 0;
  int rate_ = 0;
  int errors_ = 0;
  bool draining_ = false;
  std::int64_t decoded_ = 0;
  std::int64_t firstPts_ = std::numeric_limits<std::int64_t>::min();  // FFmpeg's "no time stamp"
  std::int64_t endPts_ = 0;
  std::string stopped_;
  double stoppedAt_ = 0.0;
  std::vector<float> pending_;
  std::size_t pendingUsed_ = 0;
};

}  // namespace tressil::host
