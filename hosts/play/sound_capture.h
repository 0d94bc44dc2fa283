#pragma once
// What the system plays (or a microphone), captured through SDL at the live
// rate in stereo. The callback keeps the latest second of samples, so that the
// picture always analyses the newest window, and passes every sample on in
// order for a recording.

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tressil::host {

struct CaptureDevice {
  std::string name;
  bool monitor = false;  // the sound of an output, not a microphone
};

// Asks SDL to list the monitors of outputs beside microphones. Call before the
// audio subsystem starts; also prefers the pulse server's driver, since SDL's
// own driver for the other server lists no capture devices.
void PrepareCaptureDrivers();

// The devices that can be captured (the audio subsystem must be initialised).
std::vector<CaptureDevice> ListCaptureDevices();

// The monitor of the default output, else the first monitor. Throws UserError
// if there is none.
std::string DefaultMonitor();

// How --list-devices prints a device.
std::string ListedName(const CaptureDevice& device);

class SoundCapture {
 public:
  // Opens `device` and starts capturing: a name from ListCaptureDevices, as
  // such or as --list-devices prints it, or the sound server's own name of a
  // source (such as "NAME.monitor"). Throws UserError if it cannot be opened.
  explicit SoundCapture(const std::string& device);
  ~SoundCapture();
  SoundCapture(const SoundCapture&) = delete;
  SoundCapture& operator=(const SoundCapture&) = delete;

  const std::string& Name() const { return name_; }
  SDL_AudioDeviceID Device() const { return device_; }
  // Frames in one device buffer: how far behind the newest sample can be.
  int BufferFrames() const { return bufferFrames_; }

  // The newest `frames` interleaved stereo frames (silence before the first).
  void Latest(std::int64_t frames, float* stereo) const;
  // Frames captured since the start.
  std::int64_t Captured() const;
  // Moves what was captured since the last call into `stereo` (appended);
  // only kept from KeepForRecording on. `keptEnd`: the frames kept so far.
  void TakeNew(std::vector<float>& stereo, std::int64_t& keptEnd);
  void KeepForRecording();

 private:
  static void Take(void* self, Uint8* stream, int bytes);

  std::string name_;
  SDL_AudioDeviceID device_ = 0;
  int bufferFrames_ = 0;
  mutable std::mutex mutex_;
  std::vector<float> ring_;  // interleaved frames, ringFrames_ of them
  std::int64_t ringFrames_ = 0;
  std::int64_t captured_ = 0;
  bool keep_ = false;
  std::int64_t keptFrom_ = 0;  // Captured() when keeping began
  std::vector<float> fresh_;   // since the last TakeNew, when kept
};

}  // namespace tressil::host
