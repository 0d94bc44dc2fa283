/*
 * Picks a capture device by name, opens it through SDL and shares its samples between SDL's audio
 * thread and the callers that read them. The driver hints come first, then the device list, then a
 * SoundCapture, whose constructor ends by starting the callback. Take writes each buffer into a
 * one-second ring and, once keeping is on, also into a growing queue. Latest reads the ring
 * without using it up, while TakeNew empties the queue. One mutex guards both, along with
 * captured_, the running frame count that ring positions are derived from.
 */
#include "hosts/play/sound_capture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hosts/common/errors.h"
#include "hosts/play/pulse_source_name.h"
#include "hosts/play/quiet_sound_library.h"
#include "hosts/play/sound_format.h"

namespace tressil::host {
namespace {

// About 12 ms at the live rate: the picture follows the sound within a frame.
constexpr int kCaptureBufferFrames = 512;

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

}  // namespace

void PrepareCaptureDrivers() {
  SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
  // A driver named in the environment is left to win; otherwise SDL tries these two in order.
  if (std::getenv("SDL_AUDIODRIVER") == nullptr) SDL_SetHint(SDL_HINT_AUDIODRIVER, "pulseaudio,alsa");
}

std::vector<CaptureDevice> ListCaptureDevices() {
  const QuietSoundLibrary quiet;
  std::vector<CaptureDevice> devices;
  // SDL answers -1 when it cannot tell, and then the loop does not run and the list is empty.
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 1);
    if (name == nullptr) continue;
    devices.push_back({name, StartsWith(name, "Monitor of ")});
  }
  return devices;
}

std::string DefaultMonitor() {
  const std::vector<CaptureDevice> devices = ListCaptureDevices();
  char* output = nullptr;
  SDL_AudioSpec spec{};
  // An output called Speakers is looked for as "Monitor of Speakers". If SDL cannot name the
  // default, or no device matches, the first monitor listed is taken instead.
  if (SDL_GetDefaultAudioInfo(&output, &spec, 0) == 0 && output != nullptr) {
    const std::string wanted = std::string("Monitor of ") + output;
    SDL_free(output);
    for (const auto& device : devices) {
      if (device.name == wanted) return device.name;
    }
  }
  for (const auto& device : devices) {
    if (device.monitor) return device.name;
  }
  if (!OnSoundServer()) {
    throw UserError(
        "no sound server to capture what the system plays from (an output's monitor needs one; "
        "--capture DEVICE takes a device --list-devices prints)");
  }
  throw UserError(
      "no output's sound can be captured (no \"Monitor of\" device; tressil play --list-devices "
      "shows what can be)");
}

std::string ListedName(const CaptureDevice& device) {
  return device.monitor ? device.name : device.name + " (input)";
}

SoundCapture::SoundCapture(const std::string& device) : name_(device) {
  // A name as listed, or as printed by --list-devices.
  const char* chosen = nullptr;
  const std::vector<CaptureDevice> devices = ListCaptureDevices();
  for (const CaptureDevice& known : devices) {
    if (device == known.name || device == ListedName(known)) {
      name_ = known.name;
      // Points into name_, which therefore must not change again before the device is opened.
      chosen = name_.c_str();
      break;
    }
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  if (chosen == nullptr && driver != nullptr && std::strcmp(driver, "pulseaudio") == 0) {
    // The server's own name of a source: SDL knows it by its description.
    if (const auto description = PulseSourceDescription(device)) {
      for (const CaptureDevice& known : devices) {
        if (known.name != *description) continue;
        name_ = known.name;
        chosen = name_.c_str();
      }
    }
  }
  if (chosen == nullptr) {
    throw UserError("there is no capture device '" + device +
                    "' (tressil play --list-devices shows what can be captured)");
  }
  SDL_AudioSpec want{};
  want.freq = kLiveRate;
  want.format = AUDIO_F32SYS;
  want.channels = kLiveChannels;
  want.samples = kCaptureBufferFrames;
  want.callback = &SoundCapture::Take;
  want.userdata = this;
  SDL_AudioSpec got{};
  // Sized before the device opens, since Take divides by ringFrames_ and writes into ring_ once
  // the callback runs.
  ringFrames_ = kLiveRate;
  ring_.assign(static_cast<std::size_t>(ringFrames_) * kLiveChannels, 0.0f);
  {
    const QuietSoundLibrary quiet;
    device_ = SDL_OpenAudioDevice(chosen, 1, &want, &got, 0);
  }
  if (device_ == 0) throw UserError("cannot capture from '" + device + "': " + SDL_GetError());
  bufferFrames_ = got.samples;
  SDL_PauseAudioDevice(device_, 0);
}

SoundCapture::~SoundCapture() {
  // Closing waits for a running callback, so Take cannot touch members that are being destroyed.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void SoundCapture::Take(void* self, Uint8* stream, int bytes) {
  auto& capture = *static_cast<SoundCapture*>(self);
  const auto* samples = reinterpret_cast<const float*>(stream);
  const std::int64_t frames = bytes / static_cast<int>(sizeof(float) * kLiveChannels);
  std::lock_guard lock(capture.mutex_);
  for (std::int64_t i = 0; i < frames; ++i) {
    // With ringFrames_ - 10 frames captured, a 512-frame buffer fills the last 10 places and wraps
    // its other 502 to the start.
    const std::int64_t at = (capture.captured_ + i) % capture.ringFrames_;
    capture.ring_[at * 2] = samples[i * 2];
    capture.ring_[at * 2 + 1] = samples[i * 2 + 1];
  }
  if (capture.keep_) capture.fresh_.insert(capture.fresh_.end(), samples, samples + frames * kLiveChannels);
  capture.captured_ += frames;
}

void SoundCapture::Latest(std::int64_t frames, float* stereo) const {
  std::lock_guard lock(mutex_);
  const std::int64_t first = captured_ - frames;
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::int64_t frame = first + i;
    // With 100 frames captured and 300 asked for, first is -200: 200 frames of silence, then
    // frames 0 to 99. Place 0 stands in for frames not held, so a negative remainder never indexes
    // the ring.
    const bool held = frame >= 0 && frame > captured_ - ringFrames_;
    const std::int64_t at = held ? frame % ringFrames_ : 0;
    stereo[i * 2] = held ? ring_[at * 2] : 0.0f;
    stereo[i * 2 + 1] = held ? ring_[at * 2 + 1] : 0.0f;
  }
}

std::int64_t SoundCapture::Captured() const {
  std::lock_guard lock(mutex_);
  return captured_;
}

void SoundCapture::KeepForRecording() {
  std::lock_guard lock(mutex_);
  keep_ = true;
  keptFrom_ = captured_;
}

void SoundCapture::TakeNew(std::vector<float>& stereo, std::int64_t& keptEnd) {
  std::lock_guard lock(mutex_);
  // Read under the same lock as the samples, so the count ends at the last frame appended.
  keptEnd = captured_ - keptFrom_;
  stereo.insert(stereo.end(), fresh_.begin(), fresh_.end());
  fresh_.clear();
}

}  // namespace tressil::host
