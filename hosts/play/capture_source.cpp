/*
 * Turns captured sound into frame records and hands the same capture's sound to a recording; the
 * capture object does the buffering, and latest_ is only scratch space for the window being
 * analysed.
 */
#include "hosts/play/capture_source.h"

#include "hosts/play/sound_format.h"

namespace tressil::host {

CaptureSource::CaptureSource(const std::string& device)
    : capture_(std::make_unique<SoundCapture>(device.empty() ? DefaultMonitor() : device)),
      latest_(static_cast<std::size_t>(kWindowSize) * kLiveChannels) {}

void CaptureSource::Fill(AudioRecord& record) {
  capture_->Latest(kWindowSize, latest_.data());
  analysis_.Analyse(latest_.data(), kWindowSize, 0, record);
}

// With playedEnd at 44100 and a 512-frame window, it returns 44100 - 256 = 43844.
std::int64_t CaptureSource::TakePlayed(std::vector<float>& stereo, std::int64_t& playedEnd) {
  capture_->TakeNew(stereo, playedEnd);
  // The picture shows the newest window: its middle is what it stands for.
  return playedEnd - kWindowSize / 2;
}

std::string CaptureSource::DeviceRemoved(const SDL_AudioDeviceEvent& event) {
  if (event.iscapture == 0 || event.which != capture_->Device()) return {};
  return "the capture device '" + capture_->Name() + "' went away";
}

}  // namespace tressil::host
