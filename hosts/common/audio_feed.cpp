/*
 * Pulls blocks from the source on demand, passing each to the sink, cut at the track length,
 * before appending it to the analysis copy. Window reads until that copy covers the request;
 * Finish reads on for the sink alone. Finish therefore belongs after the last Window, since its
 * blocks never reach the analysis copy.
 */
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
      track_(source.SampleRate(), source.Channels()),
      block_(static_cast<std::size_t>(kBlockFrames * source.Channels())) {}

void AudioFeed::Send(const float* interleaved, std::int64_t firstFrame, std::int64_t frames) {
  if (sink_ == nullptr) return;
  // With trackLength_ 10000, the third full block spans 8192 to 12288, so end is 10000 and 1808
  // frames go out; later blocks send nothing.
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
  if (analyse) track_.Append(block_.data(), got);
}

void AudioFeed::Window(std::int64_t start, int size, float* left, float* right) {
  // Drop what no later window can need.
  track_.ForgetBefore(start);
  while (track_.End() < start + size) ReadBlock(true);
  track_.Window(start, size, left, right);
}

void AudioFeed::Finish() {
  if (sink_ == nullptr) return;
  // What was read went to the sink at once; only the frames beyond are left.
  while (sent_ < trackLength_) ReadBlock(false);
}

}  // namespace tressil::host
