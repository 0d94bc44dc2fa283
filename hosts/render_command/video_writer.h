#pragma once
// Video files: H.264, HEVC, VP9 or AV1 video (yuv420p) and, when there is
// sound, AAC or Opus audio, encoded and muxed through FFmpeg's libraries into
// mp4, mov, mkv or webm.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hosts/common/audio_feed.h"
#include "hosts/common/frame_rate.h"
#include "hosts/render_command/frame_writer.h"
#include "hosts/render_command/options.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVAudioFifo;

namespace tressil::host {

struct VideoSettings {
  int width = 0;
  int height = 0;
  FrameRate fps{30};
  Container container = Container::Mp4;
  VideoCodec codec = VideoCodec::H264;
  int crf = kVideoEncoders[0].defaultCrf;
  std::string preset = kVideoEncoders[0].defaultPreset;
  int audioBitrate = 0;   // kb/s; 0: the default for the channels
  int audioChannels = 0;  // of the samples given to WriteAudio; 0: no sound track
  int audioRate = 0;
  bool faststart = true;                        // moves the index to the front; needs a regular file
  bool verbose = false;                         // the encoders' own messages on standard error
  std::map<std::string, std::string> metadata;  // title, artist, ..., comment
  // Set: the sound's packets are copied from this file's audio stream (its
  // place among the audio streams; -1 the best one) instead of encoded.
  std::string copyAudioFrom;
  int copyAudioStream = -1;
};

class VideoWriter final : public FrameWriter, public AudioSink {
 public:
  // Throws UserError if a video cannot be this large: checked before the
  // inputs are read, so that a size that cannot work fails at once.
  static void CheckSize(int width, int height);

  // `name` is how messages call the output; the size must pass CheckSize.
  // Throws UserError if the file cannot be created, EncodeError if an encoder
  // cannot be set up.
  VideoWriter(const std::string& path, const std::string& name, const VideoSettings& settings);
  ~VideoWriter() override;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  void WriteFrame(const std::uint32_t* pixels, int pitch) override;
  void WriteAudio(const float* interleaved, std::int64_t frames) override;
  void Finish() override;

  // "libx264 crf 20 preset veryfast; aac 192 kb/s stereo 44100 Hz"
  std::string Describe() const;

 private:
  void Open(const std::string& path);
  void Release();
  void OpenVideo();
  void OpenAudio();
  void OpenCopiedAudio();
  // Copies the source's packets up to `seconds` of the track (all: infinity).
  void CopyAudioUpTo(double seconds);
  void SendAudio(bool last);
  void Convert(const float* interleaved, int frames);
  void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
  // Throws for a failed FFmpeg call: UserError if the output is the cause.
  [[noreturn]] void Fail(const char* what, int error);

  std::string name_;
  VideoSettings settings_;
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
  AVFormatContext* copySource_ = nullptr;
  AVStream* copyStream_ = nullptr;
  bool copyDone_ = false;
  std::int64_t videoFrames_ = 0;
  std::int64_t audioSamples_ = 0;
  bool fold_ = false;          // more channels than the resampler mixes
  std::vector<float> folded_;  // one step of them as stereo
  std::vector<std::uint8_t> converted_;
};

}  // namespace tressil::host
