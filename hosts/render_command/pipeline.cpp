#include "hosts/render_command/pipeline.h"

#include <algorithm>
#include <chrono>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"

namespace tressil::host {
namespace {

// Frames in flight: enough to smooth out the encoder's uneven pace, and no more
// than the budget of bytes, so that huge frames do not multiply memory.
constexpr std::size_t kMaxQueuedFrames = 6;

std::size_t QueueLimit(int width, int height) {
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * sizeof(std::uint32_t);
  // Each queued frame may also sit in the spare list: two copies a slot.
  return std::min(PipelinedWriter::kQueueBytes / (2 * frameBytes), kMaxQueuedFrames);
}

constexpr auto kSignalCheck = std::chrono::milliseconds(50);

}  // namespace

PipelinedWriter::PipelinedWriter(FrameWriter& writer, AudioSink* sink, int audioChannels, int width,
                                 int height)
    : writer_(writer),
      sink_(sink),
      width_(width),
      height_(height),
      audioChannels_(std::max(1, audioChannels)),
      queueLimit_(QueueLimit(width, height)) {
  if (Threaded()) thread_ = std::thread([this] { Run(); });
}

PipelinedWriter::~PipelinedWriter() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  // A writer blocked in a write to a stalled pipe is woken until it sees the end.
  while (!exited_) {
    WakeThread(thread_.native_handle());
    changed_.wait_for(lock, kSignalCheck);
  }
  lock.unlock();
  thread_.join();
}

void PipelinedWriter::RethrowIfFailed() {
  if (failure_) std::rethrow_exception(failure_);
}

template <class Done>
void PipelinedWriter::WaitFor(std::unique_lock<std::mutex>& lock, Done done) {
  while (!changed_.wait_for(lock, kSignalCheck, done)) ThrowIfInterrupted();
}

void PipelinedWriter::Push(Item item) {
  std::unique_lock lock(mutex_);
  const bool frame = item.kind == Item::Kind::Frame;
  WaitFor(lock, [&] { return failure_ || !frame || framesQueued_ < queueLimit_; });
  RethrowIfFailed();
  if (frame) ++framesQueued_;
  queue_.push_back(std::move(item));
  lock.unlock();
  changed_.notify_all();
}

void PipelinedWriter::WriteFrame(const std::uint32_t* pixels, int pitch) {
  if (!Threaded()) {
    writer_.WriteFrame(pixels, pitch);
    return;
  }
  Item item{Item::Kind::Frame, {}, {}};
  {
    std::lock_guard lock(mutex_);
    RethrowIfFailed();
    if (!spare_.empty()) {
      item.pixels = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  item.pixels.resize(static_cast<std::size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    std::copy_n(pixels + static_cast<std::size_t>(y) * pitch, width_,
                item.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width_);
  }
  Push(std::move(item));
}

void PipelinedWriter::WriteAudio(const float* interleaved, std::int64_t frames) {
  if (sink_ == nullptr) return;
  if (!Threaded()) {
    sink_->WriteAudio(interleaved, frames);
    return;
  }
  Item item{Item::Kind::Audio, {}, {}};
  item.samples.assign(interleaved, interleaved + frames * audioChannels_);
  Push(std::move(item));
}

void PipelinedWriter::Finish() {
  if (!Threaded()) {
    writer_.Finish();
    return;
  }
  Push(Item{Item::Kind::Finish, {}, {}});
  std::unique_lock lock(mutex_);
  WaitFor(lock, [&] { return failure_ || finished_; });
  RethrowIfFailed();
}

void PipelinedWriter::Run() {
  // Whatever this thread throws, the queue's own work included, is handed to
  // the caller's thread: escaping here would end the process without cleaning up.
  try {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      switch (item.kind) {
        case Item::Kind::Frame:
          writer_.WriteFrame(item.pixels.data(), width_);
          break;
        case Item::Kind::Audio:
          sink_->WriteAudio(item.samples.data(),
                            static_cast<std::int64_t>(item.samples.size()) / audioChannels_);
          break;
        case Item::Kind::Finish:
          writer_.Finish();
          break;
      }
      {
        std::lock_guard lock(mutex_);
        if (item.kind == Item::Kind::Frame) {
          --framesQueued_;
          spare_.push_back(std::move(item.pixels));
        }
        if (item.kind == Item::Kind::Finish) finished_ = true;
      }
      changed_.notify_all();
      if (item.kind == Item::Kind::Finish) break;
    }
  } catch (...) {
    std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  exited_ = true;
  changed_.notify_all();
}

}  // namespace tressil::host
