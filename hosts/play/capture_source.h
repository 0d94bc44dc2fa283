#pragma once
// What the system plays (or a microphone): each frame analyses the newest
// window captured.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "hosts/play/live_source.h"
#include "hosts/play/sound_capture.h"
#include "hosts/play/stereo_window_spectra.h"

namespace tressil::host {

class CaptureSource final : public LiveSource {
 public:
  // device: a name --list-devices prints, or the sound server's own name of a
  // source; empty for the monitor of the default output. Throws UserError.
  explicit CaptureSource(const std::string& device);

  bool Advance() override { return true; }
  void Fill(AudioRecord& record) override;
  std::string Title() const override { return capture_->Name(); }
  bool Running() const override { return true; }
  bool HasSound() const override { return true; }
  void KeepPlayed() override { capture_->KeepForRecording(); }
  std::int64_t TakePlayed(std::vector<float>& stereo, std::int64_t& playedEnd) override;
  std::string DeviceRemoved(const SDL_AudioDeviceEvent& event) override;
  const std::string& Name() const { return capture_->Name(); }

 private:
  std::unique_ptr<SoundCapture> capture_;
  StereoWindowSpectra analysis_;
  std::vector<float> latest_;
};

}  // namespace tressil::host
