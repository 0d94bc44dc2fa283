/*
 * Serves a window of another source: frames before it are read into the caller's own buffer and
 * overwritten, then what is handed out is counted against the window's length.
 */
#include "hosts/render_command/audio_part.h"

#include <algorithm>

namespace tressil::host {

AudioPart::AudioPart(std::unique_ptr<AudioSource> source, std::int64_t first, std::int64_t end)
    : source_(std::move(source)), skip_(first), length_(std::min(end, source_->Length()) - first) {}

std::int64_t AudioPart::Read(float* interleaved, std::int64_t frames) {
  while (skip_ > 0) {
    // The caller's buffer holds `frames` frames: skip through it.
    const std::int64_t got = source_->Read(interleaved, std::min(skip_, frames));
    if (got <= 0) return 0;
    skip_ -= got;
  }
  // With a length of 100 and 90 frames already given, a request for 64 reads 10.
  frames = std::min(frames, length_ - position_);
  if (frames <= 0) return 0;
  const std::int64_t got = source_->Read(interleaved, frames);
  position_ += got;
  return got;
}

}  // namespace tressil::host
