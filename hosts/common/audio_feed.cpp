#include "hosts/common/audio_feed.h"

#include <algorithm>

namespace tressil::host {
namespace {

constexpr std::int64_t kBlockFrames = 4096;

}  // namespace

AudioFeed::AudioFeed(AudioSource& source, std::int64_t trackLength, AudioSink* sink)
    : source_(source),
      sink_(sink),
      channels_(source.Channels()),
      trackLength_(trackLength),
      block_(static_cast<std::size_t>(kBlockFrames * source.Channels())) {}

void AudioFeed::Send(const float* interleaved, std::int64_t firstFrame, std::int64_t frames) {
  if (sink_ == nullptr) return;
  const std::int64_t end = std::min(firstFrame + frames, trackLength_);
  if (end <= sent_) return;
  sink_->WriteAudio(interleaved + (sent_ - firstFrame) * channels_, end - sent_);
  sent_ = end;
}

void AudioFeed::ReadBlock(bool keep) {
  std::int64_t got = 0;
  if (!sourceDone_) {
    got = source_.Read(block_.data(), kBlockFrames);
    if (got == 0) sourceDone_ = true;
  }
  if (got == 0) {  // past the end: silence
    got = kBlockFrames;
    std::fill(block_.begin(), block_.end(), 0.0f);
  }
  if (keep) buffer_.insert(buffer_.end(), block_.begin(), block_.begin() + got * channels_);
  Send(block_.data(), readEnd_, got);
  readEnd_ += got;
}

void AudioFeed::Window(std::int64_t start, int size, float* left, float* right) {
  // Drop what no later window can need.
  if (start > bufferStart_) {
    const std::int64_t drop = std::min<std::int64_t>(start, readEnd_) - bufferStart_;
    buffer_.erase(buffer_.begin(), buffer_.begin() + drop * channels_);
    bufferStart_ += drop;
  }
  while (readEnd_ < start + size) ReadBlock(true);
  const int second = channels_ > 1 ? 1 : 0;
  for (int i = 0; i < size; ++i) {
    const std::int64_t frame = start + i;
    if (frame < 0) {
      left[i] = right[i] = 0.0f;
      continue;
    }
    const float* at = buffer_.data() + (frame - bufferStart_) * channels_;
    left[i] = at[0];
    right[i] = at[second];
  }
}

void AudioFeed::Finish() {
  if (sink_ == nullptr) return;
  // What was read went to the sink at once; only the frames beyond are left.
  while (sent_ < trackLength_) ReadBlock(false);
}

}  // namespace tressil::host
