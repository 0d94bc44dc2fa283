#pragma once
// Frames from a spectra file, one record a frame: the deterministic mode,
// which shows what `tressil render --spectra` writes.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "hosts/common/spectra_file.h"
#include "hosts/play/live_source.h"

namespace tressil::host {

class SpectraSource final : public LiveSource {
 public:
  // frames: how many to show, 0 for every record. Throws UserError.
  SpectraSource(const std::string& path, std::int64_t frames, std::ostream& err);

  bool Advance() override { return true; }
  void Fill(AudioRecord& record) override;
  bool Shown() override;
  void PeriodOver() override;
  std::string Title() const override;

 private:
  std::string name_;
  std::unique_ptr<SpectraFile> file_;
  std::int64_t frames_;
  std::int64_t shown_ = 0;
  std::ostream& err_;
};

}  // namespace tressil::host
