#include "hosts/common/audio_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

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

#include "hosts/common/demo_track.h"
#include "hosts/common/errors.h"
#include "hosts/common/ffmpeg_errors.h"
#include "hosts/common/ffmpeg_log.h"
#include "hosts/common/input_file.h"
#include "hosts/common/interrupt.h"
#include "hosts/common/seconds_text.h"

namespace tressil::host {
namespace {

// A rate outside these is a damaged header: no recording is made at less, the
// highest in use is 768 kHz, and the sound track's resampler gives up far above.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 1'000'000;
// More channels than any recording has: a damaged header.
constexpr int kMaxChannels = 64;
// Lost stretches shorter than this are the codecs' own padding, not damage.
constexpr double kNoticedLoss = 0.05;

// Samples that are not finite are silence, huge ones are clipped: the analysis
// and every encoder get numbers they can use.
void Sanitize(float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const float s = samples[i];
    samples[i] = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
  }
}

// FFmpeg's reasons for a file it cannot open, in the file's terms.
std::string Reason(int error) {
  if (error == AVERROR(EINVAL) || error == AVERROR_INVALIDDATA)
    return "no audio frame in it could be decoded";
  return InputErrorText(error, nullptr);
}

// One pass over the file's first audio stream, decoded to interleaved floats at
// its own rate and channel count. Damaged packets are skipped and counted, as
// FFmpeg's own tools do; a demuxer that cannot go on ends the pass.
class Decoder {
 public:
  Decoder(const std::string& path, const std::string& name) : name_(name) {
    format_ = avformat_alloc_context();
    format_->interrupt_callback = AVIOInterruptCB{&FfmpegInterruptCallback, nullptr};
    int opened = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (opened < 0) {
      format_ = nullptr;  // freed by the failed call
      ThrowIfInterrupted();
      if (IsFfmpegResourceFault(opened))
        throw ResourceError("cannot read '" + name_ + "': " + FfmpegErrorText(opened));
      if (opened == AVERROR(EACCES) || opened == AVERROR(ENOENT) || opened == AVERROR(EISDIR)) {
        throw UserError("cannot read '" + name_ + "': " + FfmpegErrorText(opened));
      }
      throw UserError("'" + name_ + "' is not an audio file that can be read (" + Reason(opened) + ")");
    }
    // A constructor that throws runs no destructor: give back what was opened.
    try {
      Setup();
    } catch (...) {
      Release();
      throw;
    }
  }
  ~Decoder() { Release(); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  int Channels() const { return channels_; }
  int Rate() const { return rate_; }
  int Errors() const { return errors_; }
  // Seconds the stream's timestamps cover that decoded to nothing.
  double LostSeconds() const {
    if (firstPts_ == AV_NOPTS_VALUE || endPts_ <= firstPts_) return 0.0;
    const double covered = static_cast<double>(endPts_ - firstPts_) * av_q2d(stream_->time_base);
    return std::max(0.0, covered - static_cast<double>(decoded_) / rate_);
  }
  // The file's tags, or its audio stream's (Ogg keeps them there).
  void Tags(AudioTags& tags) const {
    const auto tag = [&](const char* key) -> std::string {
      for (const AVDictionary* dict : {format_->metadata, stream_->metadata}) {
        if (const AVDictionaryEntry* entry = av_dict_get(dict, key, nullptr, 0)) return entry->value;
      }
      return "";
    };
    tags.title = tag("title");
    tags.artist = tag("artist");
    tags.album = tag("album");
    tags.date = tag("date");
  }
  // Why the demuxer stopped before the end; empty if it did not.
  const std::string& Stopped() const { return stopped_; }
  // Seconds decoded when it stopped.
  double StoppedAt() const { return stoppedAt_; }

  // Up to `frames` interleaved frames; 0 at the end.
  std::int64_t Read(float* out, std::int64_t frames) {
    std::int64_t got = 0;
    while (got < frames) {
      if (pendingUsed_ < pending_.size()) {
        const std::size_t take = std::min<std::size_t>(pending_.size() - pendingUsed_,
                                                       static_cast<std::size_t>(frames - got) * channels_);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingUsed_), take,
                    out + got * channels_);
        pendingUsed_ += take;
        got += static_cast<std::int64_t>(take) / channels_;
        continue;
      }
      if (!Refill()) break;
    }
    return got;
  }

 private:
  void Setup() {
    // Probing reads far enough to find the streams of a file with a long tag in front.
    if (avformat_find_stream_info(format_, nullptr) < 0) {
      ThrowIfInterrupted();
      throw UserError("'" + name_ +
                      "' is not an audio file that can be read (no stream in it could be read)");
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
      throw UserError(index == AVERROR_DECODER_NOT_FOUND
                          ? "'" + name_ + "' holds audio of a kind this FFmpeg cannot decode"
                          : "'" + name_ + "' contains no audio");
    }
    stream_ = format_->streams[index];
    const AVCodecParameters* p = stream_->codecpar;
    if (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0) {
      throw UserError("'" + name_ + "' is not an audio file that can be read (its header gives no usable " +
                      "sample rate or channel count)");
    }
    if (p->sample_rate < kMinSampleRate || p->sample_rate > kMaxSampleRate) {
      throw UserError("'" + name_ + "' says its sample rate is " + std::to_string(p->sample_rate) +
                      " Hz; rates from " + std::to_string(kMinSampleRate) + " to " +
                      std::to_string(kMaxSampleRate) + " Hz can be rendered");
    }
    if (p->ch_layout.nb_channels > kMaxChannels) {
      throw UserError("'" + name_ + "' says it has " + std::to_string(p->ch_layout.nb_channels) +
                      " channels; up to " + std::to_string(kMaxChannels) + " can be rendered");
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      if (static_cast<int>(i) != index) format_->streams[i]->discard = AVDISCARD_ALL;
    }
    codec_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(codec_, p);
    codec_->pkt_timebase = stream_->time_base;
    const int opened = avcodec_open2(codec_, codec, nullptr);
    if (opened < 0) {
      throw UserError("'" + name_ + "' is not an audio file that can be read (" + FfmpegErrorText(opened) +
                      ")");
    }
    channels_ = p->ch_layout.nb_channels;
    rate_ = p->sample_rate;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }

  void Release() {
    swr_free(&converter_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  // Decodes until there are samples to hand out; false at the end.
  bool Refill() {
    pending_.clear();
    pendingUsed_ = 0;
    for (;;) {
      ThrowIfInterrupted();
      const int received = avcodec_receive_frame(codec_, frame_);
      if (received == 0) {
        if (Convert()) return true;
        continue;
      }
      if (received == AVERROR_EOF) return false;
      if (received != AVERROR(EAGAIN)) {
        ++errors_;
        continue;
      }
      if (draining_) return false;
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        ThrowIfInterrupted();
        if (read != AVERROR_EOF) {
          stopped_ = InputErrorText(read, format_);
          stoppedAt_ = static_cast<double>(decoded_) / rate_;
        }
        draining_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (packet_->stream_index == stream_->index) {
        if (packet_->pts != AV_NOPTS_VALUE) {
          if (firstPts_ == AV_NOPTS_VALUE || packet_->pts < firstPts_) firstPts_ = packet_->pts;
          endPts_ = std::max(endPts_, packet_->pts + std::max<std::int64_t>(packet_->duration, 0));
        }
        // A packet the decoder refuses is lost; the next one may decode.
        if (avcodec_send_packet(codec_, packet_) < 0) ++errors_;
      }
      av_packet_unref(packet_);
    }
  }

  // The frame as interleaved floats; false if it holds nothing usable.
  bool Convert() {
    const int samples = frame_->nb_samples;
    if (samples <= 0 || frame_->ch_layout.nb_channels != channels_ || frame_->sample_rate != rate_) {
      // A stream that changes its shape part way cannot go on as one track.
      if (samples > 0) ++errors_;
      av_frame_unref(frame_);
      return false;
    }
    if (converter_ == nullptr) {
      // Only the sample format changes here: same layout, same rate.
      if (swr_alloc_set_opts2(&converter_, &frame_->ch_layout, AV_SAMPLE_FMT_FLT, rate_, &frame_->ch_layout,
                              static_cast<AVSampleFormat>(frame_->format), rate_, 0, nullptr) < 0 ||
          swr_init(converter_) < 0) {
        av_frame_unref(frame_);
        throw UserError("'" + name_ + "' holds samples of a kind that cannot be converted");
      }
    }
    pending_.resize(static_cast<std::size_t>(samples) * channels_);
    auto* out = reinterpret_cast<std::uint8_t*>(pending_.data());
    const int converted = swr_convert(converter_, &out, samples,
                                      const_cast<const std::uint8_t**>(frame_->extended_data), samples);
    av_frame_unref(frame_);
    if (converted <= 0) {
      pending_.clear();
      return false;
    }
    pending_.resize(static_cast<std::size_t>(converted) * channels_);
    Sanitize(pending_.data(), pending_.size());
    decoded_ += converted;
    return true;
  }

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
  std::int64_t firstPts_ = AV_NOPTS_VALUE;
  std::int64_t endPts_ = 0;
  std::string stopped_;
  double stoppedAt_ = 0.0;
  std::vector<float> pending_;
  std::size_t pendingUsed_ = 0;
};

class FileSource final : public AudioSource {
 public:
  FileSource(std::unique_ptr<Decoder> decoder, std::int64_t frames, int spool)
      : decoder_(std::move(decoder)), frames_(frames), spool_(spool) {}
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
    return got;
  }

 private:
  std::unique_ptr<Decoder> decoder_;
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

// Standard input, copied to a file that has no name (it is gone whatever ends
// the process) so that it can be decoded twice; read through /proc.
int SpoolStandardInput() {
  if (isatty(STDIN_FILENO)) {
    throw UserError("will not read audio from a terminal; pipe a file into standard input");
  }
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/.tressil-input-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) ThrowSystemError("cannot keep standard input in '" + name + "'", errno);
  unlink(name.c_str());
  std::vector<char> block(1 << 16);
  std::int64_t total = 0;
  for (;;) {
    ThrowIfInterrupted();
    const ssize_t got = read(STDIN_FILENO, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int saved = errno;
      close(fd);
      throw UserError("cannot read standard input: " + std::string(std::strerror(saved)));
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(fd, block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        const int saved = errno;
        close(fd);
        throw UserError("cannot keep standard input in a temporary file: " +
                        std::string(std::strerror(saved)));
      }
      done += put;
    }
    total += got;
  }
  if (total == 0) {
    close(fd);
    throw UserError("standard input is empty");
  }
  return fd;
}

}  // namespace

std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path, std::string& damage) {
  return OpenAudioFile(path, damage, nullptr);
}

std::unique_ptr<AudioSource> OpenAudioFile(const std::string& path, std::string& damage, AudioTags* tags) {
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
    {
      const long errorsBefore = FfmpegErrors();
      Decoder counting(readPath, name);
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
    auto decoder = std::make_unique<Decoder>(readPath, name);
    if (tags != nullptr) decoder->Tags(*tags);
    return std::make_unique<FileSource>(std::move(decoder), frames, spool);
  } catch (...) {
    if (spool >= 0) close(spool);
    throw;
  }
}

std::unique_ptr<AudioSource> OpenDemoTrack() { return std::make_unique<DemoSource>(); }

}  // namespace tressil::host
