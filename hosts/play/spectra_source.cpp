#include "hosts/play/spectra_source.h"

#include <ostream>

#include "hosts/common/message.h"
#include "hosts/common/path_names.h"

namespace tressil::host {

SpectraSource::SpectraSource(const std::string& path, std::int64_t frames, std::ostream& err)
    : name_(BaseName(path)),
      file_(std::make_unique<SpectraFile>(path)),
      frames_(frames > 0 ? frames : file_->Records()),
      err_(err) {}

void SpectraSource::Fill(AudioRecord& record) { file_->Next(shown_, record); }

bool SpectraSource::Shown() {
  ++shown_;
  return shown_ < frames_;
}

void SpectraSource::PeriodOver() {
  // Said even when quiet: scripts wait for the last, and time the pace between the two.
  if (shown_ == 1 || shown_ == frames_) Message(err_) << "frame " << shown_ << " shown";
}

std::string SpectraSource::Title() const {
  return name_ + " - frame " + std::to_string(shown_) + "/" + std::to_string(frames_);
}

}  // namespace tressil::host
