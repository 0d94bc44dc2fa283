#include "hosts/common/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "hosts/common/errors.h"
#include "hosts/common/ffmpeg_errors.h"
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
// The demuxers of formats that hold their media in the one file they are
// opened on. Left out are those that open further files by what a file says:
// playlists and manifests (hls, dash), concatenation lists (concat),
// image sequences (image2), and the like.
constexpr const char* kSingleFileDemuxers =
    "aac,ac3,aiff,amr,amrnb,amrwb,ape,asf,au,avi,caf,dsf,dts,dtshd,eac3,flac,flv,gsm,iff,ircam,libgme,"
    "libopenmpt,loas,matroska,mlp,mov,mp3,mpc,mpc8,mpeg,mpegts,mxf,nistsphere,nut,ogg,qcp,rm,shn,sox,spdif,"
    "tak,truehd,tta,voc,w64,wav,wv,xwma";

// Rounds of the decoding loop with neither a sample nor a byte read further
// after which a demuxer counts as stuck: far more than any real file needs to
// get past a damaged stretch.
constexpr int kStuckRounds = 100'000;

// The name and long name of the format FFmpeg takes `path` for, if it is one it
// knows and not one of those taken; empty otherwise. Only probes: opens no demuxer.
std::string ProbedFormat(const std::string& path) {
  AVIOContext* io = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avio_open2(&io, path.c_str(), AVIO_FLAG_READ, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return "";
  const AVInputFormat* format = nullptr;
  std::string named;
  if (av_probe_input_buffer2(io, &format, path.c_str(), nullptr, 0, 0) >= 0 && format != nullptr &&
      av_match_list(format->name, kSingleFileDemuxers, ',') <= 0) {
    named = std::string(format->long_name ? format->long_name : format->name) + " (" + format->name + ")";
  }
  avio_closep(&io);
  return named;
}

static_assert(AV_NOPTS_VALUE == std::numeric_limits<std::int64_t>::min(), "the header's first time stamp");

}  // namespace

AudioDecoder::AudioDecoder(const std::string& path, const std::string& name, int audioStream) : name_(name) {
  format_ = avformat_alloc_context();
  format_->interrupt_callback = AVIOInterruptCB{&FfmpegInterruptCallback, nullptr};
  // Both are handed on to any context a demuxer opens inside.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kSingleFileDemuxers, 0);
  int opened = avformat_open_input(&format_, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    format_ = nullptr;  // freed by the failed call
    ThrowIfInterrupted();
    if (IsFfmpegResourceFault(opened))
      throw ResourceError("cannot read '" + name_ + "': " + FfmpegErrorText(opened));
    if (opened == AVERROR(EACCES) || opened == AVERROR(ENOENT) || opened == AVERROR(EISDIR)) {
      throw UserError("cannot read '" + name_ + "': " + FfmpegErrorText(opened));
    }
    if (opened == AVERROR(EINVAL)) {
      const std::string format = ProbedFormat(path);
      if (!format.empty()) {
        throw UserError("'" + name_ + "' is " + format +
                        ", a kind of file that can name other files; only a song's own file is read: "
                        "give the songs themselves");
      }
    }
    throw UserError("'" + name_ + "' is not an audio file that can be read (" + Reason(opened) + ")");
  }
  // A constructor that throws runs no destructor: give back what was opened.
  try {
    Setup(audioStream);
  } catch (...) {
    Release();
    throw;
  }
}

AudioDecoder::~AudioDecoder() { Release(); }

double AudioDecoder::LostSeconds() const {
  if (firstPts_ == AV_NOPTS_VALUE || endPts_ <= firstPts_) return 0.0;
  const double covered = static_cast<double>(endPts_ - firstPts_) * av_q2d(stream_->time_base);
  return std::max(0.0, covered - static_cast<double>(decoded_) / rate_);
}

void AudioDecoder::Tags(AudioTags& tags) const {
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
  tags.track = tag("track");
  tags.disc = tag("disc");
  tags.genre = tag("genre");
  tags.albumArtist = tag("album_artist");
  tags.composer = tag("composer");
}

std::int64_t AudioDecoder::Read(float* out, std::int64_t frames) {
  std::int64_t got = 0;
  while (got < frames) {
    if (pendingUsed_ < pending_.size()) {
      const std::size_t take = std::min<std::size_t>(pending_.size() - pendingUsed_,
                                                     static_cast<std::size_t>(frames - got) * channels_);
      std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingUsed_), take, out + got * channels_);
      pendingUsed_ += take;
      got += static_cast<std::int64_t>(take) / channels_;
      continue;
    }
    if (!Refill()) break;
  }
  return got;
}

void AudioDecoder::Setup(int audioStream) {
  // Probing reads far enough to find the streams of a file with a long tag in front.
  if (avformat_find_stream_info(format_, nullptr) < 0) {
    ThrowIfInterrupted();
    throw UserError("'" + name_ + "' is not an audio file that can be read (no stream in it could be read)");
  }
  const AVCodec* codec = nullptr;
  int wanted = -1;
  if (audioStream >= 0) {
    // As ffmpeg's 0:a:N: the Nth audio stream; out of range, the ones there are.
    std::vector<int> audio;
    std::string listed;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVCodecParameters* p = format_->streams[i]->codecpar;
      if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      const AVDictionaryEntry* language = av_dict_get(format_->streams[i]->metadata, "language", nullptr, 0);
      listed += (audio.empty() ? "" : ", ") + std::to_string(audio.size()) + " " +
                avcodec_get_name(p->codec_id) + " " + std::to_string(p->ch_layout.nb_channels) + " ch " +
                std::to_string(p->sample_rate) + " Hz" + (language ? std::string(" ") + language->value : "");
      audio.push_back(static_cast<int>(i));
    }
    if (audio.empty()) throw UserError("'" + name_ + "' contains no audio");
    if (audioStream >= static_cast<int>(audio.size())) {
      throw UserError("'" + name_ + "' has " + std::to_string(audio.size()) + " audio stream" +
                      (audio.size() == 1 ? "" : "s") + " (" + listed + "); --audio-stream " +
                      std::to_string(audioStream) + " is not one of them");
    }
    wanted = audio[static_cast<std::size_t>(audioStream)];
  }
  const int index = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, wanted, -1, &codec, 0);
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

void AudioDecoder::Release() {
  swr_free(&converter_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
}

// Decodes until there are samples to hand out; false at the end.
bool AudioDecoder::Refill() {
  pending_.clear();
  pendingUsed_ = 0;
  std::int64_t position = avio_tell(format_->pb);
  int rounds = 0;
  for (;;) {
    ThrowIfInterrupted();
    // A demuxer that goes round and round without reading on would keep the render for ever.
    if (const std::int64_t now = avio_tell(format_->pb); now != position) {
      position = now;
      rounds = 0;
    } else if (++rounds > kStuckRounds) {
      throw UserError("decoding '" + name_ + "' stopped making progress at " +
                      SecondsText(static_cast<double>(decoded_) / rate_, 2) + " s");
    }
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
bool AudioDecoder::Convert() {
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

}  // namespace tressil::host
