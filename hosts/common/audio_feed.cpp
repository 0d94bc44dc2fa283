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
      leftRate_(source.SampleRate()),
      rightRate_(source.SampleRate()),
      block_(static_cast<std::size_t>(kBlockFrames * source.Channels())),
      sideLeft_(kBlockFrames),
      sideRight_(kBlockFrames) {}

void AudioFeed::Send(const float* interleaved, std::int64_t firstFrame, std::int64_t frames) {
  if (sink_ == nullptr) return;
  const std::int64_t end = std::min(firstFrame + frames, trackLength_);
  if (end <= sent_) return;
  sink_->WriteAudio(interleaved + (sent_ - firstFrame) * channels_, end - sent_);
  sent_ = end;
}

void AudioFeed::ReadBlock(bool analyse) {
  std::int64_t got = 0;
  if (!sourceDone_) {
    got = source_.Read(block_.data(), kBlockFrames);
    if (got == 0) sourceDone_ = true;
  }
  if (got == 0) {  // past the end: silence
    got = kBlockFrames;
    std::fill(block_.begin(), block_.end(), 0.0f);
  }
  Send(block_.data(), readEnd_, got);
  readEnd_ += got;
  if (!analyse) return;
  const int second = channels_ > 1 ? 1 : 0;
  for (std::int64_t i = 0; i < got; ++i) {
    sideLeft_[i] = block_[i * channels_];
    sideRight_[i] = block_[i * channels_ + second];
  }
  leftRate_.Push(sideLeft_.data(), got, left_);
  rightRate_.Push(sideRight_.data(), got, right_);
}

void AudioFeed::Window(std::int64_t start, int size, float* left, float* right) {
  // Drop what no later window can need.
  const std::int64_t analysed = bufferStart_ + static_cast<std::int64_t>(left_.size());
  if (start > bufferStart_) {
    const std::int64_t drop = std::min(start, analysed) - bufferStart_;
    left_.erase(left_.begin(), left_.begin() + drop);
    right_.erase(right_.begin(), right_.begin() + drop);
    bufferStart_ += drop;
  }
  while (bufferStart_ + static_cast<std::int64_t>(left_.size()) < start + size) ReadBlock(true);
  for (int i = 0; i < size; ++i) {
    const std::int64_t at = start + i;
    if (at < 0) {
      left[i] = right[i] = 0.0f;
      continue;
    }
    left[i] = left_[static_cast<std::size_t>(at - bufferStart_)];
    right[i] = right_[static_cast<std::size_t>(at - bufferStart_)];
  }
}

void AudioFeed::Finish() {
  if (sink_ == nullptr) return;
  // What was read went to the sink at once; only the frames beyond are left.
  while (sent_ < trackLength_) ReadBlock(false);
}

}  // namespace tressil::host
