#pragma once
// A song played through SDL's default sound device, at the live rate in stereo.
// The device's callback takes the song's frames in order and notes how many it
// has handed over and when, which is what the playback clock reads. It also
// counts every frame it has ever handed over (silence included), the clock a
// recording keeps its picture and sound together by. The device is open only
// while something plays: paused, the sound server has no stream to serve.

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/play/playback_clock.h"
#include "hosts/play/song_stream.h"

namespace tressil::host {

class SoundOutput {
 public:
  // Opens the default playback device to see that there is one. Throws
  // UserError if there is none (the audio subsystem must be initialised).
  SoundOutput();
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Starts `song` (which must outlive its playing, or be replaced first) from
  // its first frame, on a stream the sound server names after it.
  void Play(SongStream& song, bool paused);
  // Paused, the device is closed; what it held but had not played yet is
  // played again on resuming, so nothing heard is lost or repeated.
  void SetPaused(bool paused);
  // Moves the playing to song frame `frame` (clamped to the song).
  void Seek(std::int64_t frame);

  DeviceCount Count() const;
  const ClockSettings& Settings() const { return settings_; }
  // 0 while paused.
  SDL_AudioDeviceID Device() const { return device_; }

  // Keeps every frame handed over, for a recording.
  void KeepPlayed() { keep_ = true; }
  // Appends the frames handed over since the last call (interleaved stereo),
  // and sets `playedEnd` to the count of frames ever handed over: less than
  // before where a pause took back what had not been heard.
  void TakePlayed(std::vector<float>& stereo, std::int64_t& playedEnd);

 private:
  using Clock = std::chrono::steady_clock;
  static void Fill(void* self, Uint8* stream, int bytes);
  // Opens the device, paused; Start also sets it going.
  void Open();
  void Start();
  void Close();
  // Counts what the device holds but has not played as not handed over.
  void TakeBackUnheard();

  SDL_AudioDeviceID device_ = 0;
  ClockSettings settings_;
  std::string streamName_;
  bool paused_ = true;
  bool keep_ = false;
  // Shared with the callback, under the device's lock (while it is open).
  SongStream* song_ = nullptr;
  std::int64_t handed_ = 0;  // song frames
  std::int64_t total_ = 0;   // every frame handed over
  Clock::time_point lastCallback_{};
  std::vector<float> played_;
  // Where the playing went on after a pause, song frame and total.
  std::int64_t resumedAt_ = kNoFloor;
  std::int64_t resumedTotal_ = kNoFloor;
};

}  // namespace tressil::host
