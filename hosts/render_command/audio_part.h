#pragma once
// The part of a source between two of its sample frames, for --start and --end:
// the frames before are decoded and dropped, those after never read.

#include <cstdint>
#include <memory>

#include "hosts/common/audio_source.h"

namespace tressil::host {

class AudioPart final : public AudioSource {
 public:
  // first < end; end past the source's length is its length.
  AudioPart(std::unique_ptr<AudioSource> source, std::int64_t first, std::int64_t end);

  int Channels() const override { return source_->Channels(); }
  int SampleRate() const override { return source_->SampleRate(); }
  std::int64_t Length() const override { return length_; }
  std::int64_t Read(float* interleaved, std::int64_t frames) override;

 private:
  std::unique_ptr<AudioSource> source_;
  std::int64_t skip_;
  std::int64_t length_;
  std::int64_t position_ = 0;
};

}  // namespace tressil::host
