#include "hosts/play/sound_output.h"

#include <algorithm>
#include <cstring>

#include "hosts/common/errors.h"
#include "hosts/play/quiet_sound_library.h"
#include "hosts/play/sound_format.h"

namespace tressil::host {
namespace {

// About 23 ms at the live rate: short enough for the picture to follow, long
// enough for a loaded machine not to run the device dry.
constexpr int kBufferFrames = 1024;

// SDL cannot tell how long the server holds a buffer before it is heard. A
// PulseAudio stream of this buffer size reports about 21 ms between what was
// handed over and the ear; the clock puts the ear this latency plus half a
// buffer behind it on average (the buffer less the time since the callback),
// so half a buffer more makes 23 ms. A dummy device plays what it takes at once.
int LatencyEstimate(int bufferFrames) {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0)) return 0;
  return bufferFrames / 2;
}

}  // namespace

SoundOutput::SoundOutput() {
  // Opened once (and not started) to say now whether there is a device.
  Open();
  Close();
}

SoundOutput::~SoundOutput() { Close(); }

void SoundOutput::Open() {
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, streamName_.empty() ? "Tressil" : streamName_.c_str());
  SDL_AudioSpec want{};
  want.freq = kLiveRate;
  want.format = AUDIO_F32SYS;
  want.channels = kLiveChannels;
  want.samples = kBufferFrames;
  want.callback = &SoundOutput::Fill;
  want.userdata = this;
  SDL_AudioSpec got{};
  // No changes allowed: SDL converts to whatever the hardware takes, so the
  // song's frames and the clock stay at the live rate.
  {
    const QuietSoundLibrary quiet;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  }
  if (device_ == 0) {
    throw UserError(std::string(OnSoundServer() ? "no sound device can be opened ("
                                                : "no sound server, and no sound device can be opened (") +
                    SDL_GetError() + "); --no-sound watches without sound");
  }
  settings_.rate = kLiveRate;
  settings_.bufferFrames = got.samples;
  settings_.latencyFrames = LatencyEstimate(got.samples);
  lastCallback_ = Clock::time_point{};
}

void SoundOutput::Start() {
  Open();
  SDL_PauseAudioDevice(device_, 0);
}

void SoundOutput::Close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SoundOutput::Fill(void* self, Uint8* stream, int bytes) {
  auto& out = *static_cast<SoundOutput*>(self);
  auto* samples = reinterpret_cast<float*>(stream);
  const std::int64_t frames = bytes / static_cast<int>(sizeof(float) * kLiveChannels);
  std::int64_t copied = 0;
  if (out.song_ != nullptr && out.song_->Status() == SongStream::State::Ready) {
    const std::int64_t length = out.song_->Frames();
    if (out.handed_ < length) {
      copied = out.song_->Heard(out.handed_, std::min(frames, length - out.handed_), samples);
      out.handed_ += copied;
    } else {
      // Past the end the count goes on, silence included, so the clock reaches the end.
      out.handed_ += frames;
    }
    out.song_->Follow(out.handed_);
  }
  // Not yet decoded (a seek ahead of the decoder), or loading: silence, and
  // the song's count waits for its sound.
  std::fill(samples + copied * kLiveChannels, samples + frames * kLiveChannels, 0.0f);
  out.total_ += frames;
  if (out.keep_) out.played_.insert(out.played_.end(), samples, samples + frames * kLiveChannels);
  out.lastCallback_ = Clock::now();
}

void SoundOutput::Play(SongStream& song, bool paused) {
  // The device closes between songs so that the server names the stream after
  // each; what it had not played of the last one was never heard.
  TakeBackUnheard();
  Close();
  song_ = &song;
  handed_ = 0;
  resumedAt_ = resumedTotal_ = kNoFloor;
  streamName_ = song.Name();
  settings_.songFrames = 0;
  paused_ = paused;
  if (!paused_) Start();
}

void SoundOutput::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (!paused) {
    // Until the device has played into what it is handed again, the ear stays
    // where it stopped.
    resumedAt_ = handed_;
    resumedTotal_ = total_;
    Start();
    return;
  }
  TakeBackUnheard();
  Close();
}

void SoundOutput::TakeBackUnheard() {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  // What was handed over but not heard yet goes back, to be played on resuming.
  DeviceCount count;
  count.handed = handed_;
  count.running = lastCallback_ != Clock::time_point{};
  if (count.running)
    count.sinceCallback = std::chrono::duration<double>(Clock::now() - lastCallback_).count();
  ClockSettings settings = settings_;
  settings.offsetMs = 0.0;
  const std::int64_t heard = ReadClock(count, settings).heard;
  const std::int64_t back = std::clamp<std::int64_t>(handed_ - heard, 0, std::min(handed_, total_));
  handed_ -= back;
  total_ -= back;
  SDL_UnlockAudioDevice(device_);
}

void SoundOutput::Seek(std::int64_t frame) {
  if (device_ != 0) SDL_LockAudioDevice(device_);
  // What the device still holds plays out (a buffer or two); the next
  // callback hands over from the new place.
  const std::int64_t length = song_ != nullptr ? song_->Frames() : 0;
  handed_ = std::clamp<std::int64_t>(frame, 0, length);
  lastCallback_ = Clock::time_point{};
  resumedAt_ = resumedTotal_ = kNoFloor;
  if (song_ != nullptr) song_->Follow(handed_);
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

DeviceCount SoundOutput::Count() const {
  if (device_ != 0) SDL_LockAudioDevice(device_);
  DeviceCount count;
  count.handed = handed_;
  count.total = total_;
  count.least = resumedAt_;
  count.leastTotal = resumedTotal_;
  count.running = device_ != 0 && lastCallback_ != Clock::time_point{};
  if (count.running)
    count.sinceCallback = std::chrono::duration<double>(Clock::now() - lastCallback_).count();
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
  return count;
}

void SoundOutput::TakePlayed(std::vector<float>& stereo, std::int64_t& playedEnd) {
  if (device_ != 0) SDL_LockAudioDevice(device_);
  stereo.insert(stereo.end(), played_.begin(), played_.end());
  played_.clear();
  playedEnd = total_;
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

}  // namespace tressil::host
