#pragma once
// The live viewer: a window that shows one frame of the scene per tick at the
// options' rate, from a spectra file, from songs played with their sound, or
// from what the system plays; keys change what is shown. Waits on events
// between frames and while paused, held or minimised, so an idle viewer takes
// no processor time.

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "core/audio_record.h"
#include "hosts/common/frame_buffer.h"
#include "hosts/common/spectra_file.h"
#include "hosts/play/live_window.h"
#include "hosts/play/play_options.h"
#include "hosts/play/song.h"
#include "hosts/play/sound_capture.h"
#include "hosts/play/sound_output.h"
#include "hosts/play/stereo_window_spectra.h"

namespace tressil::host {

class Recorder;

class Viewer {
 public:
  // SDL's video subsystem (and, for sound, its audio subsystem) must be
  // initialised. Opens the inputs first, then the window. Throws UserError.
  Viewer(const PlayOptions& options, std::ostream& err);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Steps until the viewer is closed or has shown everything; finishes the recording.
  void Run();
  // Waits for the next event or the next frame's time and handles it; false
  // once the viewer is done.
  bool Step();
  void Handle(const SDL_Event& event);

  bool Done() const { return done_; }
  // 0, or kExitFailed if a sound device went away.
  int Status() const { return status_; }
  bool Paused() const { return paused_; }
  std::int64_t FramesRendered() const { return rendered_; }
  std::uint32_t Seed() const { return seed_; }
  // The size the last frame was drawn at.
  std::pair<int, int> FrameSize() const;
  LiveWindow& Window() { return *window_; }
  // The spectra of the last frame drawn.
  const AudioRecord& LastRecord() const { return record_; }
  // Saves the frame being shown as a PNG in the current folder; returns its name.
  std::string SaveShownFrame();

 private:
  using Clock = std::chrono::steady_clock;

  void RenderOne();
  void FillRecord();
  void UpdateTitle();
  void HandleKey(const SDL_KeyboardEvent& key);
  void SetPaused(bool paused);
  // Decodes song `index`; PlayLoadedSong then starts it from its beginning.
  void LoadSongAt(std::size_t index);
  void PlayLoadedSong();
  void StartSong(std::size_t index);
  // Goes on to the next song, or ends the session after the last.
  void EndSong();
  void SeekBy(double seconds);
  ClockReading ReadSongClock() const;
  void RecordFrame();

  PlayOptions options_;
  std::ostream& err_;
  std::uint32_t seed_;
  Between between_;
  double avOffsetMs_;

  std::unique_ptr<SpectraFile> spectra_;
  std::size_t songIndex_ = 0;
  std::unique_ptr<Song> song_;
  std::unique_ptr<SoundOutput> output_;
  std::unique_ptr<SoundCapture> capture_;
  StereoWindowSpectra analysis_;
  std::vector<float> latest_;

  // The clock of a song played with --no-sound: song frame `silentFrom_` at `silentStart_`.
  Clock::time_point silentStart_{};
  std::int64_t silentFrom_ = 0;

  std::unique_ptr<LiveWindow> window_;
  std::unique_ptr<FrameBuffer> buffer_;
  std::unique_ptr<Recorder> recorder_;
  std::int64_t recordCursor_ = 0;
  std::vector<float> recordSound_;
  AudioRecord record_{};

  Clock::duration period_;
  Clock::time_point deadline_{};
  std::int64_t rendered_ = 0;   // frames drawn since the start
  std::int64_t songFrame_ = 0;  // frames drawn of the spectra file
  bool paused_ = false;
  bool minimised_ = false;
  bool held_ = false;
  bool done_ = false;
  int status_ = 0;
  int savedFrames_ = 0;
};

}  // namespace tressil::host
