#pragma once
// Songs played in turn with their sound (or silently, on the system's clock),
// each decoded on its own thread while the window goes on: a song still
// loading shows as such, one that cannot be decoded is skipped with a line
// saying why, and the next one is opened while the current one plays.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/record_spectra.h"
#include "hosts/play/live_source.h"
#include "hosts/play/playback_clock.h"
#include "hosts/play/song_stream.h"
#include "hosts/play/sound_output.h"

namespace tressil::host {

struct SongPlayerSettings {
  std::vector<std::string> paths;  // empty: the demo track
  bool sound = true;               // false: silently, on the system's clock
  double avOffsetMs = 0.0;
  bool quiet = false;
};

class SongPlayer final : public LiveSource {
 public:
  // Opens the sound device (unless silent) and starts loading the first song.
  // Throws UserError if there is no sound device.
  SongPlayer(const SongPlayerSettings& settings, std::ostream& err);

  void Start() override;
  bool Advance() override;
  void Fill(AudioRecord& record) override;
  std::string Title() const override;
  void SetPaused(bool paused) override;
  bool Running() const override { return !paused_; }
  std::string Seek(double seconds) override;
  std::string Skip(int songs) override;
  bool HasSound() const override { return true; }
  void KeepPlayed() override;
  std::int64_t TakePlayed(std::vector<float>& stereo, std::int64_t& playedEnd) override;
  std::string DeviceRemoved(const SDL_AudioDeviceEvent& event) override;
  int Status() const override;

  void SetAvOffset(double ms) { settings_.avOffsetMs = ms; }
  // The song being played (or loaded).
  const SongStream& Current() const { return *current_; }
  SoundOutput* Output() { return output_.get(); }

 private:
  using Clock = std::chrono::steady_clock;

  std::size_t Songs() const { return std::max<std::size_t>(settings_.paths.size(), 1); }
  std::unique_ptr<SongStream> Open(std::size_t index) const;
  // Makes song `index` the current one (from its start).
  void Begin(std::size_t index);
  // Goes on to the next song that can be played; false after the last.
  bool Next();
  bool Ready() const { return current_->Status() == SongStream::State::Ready; }
  ClockReading Read() const;
  std::int64_t SilentPosition() const;

  SongPlayerSettings settings_;
  std::ostream& err_;
  std::unique_ptr<SoundOutput> output_;
  std::size_t index_ = 0;
  std::unique_ptr<SongStream> current_;
  std::unique_ptr<SongStream> following_;  // index_ + 1, opened early
  bool announced_ = false;                 // "playing" said for the current song
  bool started_ = false;
  bool paused_ = false;
  bool done_ = false;
  int played_ = 0;   // songs that could be played
  int skipped_ = 0;  // songs that could not
  RecordSpectra analyzer_;
  std::vector<float> left_;
  std::vector<float> right_;

  // The clock of a silent song: song frame silentFrom_ at silentStart_, and
  // what a recording hears of it.
  Clock::time_point silentStart_{};
  std::int64_t silentFrom_ = 0;
  bool silentRunning_ = false;
  bool keep_ = false;
  std::int64_t silentTaken_ = 0;  // song frame up to which a recording has the sound
  std::int64_t silentTotal_ = 0;  // frames "played" since the start
  std::vector<float> silentBlock_;
};

}  // namespace tressil::host
