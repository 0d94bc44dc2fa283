#pragma once
// Where a host's frames get their spectra from: a spectra file, or the analysis
// of a sound.

#include <cstdint>

#include "core/audio_record.h"

namespace tressil::host {

class SpectraInput {
 public:
  virtual ~SpectraInput() = default;
  // Fills the two spectra of `record`; frames come in order, 0, 1, 2, ...
  virtual void Next(std::int64_t frame, AudioRecord& record) = 0;
};

}  // namespace tressil::host
