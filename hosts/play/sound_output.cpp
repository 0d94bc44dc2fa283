#include "hosts/play/sound_output.h"

#include <algorithm>
#include <cstring>

#include "hosts/common/errors.h"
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
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (device_ == 0) {
    throw UserError(std::string("no sound device can be opened (") + SDL_GetError() +
                    "); --no-sound watches without sound");
  }
  settings_.rate = kLiveRate;
  settings_.bufferFrames = got.samples;
  settings_.latencyFrames = LatencyEstimate(got.samples);
}

SoundOutput::~SoundOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void SoundOutput::Fill(void* self, Uint8* stream, int bytes) {
  auto& out = *static_cast<SoundOutput*>(self);
  auto* samples = reinterpret_cast<float*>(stream);
  const std::int64_t frames = bytes / static_cast<int>(sizeof(float) * kLiveChannels);
  std::int64_t copied = 0;
  if (out.song_ != nullptr) {
    copied = std::clamp<std::int64_t>(out.song_->Frames() - out.handed_, 0, frames);
    std::copy_n(out.song_->stereo.data() + out.handed_ * kLiveChannels, copied * kLiveChannels, samples);
  }
  std::fill(samples + copied * kLiveChannels, samples + frames * kLiveChannels, 0.0f);
  // Past the end the count goes on, silence included, so the clock reaches the end.
  out.handed_ += frames;
  out.lastCallback_ = Clock::now();
}

void SoundOutput::Play(const Song& song) {
  SDL_LockAudioDevice(device_);
  song_ = &song;
  handed_ = 0;
  lastCallback_ = Clock::time_point{};
  settings_.songFrames = song.Frames();
  SDL_UnlockAudioDevice(device_);
}

void SoundOutput::SetPaused(bool paused) {
  paused_ = paused;
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SoundOutput::Seek(std::int64_t frame) {
  SDL_LockAudioDevice(device_);
  // What the device still holds plays out (a buffer or two); the next
  // callback hands over from the new place.
  handed_ = std::clamp<std::int64_t>(frame, 0, song_ ? song_->Frames() : 0);
  lastCallback_ = Clock::time_point{};
  SDL_UnlockAudioDevice(device_);
}

DeviceCount SoundOutput::Count() const {
  SDL_LockAudioDevice(device_);
  DeviceCount count;
  count.handed = handed_;
  count.running = !paused_ && lastCallback_ != Clock::time_point{};
  if (count.running)
    count.sinceCallback = std::chrono::duration<double>(Clock::now() - lastCallback_).count();
  SDL_UnlockAudioDevice(device_);
  return count;
}

}  // namespace tressil::host
