#pragma once
// A song played through SDL's default sound device, at the live rate in stereo.
// The device's callback takes the song's frames in order and notes how many it
// has handed over and when, which is what the playback clock reads.

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "hosts/play/playback_clock.h"
#include "hosts/play/song.h"

namespace tressil::host {

class SoundOutput {
 public:
  // Opens the default playback device, paused. Throws UserError if there is
  // none (the audio subsystem must be initialised).
  SoundOutput();
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Starts `song` (which must outlive the playing) from its first frame.
  void Play(const Song& song);
  void SetPaused(bool paused);
  // Moves the playing to song frame `frame` (clamped to the song).
  void Seek(std::int64_t frame);

  DeviceCount Count() const;
  const ClockSettings& Settings() const { return settings_; }
  SDL_AudioDeviceID Device() const { return device_; }

 private:
  using Clock = std::chrono::steady_clock;
  static void Fill(void* self, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  ClockSettings settings_;
  bool paused_ = true;
  // Shared with the callback, under the device's lock.
  const Song* song_ = nullptr;
  std::int64_t handed_ = 0;
  Clock::time_point lastCallback_{};
};

}  // namespace tressil::host
