/*
 * Encodes packed 32-bit pictures and interleaved float sound, and muxes both into one mp4 through
 * FFmpeg. The constructor opens the encoders, the file and its header; WriteFrame and WriteAudio
 * then feed the two streams, and Finish drains them and completes the file. Pictures go through a
 * YUV conversion straight to Encode, while sound passes the resampler and a FIFO that cuts it into
 * encoder-sized frames on its way there. Both streams share one packet, and their timestamps are
 * running counts of frames and samples. Finish has to come last: the destructor only releases, it
 * flushes nothing.
 */
#include "hosts/render/mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <thread>
#include <vector>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"
#include "hosts/render/yuv_convert.h"

namespace tressil::host {
namespace {

// av_strerror writes a generic text even for a code it does not know, so its result needs no
// check.
std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// The encoder's rate nearest above `rate` (AAC takes a fixed list), else its highest.
int SupportedRate(const AVCodec* codec, int rate) {
  // A codec without a list states no limit, so the input's rate stands.
  if (codec->supported_samplerates == nullptr) return rate;
  int best = 0;
  // The list ends with a 0. From 48000, 44100 and 32000, a rate of 40000 picks 44100: 48000 is
  // taken first, then replaced by the smaller rate that is still above.
  for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
    if (*r == rate) return rate;
    if (*r > rate && (best == 0 || *r < best)) best = *r;
  }
  if (best != 0) return best;
  // Reached only when each listed rate is below the wanted one, with best still 0: 96000 against
  // the same list gives 48000.
  for (const int* r = codec->supported_samplerates; *r != 0; ++r) best = std::max(best, *r);
  return best;
}

// Eight channels still go to the resampler as they are; nine are the first to be folded.
constexpr int kMaxMixedChannels = 8;

// Even channels to the left, odd ones to the right, each side the mean of its
// own, so that pairs recorded as left and right stay so and nothing clips.
void FoldToStereo(const float* interleaved, int channels, int frames, float* stereo) {
  // With 9 channels the left side has 5 and the right 4, so the shares are 1/5 and 1/4. There must
  // be at least two channels, or the right side would divide by zero.
  const float leftShare = 1.0f / static_cast<float>((channels + 1) / 2);
  const float rightShare = 1.0f / static_cast<float>(channels / 2);
  for (int i = 0; i < frames; ++i) {
    const float* frame = interleaved + static_cast<std::size_t>(i) * channels;
    float left = 0.0f, right = 0.0f;
    for (int c = 0; c + 1 < channels; c += 2) {
      left += frame[c];
      right += frame[c + 1];
    }
    // An odd count leaves the last channel without a partner; its index is even, so it belongs to
    // the left.
    if (channels % 2 != 0) left += frame[channels - 1];
    stereo[2 * i] = left * leftShare;
    stereo[2 * i + 1] = right * rightShare;
  }
}

}  // namespace

Mp4Writer::Mp4Writer(const std::string& path, const std::string& name, const Mp4Settings& settings)
    : name_(name), settings_(settings) {
  // A constructor that throws runs no destructor: give back what was opened.
  try {
    Open(path);
  } catch (...) {
    Release();
    throw;
  }
}

// Asks FFmpeg whether it could address a picture of this size, without allocating one. It is
// static and sets the log level itself because it can run before a writer exists.
void Mp4Writer::CheckSize(int width, int height) {
  av_log_set_level(AV_LOG_QUIET);  // the message below says it all
  if (av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0) {
    throw UserError(std::to_string(width) + "x" + std::to_string(height) +
                    " is too large for an mp4 video; png and raw take any size up to 16384x16384");
  }
}

void Mp4Writer::Open(const std::string& path) {
  // Failures reach the user as one message of ours, with FFmpeg's reason in it.
  av_log_set_level(AV_LOG_QUIET);
  if (avformat_alloc_output_context2(&format_, nullptr, "mp4", path.c_str()) < 0 || format_ == nullptr) {
    throw EncodeError("the mp4 muxer is not available");
  }
  packet_ = av_packet_alloc();
  // Both streams and the metadata must be in place before the header is written, as the muxer
  // describes them from there on. Opening video first makes it stream 0.
  OpenVideo();
  if (settings_.audioChannels > 0) OpenAudio();
  if (!settings_.comment.empty()) av_dict_set(&format_->metadata, "comment", settings_.comment.c_str(), 0);

  // Opened only after the encoders, so that a failed encoder setup neither creates nor truncates
  // the output.
  const int opened = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (opened < 0) throw UserError("cannot write '" + name_ + "': " + ErrorText(opened));
  AVDictionary* options = nullptr;
  // The move takes place while the trailer is written, so with a long video that step of Finish
  // takes longer.
  if (settings_.faststart) av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(format_, &options);
  // Freed before the result is looked at, since Fail throws and would leak it.
  av_dict_free(&options);
  if (header < 0) Fail("cannot start the mp4 file", header);
}

Mp4Writer::~Mp4Writer() { Release(); }

// Works from any half-open state, because the pointers start as null and these calls accept null.
// The streams are not freed here: they belong to format_ and go with it.
void Mp4Writer::Release() {
  // Freeing the context does not close the file, so that comes first, while pb can still be
  // reached. After a completed Finish pb is already null.
  if (format_ != nullptr && format_->pb != nullptr) avio_closep(&format_->pb);
  avformat_free_context(format_);
  format_ = nullptr;
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  av_frame_free(&picture_);
  av_frame_free(&sound_);
  av_packet_free(&packet_);
  swr_free(&resampler_);
  if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
  fifo_ = nullptr;
}

// A pending interruption wins over the error, so that stopping is not reported as a failed encode.
// Encode and Finish also come here with a result that is not negative, when only the output's own
// error is set; the reason is then taken from pb.
void Mp4Writer::Fail(const char* what, int error) {
  ThrowIfInterrupted();
  // A full disk or a vanished folder shows up as the output's I/O error.
  if (format_ != nullptr && format_->pb != nullptr && format_->pb->error < 0) {
    throw UserError("cannot write '" + name_ + "': " + ErrorText(format_->pb->error));
  }
  throw EncodeError(std::string(what) + ": " + ErrorText(error));
}

void Mp4Writer::OpenVideo() {
  // libx264 is asked for by name because the options below are its own; another H.264 encoder is
  // the fallback.
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (codec == nullptr) throw EncodeError("no H.264 encoder is available in this FFmpeg");
  video_ = avcodec_alloc_context3(codec);
  video_->width = settings_.width;
  video_->height = settings_.height;
  video_->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame, so WriteFrame can use the frame number as the timestamp.
  video_->time_base = AVRational{1, settings_.fps};
  video_->framerate = AVRational{settings_.fps, 1};
  video_->gop_size = 2 * settings_.fps;  // a key frame every two seconds, for seeking
  // These four only label the stream and convert nothing, so they have to agree with what
  // ConvertToYuv420 produces.
  video_->color_primaries = AVCOL_PRI_BT709;
  video_->color_trc = AVCOL_TRC_BT709;
  video_->colorspace = AVCOL_SPC_BT709;
  video_->color_range = AVCOL_RANGE_MPEG;
  // The container keeps the codec's parameter sets in its header; the flag only works if set
  // before the encoder is opened.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  // A quality target rather than a bitrate: flat black and sharp sphere edges
  // need few bits. veryfast keeps 1080p ahead of real time even on two cores.
  av_dict_set(&options, "preset", "veryfast", 0);
  av_dict_set(&options, "crf", "20", 0);
  // x264 takes 1.5 threads a core; past a dozen they add memory, not speed.
  video_->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency() * 3 / 2, 1u, 12u));
  const int opened = avcodec_open2(video_, codec, &options);
  // Options the encoder does not know stay in the dictionary instead of failing the open, so the
  // fallback encoder can be opened with the same ones.
  av_dict_free(&options);
  if (opened < 0) throw EncodeError("cannot open the H.264 encoder: " + ErrorText(opened));

  videoStream_ = avformat_new_stream(format_, nullptr);
  // Only a wish: the muxer may choose another time base when it writes the header, which is why
  // Encode rescales.
  videoStream_->time_base = video_->time_base;
  // Copied after opening, because only then does the context hold the parameter sets.
  avcodec_parameters_from_context(videoStream_->codecpar, video_);

  picture_ = av_frame_alloc();
  picture_->format = video_->pix_fmt;
  picture_->width = video_->width;
  picture_->height = video_->height;
  // The buffer is sized from format, width and height, so these must be set before.
  if (av_frame_get_buffer(picture_, 0) < 0) throw EncodeError("out of memory for a video frame");
}

void Mp4Writer::OpenAudio() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) throw EncodeError("no AAC encoder is available in this FFmpeg");
  audio_ = avcodec_alloc_context3(codec);
  const int channels = settings_.audioChannels == 1 ? 1 : 2;  // more than two: mixed down to stereo
  av_channel_layout_default(&audio_->ch_layout, channels);
  // May differ from the input's rate; the resampler makes up the difference.
  audio_->sample_rate = SupportedRate(codec, settings_.audioRate);
  audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  audio_->bit_rate = channels == 1 ? 128000 : 192000;
  audio_->time_base = AVRational{1, audio_->sample_rate};
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(audio_, codec, nullptr);
  if (opened < 0) throw EncodeError("cannot open the AAC encoder: " + ErrorText(opened));

  audioStream_ = avformat_new_stream(format_, nullptr);
  audioStream_->time_base = audio_->time_base;
  avcodec_parameters_from_context(audioStream_->codecpar, audio_);

  // The resampler mixes the standard layouts, up to 7.1; more channels have no
  // known places, so the writer folds them to stereo first.
  fold_ = settings_.audioChannels > kMaxMixedChannels;
  AVChannelLayout input{};
  av_channel_layout_default(&input, fold_ ? 2 : settings_.audioChannels);
  const int made =
      swr_alloc_set_opts2(&resampler_, &audio_->ch_layout, AV_SAMPLE_FMT_FLTP, audio_->sample_rate, &input,
                          AV_SAMPLE_FMT_FLT, settings_.audioRate, 0, nullptr);
  // The resampler keeps its own copy of the layout, so this one can go before the result is
  // checked.
  av_channel_layout_uninit(&input);
  if (made < 0 || swr_init(resampler_) < 0) throw EncodeError("cannot set up the audio conversion");
  // frame_size is known only once the encoder is open. Four frames is a starting size: the FIFO
  // grows when more is written.
  fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, audio_->frame_size * 4);

  sound_ = av_frame_alloc();
  sound_->format = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
  sound_->sample_rate = audio_->sample_rate;
  sound_->nb_samples = audio_->frame_size;
  if (av_frame_get_buffer(sound_, 0) < 0) throw EncodeError("out of memory for an audio frame");
}

// Sends one frame, then takes out every packet that is ready, which may be none or several. EAGAIN
// means the encoder wants more input. A null frame starts the draining: packets then come until
// EOF, and the encoder takes no further frames.
void Mp4Writer::Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
  int sent = avcodec_send_frame(codec, frame);
  if (sent < 0) Fail("the encoder refused a frame", sent);
  for (;;) {
    const int received = avcodec_receive_packet(codec, packet_);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    if (received < 0) Fail("the encoder failed", received);
    // Each picture lasts one frame; said explicitly, so the last one counts too.
    if (codec == video_ && packet_->duration == 0) packet_->duration = 1;
    // From codec ticks to stream ticks: with 1/30 and 1/15360, timestamp 1 becomes 512.
    av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    // The muxer takes over the packet's data and leaves it blank, so packet_ can be reused without
    // an unref. Output is buffered, hence the look at pb->error as well.
    const int written = av_interleaved_write_frame(format_, packet_);
    if (written < 0 || format_->pb->error < 0) Fail("cannot write a packet", written);
  }
}

void Mp4Writer::WriteFrame(const std::uint32_t* pixels, int pitch) {
  // The encoder may still hold the picture sent last; this gives a new buffer in that case, so
  // that a frame already sent is not overwritten.
  if (av_frame_make_writable(picture_) < 0) throw EncodeError("out of memory for a video frame");
  ConvertToYuv420(pixels, settings_.width, settings_.height, pitch,
                  {picture_->data[0], picture_->data[1], picture_->data[2], picture_->linesize[0],
                   picture_->linesize[1], picture_->linesize[2]});
  picture_->pts = videoFrames_++;
  Encode(video_, videoStream_, picture_);
}

void Mp4Writer::WriteAudio(const float* interleaved, std::int64_t frames) {
  if (audio_ == nullptr) return;
  while (frames > 0) {
    // Bounded steps keep the conversion buffer small whatever the caller passes.
    const int chunk = static_cast<int>(std::min<std::int64_t>(frames, 8192));
    const float* samples = interleaved;
    if (fold_) {
      folded_.resize(static_cast<std::size_t>(chunk) * 2);
      FoldToStereo(interleaved, settings_.audioChannels, chunk, folded_.data());
      samples = folded_.data();
    }
    const auto* input = reinterpret_cast<const std::uint8_t*>(samples);
    // An upper bound that counts what the resampler has held back, so the output always fits.
    const int room = swr_get_out_samples(resampler_, chunk);
    std::vector<float> planes(static_cast<std::size_t>(room) * audio_->ch_layout.nb_channels);
    // Two planes are enough, as the encoder has one or two channels. For mono the second pointer
    // is the end of the buffer and is not used.
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(planes.data()),
                            reinterpret_cast<std::uint8_t*>(planes.data() + room)};
    const int converted = swr_convert(resampler_, out, room, &input, chunk);
    if (converted < 0) throw EncodeError("the audio conversion failed");
    av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), converted);
    // Steps by the caller's channel count, even when the samples were folded to two.
    interleaved += static_cast<std::size_t>(chunk) * settings_.audioChannels;
    frames -= chunk;
    SendAudio(false);
  }
}

// Cuts the FIFO into encoder frames. With 2500 samples and a frame of 1024, two frames go out and
// 452 samples wait for the next call; with `last` they go out as a short third frame.
void Mp4Writer::SendAudio(bool last) {
  const int size = audio_->frame_size;
  while (av_audio_fifo_size(fifo_) >= size || (last && av_audio_fifo_size(fifo_) > 0)) {
    if (av_frame_make_writable(sound_) < 0) throw EncodeError("out of memory for an audio frame");
    const int take = std::min(size, av_audio_fifo_size(fifo_));
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(sound_->data), take);
    sound_->nb_samples = take;
    // An encoder that cannot take a short last frame gets it filled up with silence: 452 samples
    // are followed by 572 zeros.
    if (take < size && !(audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
      for (int c = 0; c < audio_->ch_layout.nb_channels; ++c) {
        std::fill_n(reinterpret_cast<float*>(sound_->data[c]) + take, size - take, 0.0f);
      }
      sound_->nb_samples = size;
    }
    sound_->pts = audioSamples_;
    audioSamples_ += sound_->nb_samples;
    Encode(audio_, audioStream_, sound_);
  }
}

// The order follows the sound's path: resampler, FIFO, encoder. Both encoders must be empty before
// the trailer, which indexes the packets written so far.
void Mp4Writer::Finish() {
  if (audio_ != nullptr) {
    // What the resampler still holds, then the short last frame.
    const int room = swr_get_out_samples(resampler_, 0);
    if (room > 0) {
      std::vector<float> planes(static_cast<std::size_t>(room) * audio_->ch_layout.nb_channels);
      std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(planes.data()),
                              reinterpret_cast<std::uint8_t*>(planes.data() + room)};
      // Null input tells the resampler to give out its remaining samples.
      const int converted = swr_convert(resampler_, out, room, nullptr, 0);
      if (converted > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), converted);
    }
    SendAudio(true);
    Encode(audio_, audioStream_, nullptr);
  }
  Encode(video_, videoStream_, nullptr);
  // The last chance to stop before the trailer makes the output a complete file.
  ThrowIfInterrupted();
  const int trailer = av_write_trailer(format_);
  if (trailer < 0 || format_->pb->error < 0) Fail("cannot finish the mp4 file", trailer);
  // Closing writes out the last buffered bytes and can still fail, so it is done here, where the
  // result is checked; Release ignores it.
  const int closed = avio_closep(&format_->pb);
  if (closed < 0) Fail("cannot close the mp4 file", closed);
}

}  // namespace tressil::host
