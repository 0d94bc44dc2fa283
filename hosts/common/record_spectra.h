#pragma once
// Two windows of samples at the one analysis rate to the spectra of the
// module's audio record: what every host (the render job, the live viewer, the
// browser page) does for each frame.

#include "core/audio_record.h"
#include "hosts/common/channel_spectrum.h"

namespace tressil::host {

// The one rate every host analyses at: bin k spans k × 44100 / 512 Hz.
inline constexpr int kAnalysisRate = 44100;

// A window of kWindowSize samples of each side at kAnalysisRate to the two
// spectra of an audio record; what a live viewer calls for each frame it shows.
class RecordSpectra {
 public:
  void Analyze(const float* left, const float* right, AudioRecord& record);

 private:
  ChannelSpectrum analyzer_;
};

}  // namespace tressil::host
