#pragma once
// MP4 output: H.264 video (yuv420p) and, when there is sound, AAC audio, encoded
// and muxed through FFmpeg's libraries.

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/audio_feed.h"
#include "hosts/render/frame_writer.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVAudioFifo;

namespace tressil::host {

struct Mp4Settings {
  int width = 0;
  int height = 0;
  int fps = 30;
  int audioChannels = 0;  // of the samples given to WriteAudio; 0: no sound track
  int audioRate = 0;
  bool faststart = true;  // moves the index to the front; needs a regular file
  std::string comment;    // stored in the file's metadata
};

class Mp4Writer final : public FrameWriter, public AudioSink {
 public:
  // Throws UserError if an mp4 video cannot be this large: checked before the
  // inputs are read, so that a size that cannot work fails at once.
  static void CheckSize(int width, int height);

  // `name` is how messages call the output; the size must pass CheckSize.
  // Throws UserError if the file cannot be created, EncodeError if an encoder
  // cannot be set up.
  Mp4Writer(const std::string& path, const std::string& name, const Mp4Settings& settings);
  ~Mp4Writer() override;
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  void WriteFrame(const std::uint32_t* pixels, int pitch) override;
  void WriteAudio(const float* interleaved, std::int64_t frames) override;
  void Finish() override;

 private:
  void Open(const std::string& path);
  void Release();
  void OpenVideo();
  void OpenAudio();
  void SendAudio(bool last);
  void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
  // Throws for a failed FFmpeg call: UserError if the output file is the cause.
  [[noreturn]] void Fail(const char* what, int error);

  std::string name_;
  Mp4Settings settings_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  std::int64_t videoFrames_ = 0;
  std::int64_t audioSamples_ = 0;
  bool fold_ = false;          // more channels than the resampler mixes
  std::vector<float> folded_;  // one step of them as stereo
};

}  // namespace tressil::host
