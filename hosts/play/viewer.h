#pragma once
// The live viewer: a window that shows one frame of the scene per tick at the
// options' rate from a live source (a spectra file, songs played with their
// sound, or what the system plays), looks keys up in the key table, and
// records what it shows. Waits on events between frames and while paused or
// held, so an idle viewer takes no processor time; minimised, it wakes only to
// move the sound on (the next song, the recording).

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/audio_record.h"
#include "hosts/common/frame_buffer.h"
#include "hosts/play/live_source.h"
#include "hosts/play/live_window.h"
#include "hosts/play/play_options.h"
#include "hosts/play/viewer_keys.h"

namespace tressil::host {

class Recorder;
class SongPlayer;

class Viewer {
 public:
  // SDL's video subsystem (and, for sound, its audio subsystem) must be
  // initialised. Opens the inputs first, then the window. Throws UserError.
  Viewer(const PlayOptions& options, std::ostream& err);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Steps until the viewer is closed or has shown everything; finishes the
  // recording. A fault mid-session that the user could not have prevented at
  // the start (UserError) ends it with kExitFailed, the recording kept.
  void Run();
  // Waits for the next event or the next frame's time and handles it; false
  // once the viewer is done.
  bool Step();
  void Handle(const SDL_Event& event);

  bool Done() const { return done_; }
  // 0, kExitFailed if a sound device went away, kExitUserError if no song could be played.
  int Status() const;
  bool Paused() const { return paused_; }
  std::int64_t FramesRendered() const { return rendered_; }
  std::uint32_t Seed() const { return seed_; }
  // The size the last frame was drawn at.
  std::pair<int, int> FrameSize() const;
  LiveWindow& Window() { return *window_; }
  // The spectra of the last frame drawn.
  const AudioRecord& LastRecord() const { return record_; }
  // Saves the frame being shown as a PNG in the current folder; returns its
  // name. Throws UserError.
  std::string SaveShownFrame();

 private:
  using Clock = std::chrono::steady_clock;

  bool Drawing() const { return !paused_ && !held_ && !minimised_; }
  void WaitUntil(Clock::time_point when);
  void RenderOne();
  // Draws the last record again at once (the scene moves one step).
  void Redraw();
  void RecordFrame(const FrameBuffer* frame);
  void UpdateTitle();
  void Act(const ViewerKey& key, const SDL_KeyboardEvent& event);
  void SetPaused(bool paused);
  void Say(const std::string& line) const;

  PlayOptions options_;
  std::ostream& err_;
  std::uint32_t seed_;
  Between between_;
  double avOffsetMs_;

  std::unique_ptr<LiveSource> source_;
  SongPlayer* songs_ = nullptr;  // the source, when it plays songs
  std::unique_ptr<Recorder> recorder_;
  std::vector<float> played_;
  std::unique_ptr<LiveWindow> window_;
  std::unique_ptr<FrameBuffer> buffer_;
  AudioRecord record_{};

  Clock::duration period_;
  Clock::time_point deadline_{};
  std::int64_t rendered_ = 0;  // frames drawn since the start
  bool paused_ = false;
  bool minimised_ = false;
  bool held_ = false;
  bool lastDrawn_ = false;  // the source's last frame is up; ends (or holds) after its period
  bool done_ = false;
  int status_ = 0;
  int savedFrames_ = 0;
};

}  // namespace tressil::host
