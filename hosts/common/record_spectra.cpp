/*
 * Runs both channels through one analyzer in turn, each result going to its own offset in the
 * record.
 */
#include "hosts/common/record_spectra.h"

namespace tressil::host {

void RecordSpectra::Analyze(const float* left, const float* right, AudioRecord& record) {
  analyzer_.Analyze(left, record.data() + tressil::kFirstSpectrumOffset);
  analyzer_.Analyze(right, record.data() + tressil::kSecondSpectrumOffset);
}

}  // namespace tressil::host
