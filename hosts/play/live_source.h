#pragma once
// Where the live viewer's spectra come from: a spectra file, songs played with
// their sound, or what the system plays. The viewer draws, paces and handles
// keys; a source says what each frame shows, how the title reads, and what was
// heard when, for a recording.

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/audio_record.h"

namespace tressil::host {

class LiveSource {
 public:
  virtual ~LiveSource() = default;

  // The window is up: the sound may start.
  virtual void Start() {}
  // Moves on where time has moved it (the next song once one has been heard to
  // its end); false once there is nothing more to show.
  virtual bool Advance() = 0;
  // The record of the frame about to be drawn.
  virtual void Fill(AudioRecord& record) = 0;
  // After a frame has been drawn; false if it was the last one to draw.
  virtual bool Shown() { return true; }
  // The last frame drawn has been up for its whole period.
  virtual void PeriodOver() {}
  // The title's part after the program's name.
  virtual std::string Title() const = 0;

  virtual void SetPaused(bool /*paused*/) {}
  // Whether the sound goes on by itself (and the loop must keep moving it on
  // when nothing is drawn).
  virtual bool Running() const { return false; }
  // Why a seek or a change of song does nothing here; empty where it works.
  virtual std::string Seek(double /*seconds*/) { return "there is nothing to seek in"; }
  virtual std::string Skip(int /*songs*/) { return "there are no songs to change"; }

  // For a recording: whether there is sound to record, and from the start,
  // every frame played (see Recorder::AddPlayed); returns the played frame
  // being heard now.
  virtual bool HasSound() const { return false; }
  virtual void KeepPlayed() {}
  virtual std::int64_t TakePlayed(std::vector<float>& /*stereo*/, std::int64_t& /*playedEnd*/) { return 0; }

  // A message when the device this source plays on or captures from went
  // away, else empty.
  virtual std::string DeviceRemoved(const SDL_AudioDeviceEvent& /*event*/) { return {}; }
  // The exit status the source asks for at the end: 0, or a failure's.
  virtual int Status() const { return 0; }
};

}  // namespace tressil::host
