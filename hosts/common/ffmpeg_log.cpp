/*
 * Counts FFmpeg's error messages through a log callback and passes messages on only in verbose
 * runs.
 */
#include "hosts/common/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>

namespace tressil::host {
namespace {

std::atomic<long> errors{0};
std::atomic<bool> passOn{false};

extern "C" void OnFfmpegLog(void* context, int level, const char* format, va_list arguments) {
  // Lower levels are more severe, so fatal and panic messages count too, whether or not they are
  // passed on.
  if (level <= AV_LOG_ERROR) errors.fetch_add(1, std::memory_order_relaxed);
  if (passOn.load(std::memory_order_relaxed) && level <= AV_LOG_INFO) {
    av_log_default_callback(context, level, format, arguments);
  }
}

}  // namespace

void RouteFfmpegLog(bool verbose) {
  passOn = verbose;
  av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_ERROR);
  av_log_set_callback(&OnFfmpegLog);
}

long FfmpegErrors() { return errors.load(std::memory_order_relaxed); }

}  // namespace tressil::host
