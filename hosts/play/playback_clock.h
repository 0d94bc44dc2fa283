#pragma once
// Which samples the picture shows while a song plays: the frame being heard is
// the count of frames handed to the sound device, less the buffer it is still
// playing and the server's latency, moved on by the time since the device last
// asked for more. The analysed window is centred there, plus the A/V offset.

#include <cstdint>
#include <limits>

namespace tressil::host {

inline constexpr std::int64_t kNoFloor = std::numeric_limits<std::int64_t>::min();

// What the sound device's callback last reported.
struct DeviceCount {
  std::int64_t handed = 0;     // song frames handed over so far, the last buffer included
  double sinceCallback = 0.0;  // seconds since that buffer was handed over
  bool running = true;         // false while paused: the count does not move on
  std::int64_t total = 0;      // every frame handed over, of every song, silence included
  // Resumed from a pause, the device is empty: the ear is at least where it
  // stopped, song frame and total, until what is handed over reaches it.
  std::int64_t least = kNoFloor;
  std::int64_t leastTotal = kNoFloor;
};

struct ClockSettings {
  int rate = 0;           // frames per second of the device and the song
  int bufferFrames = 0;   // frames in one device buffer
  int latencyFrames = 0;  // estimated frames between the device buffer and the ear
  double offsetMs = 0.0;  // positive: the picture shows later samples (leads the sound)
  std::int64_t songFrames = 0;
};

struct ClockReading {
  std::int64_t heard = 0;        // song frame at the ear; negative before the sound starts
  std::int64_t windowStart = 0;  // first frame of the analysed window (silence outside the song)
  bool ended = false;            // the last frame of the song has been heard
  std::int64_t played = 0;       // of every frame handed over, the one at the ear
};

ClockReading ReadClock(const DeviceCount& count, const ClockSettings& settings);

}  // namespace tressil::host
