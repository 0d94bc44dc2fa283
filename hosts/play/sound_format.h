#pragma once
// The one format the viewer's sound devices are opened in: the analysis rate,
// so that a window of kWindowSize samples spans the same time as it does in
// `tressil render`; SDL converts to and from what the hardware takes.

#include "hosts/common/source_spectra.h"

namespace tressil::host {

inline constexpr int kLiveRate = kAnalysisRate;
inline constexpr int kLiveChannels = 2;

}  // namespace tressil::host
