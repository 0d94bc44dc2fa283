#include "hosts/play/playback_clock.h"

#include <algorithm>
#include <cmath>

#include "hosts/common/channel_spectrum.h"

namespace tressil::host {

ClockReading ReadClock(const DeviceCount& count, const ClockSettings& settings) {
  // The device plays a buffer for exactly its length: between callbacks the ear
  // moves on at the rate, but never past the end of what was handed over.
  std::int64_t moved = 0;
  if (count.running && count.sinceCallback > 0.0) {
    moved = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(count.sinceCallback * settings.rate)),
                                   settings.bufferFrames);
  }
  ClockReading reading;
  reading.heard =
      std::max(count.handed - settings.bufferFrames - settings.latencyFrames + moved, count.least);
  reading.played =
      std::max(count.total - settings.bufferFrames - settings.latencyFrames + moved, count.leastTotal);
  const auto offset = static_cast<std::int64_t>(std::llround(settings.offsetMs * settings.rate / 1000.0));
  reading.windowStart = reading.heard + offset - kWindowSize / 2;
  reading.ended = reading.heard >= settings.songFrames;
  return reading;
}

}  // namespace tressil::host
