/*
 * Encodes pictures and sound with FFmpeg and muxes them into a container, to a file or to standard
 * output. The constructor runs Open, which sets up the muxer, the video encoder and a copied or
 * encoded sound track, then opens the output and writes the header. WriteFrame converts a picture
 * and passes it to Encode; WriteAudio goes through a resampler and a FIFO to the same Encode,
 * while copied sound is pulled along by WriteFrame. Both paths share packet_, so calls must not
 * overlap. Finish drains the encoders and writes the trailer, so it comes last.
 */
#include "hosts/render_command/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "hosts/common/errors.h"
#include "hosts/common/ffmpeg_errors.h"
#include "hosts/common/ffmpeg_log.h"
#include "hosts/common/interrupt.h"
#include "hosts/common/stereo_fold.h"
#include "hosts/render_command/encoder_choices.h"
#include "hosts/render_command/encoder_tuning.h"
#include "hosts/render_command/yuv_convert.h"

namespace tressil::host {
namespace {

// Errors of the output itself (a full disk, a vanished folder): the user's to fix.
bool IsOutputError(int error) {
  // FFmpeg reports system errors as AVERROR(errno), so each code is wrapped the same way before
  // comparing.
  for (const int e : {ENOSPC, EIO, ENOENT, EACCES, EROFS, EDQUOT, EFBIG, ENOTDIR, EPERM}) {
    if (error == AVERROR(e)) return true;
  }
  return false;
}

// The encoder's rate nearest above `rate` (AAC and Opus take fixed lists), else its highest.
int SupportedRate(const AVCodec* codec, int rate) {
  // No list means the encoder names no restriction, so the rate is kept.
  if (codec->supported_samplerates == nullptr) return rate;
  int best = 0;
  for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
    if (*r == rate) return rate;
    // With a list of 8000, 16000, 24000 and 48000, a rate of 22050 settles on 24000. For 96000
    // nothing lies above, best stays 0 and the second loop returns 48000.
    if (*r > rate && (best == 0 || *r < best)) best = *r;
  }
  if (best != 0) return best;
  for (const int* r = codec->supported_samplerates; *r != 0; ++r) best = std::max(best, *r);
  return best;
}

// The encoder's float sample format, planar or not.
AVSampleFormat FloatFormat(const AVCodec* codec) {
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    // Takes whichever of the two comes first in the encoder's own list; Convert lays out its
    // buffer so that both work.
    if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
  }
  return codec->sample_fmts[0];
}

// The channel count of 7.1. Sound with 8 channels still goes straight to the resampler, sound with
// 9 is folded first.
constexpr int kMaxMixedChannels = 8;

}  // namespace

VideoWriter::VideoWriter(const std::string& path, const std::string& name, const VideoSettings& settings)
    : name_(name), settings_(settings) {
  // A constructor that throws runs no destructor: give back what was opened.
  try {
    Open(path);
  } catch (...) {
    Release();
    throw;
  }
}

void VideoWriter::CheckSize(int width, int height) {
  RouteFfmpegLog(false);  // the message below says it all
  // Applies FFmpeg's own limit on picture size without opening an encoder or a file, so an
  // impossible size can be refused up front.
  if (av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0) {
    throw UserError(std::to_string(width) + "x" + std::to_string(height) +
                    " is too large for a video; png and raw take any size up to 16384x16384");
  }
}

void VideoWriter::Open(const std::string& path) {
  // Failures reach the user as one message of ours, with FFmpeg's reason in it.
  RouteFfmpegLog(settings_.verbose);
  // The muxer is asked for by name, so the ending of the path does not decide the container.
  if (avformat_alloc_output_context2(&format_, nullptr, KindOf(Format::Video, settings_.container).muxer,
                                     path.c_str()) < 0 ||
      format_ == nullptr) {
    throw EncodeError(std::string("the ") + KindOf(Format::Video, settings_.container).muxer +
                      " muxer is not available");
  }
  packet_ = av_packet_alloc();
  OpenVideo();
  // Copying wins over encoding when both are set; with neither, the video has no sound track.
  if (!settings_.copyAudioFrom.empty()) {
    OpenCopiedAudio();
  } else if (settings_.audioChannels > 0) {
    OpenAudio();
  }
  for (const auto& [key, value] : settings_.metadata)
    av_dict_set(&format_->metadata, key.c_str(), value.c_str(), 0);

  const AVIOInterruptCB interrupt{&FfmpegInterruptCallback, nullptr};
  if (path == "-" && isatty(STDOUT_FILENO)) {
    throw UserError("will not write a video to a terminal; redirect standard output to a file or pipe");
  }
  // "-" is standard output, which only a container that needs no going back can take.
  const int opened =
      avio_open2(&format_->pb, path == "-" ? "pipe:1" : path.c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr);
  // The output is opened after the encoders, so settings they refuse throw before an existing file
  // at this path is truncated.
  if (opened < 0) {
    if (IsFfmpegResourceFault(opened))
      throw ResourceError("cannot write '" + name_ + "': " + FfmpegErrorText(opened));
    throw UserError("cannot write '" + name_ + "': " + FfmpegErrorText(opened));
  }
  AVDictionary* options = nullptr;
  // Moving the index to the front means rewriting the file after the trailer, which a container
  // marked as streaming does not go through.
  if (settings_.faststart && !KindOf(Format::Video, settings_.container).streams) {
    av_dict_set(&options, "movflags", "+faststart", 0);
  }
  const int header = avformat_write_header(format_, &options);
  // The muxer leaves the entries it did not use in the dictionary. They are freed before the check
  // because Fail throws.
  av_dict_free(&options);
  if (header < 0) Fail("cannot start the video file", header);
}

VideoWriter::~VideoWriter() { Release(); }

// Works from any half-open state, because the constructor calls it when Open throws. The output is
// closed first: it is reached through format_, and avformat_free_context does not close it. The
// stream pointers need no freeing of their own, since the streams belong to format_ and
// copySource_.
void VideoWriter::Release() {
  if (format_ != nullptr && format_->pb != nullptr) avio_closep(&format_->pb);
  avformat_free_context(format_);
  format_ = nullptr;
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  av_frame_free(&picture_);
  av_frame_free(&sound_);
  av_packet_free(&packet_);
  avformat_close_input(&copySource_);
  swr_free(&resampler_);
  if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
  fifo_ = nullptr;
}

// Throws on every path, which the callers count on, as they go on without a return. An interrupted
// write also comes back as an error, so the interrupt is checked before any message is made.
void VideoWriter::Fail(const char* what, int error) {
  ThrowIfInterrupted();
  // The output's stored error is preferred to the one passed in: a packet may be accepted, with a
  // result of 0, while an earlier buffered write has failed. After the output is closed pb is null
  // and the argument is used.
  const int io =
      format_ != nullptr && format_->pb != nullptr && format_->pb->error < 0 ? format_->pb->error : error;
  // EPIPE means the reader of the pipe has gone, which gets an exception type of its own rather
  // than a write error.
  if (io == AVERROR(EPIPE)) throw OutputClosed();
  if (IsFfmpegResourceFault(io)) throw ResourceError("cannot write '" + name_ + "': " + FfmpegErrorText(io));
  // A full disk or a vanished folder shows up as the output's I/O error.
  if ((format_ != nullptr && format_->pb != nullptr && format_->pb->error < 0) || IsOutputError(io)) {
    throw UserError("cannot write '" + name_ + "': " + FfmpegErrorText(io));
  }
  throw EncodeError(std::string(what) + ": " + FfmpegErrorText(error));
}

void VideoWriter::OpenVideo() {
  const VideoEncoder& choice = EncoderOf(settings_.codec);
  const AVCodec* codec = avcodec_find_encoder_by_name(choice.encoder);
  // AV1 alone has a second encoder to try. From here on codec->name is used rather than the
  // choice's name, so that tuning and messages fit the one found.
  if (codec == nullptr && settings_.codec == VideoCodec::Av1)
    codec = avcodec_find_encoder_by_name("libaom-av1");
  if (codec == nullptr) throw EncodeError(std::string("no ") + choice.encoder + " encoder is in this FFmpeg");
  video_ = avcodec_alloc_context3(codec);
  video_->width = settings_.width;
  video_->height = settings_.height;
  video_->pix_fmt = AV_PIX_FMT_YUV420P;
  // The time base is the frame rate turned over, so one tick is one picture and a timestamp is
  // simply the frame's number.
  video_->time_base = AVRational{static_cast<int>(settings_.fps.den), static_cast<int>(settings_.fps.num)};
  video_->framerate = AVRational{static_cast<int>(settings_.fps.num), static_cast<int>(settings_.fps.den)};
  // A key frame every two seconds, for seeking.
  video_->gop_size = static_cast<int>(std::max<std::int64_t>(1, 2 * settings_.fps.num / settings_.fps.den));
  video_->color_primaries = AVCOL_PRI_BT709;
  video_->color_trc = AVCOL_TRC_BT709;
  video_->colorspace = AVCOL_SPC_BT709;
  video_->color_range = AVCOL_RANGE_MPEG;
  // Has to be set before the encoder is opened: it then puts its parameter sets into the
  // extradata, where such containers look for them.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (settings_.codec == VideoCodec::Av1) {
    // SVT-AV1 prints straight to standard error; its level comes from the
    // environment, where a user's own choice wins.
    setenv("SVT_LOG", settings_.verbose ? "3" : "1", 0);
  }
  const EncoderTuning tuning = TuneEncoder(settings_.codec, codec->name, settings_.width, settings_.height,
                                           settings_.preset, settings_.crf, settings_.verbose, UsableCores());
  AVDictionary* options = nullptr;
  for (const auto& [key, value] : tuning.options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
  // A tuning of 0 threads leaves the encoder's own default in place.
  if (tuning.threads > 0) video_->thread_count = tuning.threads;
  const int opened = avcodec_open2(video_, codec, &options);
  av_dict_free(&options);
  if (opened < 0) {
    throw EncodeError(std::string("cannot open the ") + codec->name + " encoder: " + FfmpegErrorText(opened));
  }

  videoStream_ = avformat_new_stream(format_, nullptr);
  // Just a wish: avformat_write_header may pick another time base, which is why Encode rescales
  // each packet.
  videoStream_->time_base = video_->time_base;
  videoStream_->avg_frame_rate = video_->framerate;
  // Copied after avcodec_open2, because opening is what fills in the extradata the header needs.
  avcodec_parameters_from_context(videoStream_->codecpar, video_);
  // The sample entry many players require of HEVC in mp4 and mov: hvc1, the
  // parameter sets in it alone (the encoder keeps them out of the stream once
  // given a global header).
  const char* tag = choice.isoTag;
  if (tag != nullptr && (settings_.container == Container::Mp4 || settings_.container == Container::Mov)) {
    videoStream_->codecpar->codec_tag = MKTAG(tag[0], tag[1], tag[2], tag[3]);
  }

  picture_ = av_frame_alloc();
  picture_->format = video_->pix_fmt;
  picture_->width = video_->width;
  picture_->height = video_->height;
  // The buffer is sized from the format, width and height set above. This one frame is reused for
  // every picture.
  if (av_frame_get_buffer(picture_, 0) < 0) throw EncodeError("out of memory for a video frame");
}

void VideoWriter::OpenCopiedAudio() {
  const std::string& path = settings_.copyAudioFrom;
  const int opened = avformat_open_input(&copySource_, path.c_str(), nullptr, nullptr);
  if (opened < 0) throw UserError("cannot read '" + path + "' to copy its sound: " + FfmpegErrorText(opened));
  if (avformat_find_stream_info(copySource_, nullptr) < 0) {
    throw UserError("cannot read '" + path + "' to copy its sound: no stream in it could be read");
  }
  int index = -1;
  if (settings_.copyAudioStream >= 0) {
    int seen = 0;
    // The stream number counts audio streams alone, since seen is raised only once the type
    // matches. With video, audio, audio, asking for 1 passes over index 1 and stops at index 2.
    for (unsigned i = 0; i < copySource_->nb_streams && index < 0; ++i) {
      if (copySource_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
          seen++ == settings_.copyAudioStream) {
        index = static_cast<int>(i);
      }
    }
  } else {
    index = av_find_best_stream(copySource_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  }
  if (index < 0) throw UserError("'" + path + "' has no such audio stream to copy");
  copyStream_ = copySource_->streams[index];
  for (unsigned i = 0; i < copySource_->nb_streams; ++i) {
    // Lets the demuxer skip the other streams. CopyAudioUpTo still checks the index of what it
    // gets.
    if (static_cast<int>(i) != index) copySource_->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVCodecID id = copyStream_->codecpar->codec_id;
  // The query answers 1 for yes, 0 for no and a negative value when the muxer cannot tell; the
  // last is refused as well.
  if (avformat_query_codec(format_->oformat, id, FF_COMPLIANCE_NORMAL) != 1) {
    throw UserError(std::string("--audio-codec copy: the song's ") + avcodec_get_name(id) +
                    " sound cannot go into " + KindOf(Format::Video, settings_.container).name +
                    "; leave --audio-codec out to encode it, or write .mkv");
  }
  audioStream_ = avformat_new_stream(format_, nullptr);
  avcodec_parameters_copy(audioStream_->codecpar, copyStream_->codecpar);
  audioStream_->codecpar->codec_tag = 0;  // the container's own for the codec
  audioStream_->time_base = copyStream_->time_base;
}

// Copies packets until one that starts after the given time has been written, so the sound ends up
// slightly past it. Without a copied track, or once its end was reached, it does nothing.
void VideoWriter::CopyAudioUpTo(double seconds) {
  if (copySource_ == nullptr || copyDone_) return;
  for (;;) {
    const int read = av_read_frame(copySource_, packet_);
    if (read < 0) {
      copyDone_ = true;
      return;
    }
    if (packet_->stream_index != copyStream_->index) {
      av_packet_unref(packet_);
      continue;
    }
    // Shifts the sound so that it starts at zero like the pictures. The start time is in the
    // source's time base, so it is subtracted before the rescaling.
    const std::int64_t start = copyStream_->start_time == AV_NOPTS_VALUE ? 0 : copyStream_->start_time;
    if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= start;
    if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= start;
    // Must be worked out before the write, which takes over the packet's content. A packet without
    // a decoding time counts as 0, so the loop carries on past it.
    const double at = packet_->dts == AV_NOPTS_VALUE ? 0.0 : packet_->dts * av_q2d(copyStream_->time_base);
    av_packet_rescale_ts(packet_, copyStream_->time_base, audioStream_->time_base);
    packet_->stream_index = audioStream_->index;
    packet_->pos = -1;
    const int written = av_interleaved_write_frame(format_, packet_);
    if (written < 0 || format_->pb->error < 0) Fail("cannot write a packet", written);
    if (at > seconds) return;
  }
}

void VideoWriter::OpenAudio() {
  const AudioEncoder& sound = AudioEncoderFor(settings_.container);
  const char* encoder = sound.encoder;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (codec == nullptr) throw EncodeError(std::string("no ") + encoder + " encoder is in this FFmpeg");
  audio_ = avcodec_alloc_context3(codec);
  const int channels = settings_.audioChannels == 1 ? 1 : 2;  // more than two: mixed down to stereo
  av_channel_layout_default(&audio_->ch_layout, channels);
  audio_->sample_rate = SupportedRate(codec, settings_.audioRate);
  audio_->sample_fmt = FloatFormat(codec);
  // The bit rate is given in kilobits; 0 or less selects the container's default for mono or
  // stereo.
  const int kbps = settings_.audioBitrate > 0 ? settings_.audioBitrate
                   : channels == 1            ? sound.monoKbps
                                              : sound.stereoKbps;
  audio_->bit_rate = static_cast<std::int64_t>(kbps) * 1000;
  // One tick per sample, so the timestamps in SendAudio are plain sample counts.
  audio_->time_base = AVRational{1, audio_->sample_rate};
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(audio_, codec, nullptr);
  if (opened < 0)
    throw EncodeError(std::string("cannot open the ") + encoder + " encoder: " + FfmpegErrorText(opened));

  audioStream_ = avformat_new_stream(format_, nullptr);
  audioStream_->time_base = audio_->time_base;
  avcodec_parameters_from_context(audioStream_->codecpar, audio_);

  // The resampler mixes the standard layouts, up to 7.1, with its standard
  // matrices scaled so that no sum of full-scale channels can clip; more
  // channels have no known places, so the writer folds them to stereo first.
  fold_ = settings_.audioChannels > kMaxMixedChannels;
  AVChannelLayout input{};
  // After folding, the resampler sees ordinary stereo whatever the source had.
  av_channel_layout_default(&input, fold_ ? 2 : settings_.audioChannels);
  const int made =
      swr_alloc_set_opts2(&resampler_, &audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate, &input,
                          AV_SAMPLE_FMT_FLT, settings_.audioRate, 0, nullptr);
  av_channel_layout_uninit(&input);
  // Has to come before swr_init, which builds the mixing matrix from it.
  if (made >= 0) av_opt_set_double(resampler_, "rematrix_maxval", 1.0, 0);
  if (made < 0 || swr_init(resampler_) < 0) throw EncodeError("cannot set up the audio conversion");
  // A frame size of 0 means the encoder takes any number of samples; 1024 is used then, and
  // SendAudio makes the same choice.
  const int frameSize = audio_->frame_size > 0 ? audio_->frame_size : 1024;
  // Room for four frames is a starting size, as av_audio_fifo_write enlarges the FIFO when needed.
  fifo_ = av_audio_fifo_alloc(audio_->sample_fmt, channels, frameSize * 4);

  sound_ = av_frame_alloc();
  sound_->format = audio_->sample_fmt;
  av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
  sound_->sample_rate = audio_->sample_rate;
  sound_->nb_samples = frameSize;
  if (av_frame_get_buffer(sound_, 0) < 0) throw EncodeError("out of memory for an audio frame");
}

// Reads the opened encoders rather than the settings where it can, so it shows the thread count,
// bit rate and sample rate in force.
std::string VideoWriter::Describe() const {
  std::string text = std::string(video_->codec->name) + " crf " + std::to_string(settings_.crf) + " preset " +
                     settings_.preset + ", " + std::to_string(video_->thread_count) + " threads";
  if (audio_ != nullptr) {
    text += "; " + std::string(audio_->codec->name) + " " + std::to_string(audio_->bit_rate / 1000) +
            " kb/s " + (audio_->ch_layout.nb_channels == 1 ? "mono " : "stereo ") +
            std::to_string(audio_->sample_rate) + " Hz";
  }
  if (copyStream_ != nullptr)
    text += std::string("; ") + avcodec_get_name(copyStream_->codecpar->codec_id) + " copied";
  return text;
}

// Sends one frame and writes every packet that is ready, which may be none, as encoders hold
// frames back. A null frame starts the draining, after which this encoder takes no more. Emptying
// it on each call is what leaves it ready for the next frame.
void VideoWriter::Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
  int sent = avcodec_send_frame(codec, frame);
  if (sent < 0) Fail("the encoder refused a frame", sent);
  for (;;) {
    const int received = avcodec_receive_packet(codec, packet_);
    // EAGAIN means the encoder wants more input, EOF that draining is complete.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    if (received < 0) Fail("the encoder failed", received);
    // Each picture lasts one frame; said explicitly, so the last one counts too.
    if (codec == video_ && packet_->duration == 0) packet_->duration = 1;
    // For example, at 30 pictures a second with a stream time base of 1/15360, timestamp 3 becomes
    // 1536 and a duration of 1 becomes 512.
    av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    // Takes over the packet's data and leaves packet_ blank for the next round. Packets are held
    // back until they can be written in time order across the streams.
    const int written = av_interleaved_write_frame(format_, packet_);
    if (written < 0 || format_->pb->error < 0) Fail("cannot write a packet", written);
  }
}

void VideoWriter::WriteFrame(const std::uint32_t* pixels, int pitch) {
  // The encoder may still hold a reference to the last picture; this gives the frame a new buffer
  // in that case, so the pixels being encoded are not overwritten.
  if (av_frame_make_writable(picture_) < 0) throw EncodeError("out of memory for a video frame");
  ConvertToYuv420(pixels, settings_.width, settings_.height, pitch,
                  {picture_->data[0], picture_->data[1], picture_->data[2], picture_->linesize[0],
                   picture_->linesize[1], picture_->linesize[2]});
  picture_->pts = videoFrames_++;
  Encode(video_, videoStream_, picture_);
  // The copied sound kept a second ahead of the pictures, for the interleaving.
  CopyAudioUpTo(static_cast<double>(videoFrames_) / settings_.fps.Value() + 1.0);
}

// Resamples into the FIFO. No samples and a count of 0 flush what the resampler has held back, as
// Finish does.
void VideoWriter::Convert(const float* interleaved, int frames) {
  const auto* input = reinterpret_cast<const std::uint8_t*>(interleaved);
  // An upper bound that includes samples still inside the resampler, so the conversion below
  // cannot run out of room.
  const int room = swr_get_out_samples(resampler_, frames);
  if (room <= 0) return;
  const int channels = audio_->ch_layout.nb_channels;
  converted_.resize(static_cast<std::size_t>(room) * channels * sizeof(float));
  // Two planes of room samples each. A packed format uses the first pointer alone and runs through
  // the whole buffer; mono needs just the first half of that arrangement, and the buffer is sized
  // for it.
  std::uint8_t* out[2] = {converted_.data(),
                          converted_.data() + static_cast<std::size_t>(room) * sizeof(float)};
  const int got = swr_convert(resampler_, out, room, frames > 0 ? &input : nullptr, frames);
  if (got < 0) throw EncodeError("the audio conversion failed");
  if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), got);
}

void VideoWriter::WriteAudio(const float* interleaved, std::int64_t frames) {
  if (audio_ == nullptr) return;
  while (frames > 0) {
    // Bounded steps keep the conversion buffer small whatever the caller passes.
    const int chunk = static_cast<int>(std::min<std::int64_t>(frames, 8192));
    const float* samples = interleaved;
    if (fold_) {
      folded_.resize(static_cast<std::size_t>(chunk) * 2);
      FoldToStereo(interleaved, chunk, settings_.audioChannels, folded_.data());
      samples = folded_.data();
    }
    Convert(samples, chunk);
    // Advances by the source's channel count, not by the two of the folded copy.
    interleaved += static_cast<std::size_t>(chunk) * settings_.audioChannels;
    frames -= chunk;
    SendAudio(false);
  }
}

// Sends whole encoder frames from the FIFO and leaves the rest for the next call. With 2500
// samples and a size of 1024, two frames go out and 452 stay; when last is set, those go out too.
void VideoWriter::SendAudio(bool last) {
  const int size = sound_->nb_samples > 0 && audio_->frame_size > 0 ? audio_->frame_size : 1024;
  while (av_audio_fifo_size(fifo_) >= size || (last && av_audio_fifo_size(fifo_) > 0)) {
    if (av_frame_make_writable(sound_) < 0) throw EncodeError("out of memory for an audio frame");
    const int take = std::min(size, av_audio_fifo_size(fifo_));
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(sound_->data), take);
    sound_->nb_samples = take;
    // An encoder without this capability demands full frames, so the tail is padded with silence:
    // 452 samples get 572 of silence to make 1024.
    if (take < size && !(audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
      av_samples_set_silence(sound_->data, take, size - take, audio_->ch_layout.nb_channels,
                             audio_->sample_fmt);
      sound_->nb_samples = size;
    }
    sound_->pts = audioSamples_;
    audioSamples_ += sound_->nb_samples;
    Encode(audio_, audioStream_, sound_);
    // Back to full size, since av_frame_make_writable sizes a replacement buffer by this count.
    sound_->nb_samples = size;
  }
}

void VideoWriter::Finish() {
  if (audio_ != nullptr) {
    // What the resampler still holds, then the short last frame.
    Convert(nullptr, 0);
    // The flush may add more than one frame's worth to the FIFO, so this sends full frames before
    // the short one.
    SendAudio(true);
    Encode(audio_, audioStream_, nullptr);
  }
  Encode(video_, videoStream_, nullptr);
  // No time lies beyond infinity, so this copies the source's sound to its end, even where it
  // outlasts the pictures.
  CopyAudioUpTo(std::numeric_limits<double>::infinity());
  // Stops an interrupted render before the trailer would complete the file.
  ThrowIfInterrupted();
  const int trailer = av_write_trailer(format_);
  if (trailer < 0 || format_->pb->error < 0) Fail("cannot finish the video file", trailer);
  // Closing flushes the last buffered bytes, so a full disk may show up only here. It also sets pb
  // to null, which keeps Release from closing the output twice.
  const int closed = avio_closep(&format_->pb);
  if (closed < 0) Fail("cannot close the video file", closed);
}

}  // namespace tressil::host
