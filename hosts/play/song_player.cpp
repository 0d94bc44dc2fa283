/*
 * Plays a list of songs one at a time, driven by repeated calls to Advance, which skips a failed
 * song, waits for a loading one, and announces a ready one before following its clock to the end.
 * Read turns either the device's count or a steady-clock position into one reading, which the
 * title, the analysis and seeking all use. Until Advance has announced a song, Fill analyses
 * silence and Seek is refused. Begin is the one place that changes songs after construction, and
 * it resets what belongs to the old one.
 */
#include "hosts/play/song_player.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "hosts/common/errors.h"
#include "hosts/common/message.h"
#include "hosts/play/sound_format.h"

namespace tressil::host {
namespace {

// Drops the fraction and takes negative times as zero: 125.9 gives 2:05.
std::string Minutes(double seconds) {
  const auto whole = static_cast<long>(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

SongPlayer::SongPlayer(const SongPlayerSettings& settings, std::ostream& err)
    : settings_(settings), err_(err), left_(kWindowSize), right_(kWindowSize) {
  if (settings_.sound) output_ = std::make_unique<SoundOutput>();
  current_ = Open(0);
}

// Without paths Songs() is still 1, and the empty path makes the stream open the demo track.
std::unique_ptr<SongStream> SongPlayer::Open(std::size_t index) const {
  return std::make_unique<SongStream>(settings_.paths.empty() ? std::string() : settings_.paths[index]);
}

void SongPlayer::Start() {
  started_ = true;
  if (output_) output_->Play(*current_, paused_);
}

void SongPlayer::Begin(std::size_t index) {
  // The stream opened early fits only a step of one forward. Going from song 3 back to 2 opens 2
  // afresh and drops the waiting 4, which would no longer be index_ + 1.
  std::unique_ptr<SongStream> song = following_ && index == index_ + 1 ? std::move(following_) : Open(index);
  following_.reset();
  // The device lets go of the old song before it goes.
  if (output_ && started_) output_->Play(*song, paused_);
  current_ = std::move(song);
  index_ = index;
  announced_ = false;
  // The silent clock stands still until Advance announces the song, so loading time is not counted
  // as playing. silentTotal_ is left alone because it runs across songs.
  silentRunning_ = false;
  silentFrom_ = 0;
  silentTaken_ = 0;
}

// After the last song current_ stays in place, so the title can still be asked for; done_ makes
// each later Advance return false.
bool SongPlayer::Next() {
  if (index_ + 1 >= Songs()) {
    done_ = true;
    return false;
  }
  Begin(index_ + 1);
  return true;
}

bool SongPlayer::Advance() {
  if (done_) return false;
  const SongStream::State state = current_->Status();
  if (state == SongStream::State::Failed) {
    // Said even when quiet: the song the user asked for is not played. The
    // words are those `tressil render` says of the same file.
    Message(err_) << current_->Error() << (index_ + 1 < Songs() ? "; skipped" : "");
    ++skipped_;
    return Next();
  }
  if (state == SongStream::State::Loading) return true;
  if (!announced_) {
    announced_ = true;
    ++played_;
    // Said even when quiet: the file holds less sound than it claims.
    const std::string damage = current_->Damage();
    if (!damage.empty()) Say(err_, damage);
    if (!settings_.quiet) Message(err_) << "playing " << current_->Name();
    if (!output_) {
      silentFrom_ = 0;
      silentStart_ = Clock::now();
      silentRunning_ = !paused_;
    }
    if (index_ + 1 < Songs() && !following_) following_ = Open(index_ + 1);
  }
  const ClockReading reading = Read();
  // With no device, this moves the stream's decoding window along; otherwise the decoder would
  // stop once it was its fixed lead past the last position given.
  if (!output_) current_->Follow(std::max<std::int64_t>(reading.heard, 0));
  if (reading.ended) return Next();
  return true;
}

std::int64_t SongPlayer::SilentPosition() const {
  if (!silentRunning_) return silentFrom_;
  const double elapsed = std::chrono::duration<double>(Clock::now() - silentStart_).count();
  return silentFrom_ + static_cast<std::int64_t>(elapsed * kLiveRate);
}

ClockReading SongPlayer::Read() const {
  ClockSettings settings;
  if (output_) settings = output_->Settings();
  settings.rate = kLiveRate;
  settings.offsetMs = settings_.avOffsetMs;
  const bool ready = Ready() && announced_;
  settings.songFrames = ready ? current_->Frames() : 0;
  ClockReading reading;
  if (output_) {
    reading = ReadClock(output_->Count(), settings);
  } else {
    DeviceCount count;
    count.handed = ready ? SilentPosition() : 0;
    count.total = silentTotal_;
    reading = ReadClock(count, settings);
  }
  // A song not yet announced is given a length of zero, which must not pass for having reached its
  // end, or Advance would go on to the next.
  if (!ready) reading.ended = false;
  return reading;
}

void SongPlayer::Fill(AudioRecord& record) {
  if (Ready() && announced_) {
    // Frames not decoded yet come back as zeros, so the analysis goes on without waiting for the
    // decoder.
    current_->Analysed(Read().windowStart, kWindowSize, left_.data(), right_.data());
  } else {
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
  }
  analyzer_.Analyze(left_.data(), right_.data(), record);
}

std::string SongPlayer::Title() const {
  if (!Ready()) return "loading " + current_->Name() + "...";
  const double heard = static_cast<double>(std::max<std::int64_t>(Read().heard, 0)) / kLiveRate;
  return current_->Name() + " - " + Minutes(heard) + " / " +
         Minutes(static_cast<double>(current_->Frames()) / kLiveRate);
}

void SongPlayer::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (output_) {
    output_->SetPaused(paused);
    return;
  }
  // The silent clock stops where it is and goes on from there.
  silentFrom_ = SilentPosition();
  // Reset only after silentFrom_ is taken, since SilentPosition measures from the old start.
  silentStart_ = Clock::now();
  // Resuming while the song still loads leaves the clock stopped; Advance starts it at the
  // announcement.
  silentRunning_ = !paused && Ready() && announced_;
}

std::string SongPlayer::Seek(double seconds) {
  if (!Ready() || !announced_) return current_->Name() + " is still loading";
  const std::int64_t heard = std::max<std::int64_t>(Read().heard, 0);
  // Relative to what is heard and held within the song: 5 seconds back from second 3 lands on
  // frame 0.
  const std::int64_t target =
      std::clamp<std::int64_t>(heard + static_cast<std::int64_t>(seconds * kLiveRate), 0, current_->Frames());
  if (output_) {
    output_->Seek(target);
  } else {
    silentFrom_ = target;
    silentStart_ = Clock::now();
    // The recording goes on from the target. Otherwise a jump forward would add the skipped
    // stretch to it, and a jump back would add nothing until the clock passed the old place.
    silentTaken_ = target;
    current_->Follow(target);
  }
  return {};
}

std::string SongPlayer::Skip(int songs) {
  if (songs > 0) {
    // The result can be ignored: past the last song done_ is set, and the next Advance reports the
    // end.
    Next();
  } else {
    // Moves back one song whatever the size of `songs`; on the first it starts that song again.
    Begin(index_ > 0 ? index_ - 1 : 0);
  }
  return {};
}

void SongPlayer::KeepPlayed() {
  keep_ = true;
  if (output_) output_->KeepPlayed();
}

std::int64_t SongPlayer::TakePlayed(std::vector<float>& stereo, std::int64_t& playedEnd) {
  if (output_) {
    output_->TakePlayed(stereo, playedEnd);
    return Read().played;
  }
  // Silently, what is "heard" is the song at the silent clock.
  const std::int64_t at = Ready() && announced_ ? SilentPosition() : silentTaken_;
  if (at > silentTaken_) {
    const std::int64_t count = at - silentTaken_;
    const std::size_t first = stereo.size();
    // Zeros first, so whatever Heard cannot supply stays silent. If 800 frames are due and it
    // gives 500, the last 300 are silence.
    stereo.resize(first + static_cast<std::size_t>(count) * kLiveChannels, 0.0f);
    float* out = stereo.data() + first;
    std::int64_t done = 0;
    while (done < count) {
      const std::int64_t got = current_->Heard(silentTaken_ + done, count - done, out + done * kLiveChannels);
      if (got <= 0) break;  // not decoded, or past the end: silence
      done += got;
    }
    silentTotal_ += count;
    // Moves by the full count even where sound was missing, so the recording keeps step with the
    // clock and late samples are not added afterwards.
    silentTaken_ = at;
  }
  playedEnd = silentTotal_;
  return silentTotal_;
}

std::string SongPlayer::DeviceRemoved(const SDL_AudioDeviceEvent& event) {
  // An empty answer means the event is not about this player's output device.
  if (!output_ || event.iscapture != 0 || event.which != output_->Device()) return {};
  return "the sound device went away; " + current_->Name() + " ended there";
}

// An error only if songs were skipped and none played; one playable song among bad ones gives 0.
int SongPlayer::Status() const { return played_ == 0 && skipped_ > 0 ? kExitUserError : 0; }

}  // namespace tressil::host
