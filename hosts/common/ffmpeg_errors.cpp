/*
 * Puts FFmpeg's error codes into words, picks out resource faults, and lets a pending interrupt
 * end blocked I/O.
 */
#include "hosts/common/ffmpeg_errors.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <cerrno>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"

namespace tressil::host {

std::string FfmpegErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// AVUNERROR gives back the positive errno, so AVERROR(ENOMEM) is tested as ENOMEM.
bool IsFfmpegResourceFault(int error) { return error < 0 && IsResourceFault(AVUNERROR(error)); }

int FfmpegInterruptCallback(void*) { return InterruptRequested() ? 1 : 0; }

std::string InputErrorText(int error, const AVFormatContext* format) {
  // AVERROR_EOF does not count as a failed read, so EIO after a plain end of file still becomes
  // "damaged data".
  const bool readFailed =
      format != nullptr && format->pb != nullptr && format->pb->error < 0 && format->pb->error != AVERROR_EOF;
  if (!readFailed && (error == AVERROR(EIO) || error == AVERROR(EPERM))) return "damaged data";
  return FfmpegErrorText(error);
}

}  // namespace tressil::host
