#pragma once
// Runs a writer on a thread of its own, so that encoding one frame overlaps
// with rendering the next: the module draws on the calling thread (its state is
// not shared), the colour conversion, encoding and writing happen here.
// Frames and sound are handed over in order through a short queue, bounded in
// bytes; a frame larger than that budget is written on the calling thread
// instead, with no copy. An error on the writer's thread comes back out of the
// next call on the caller's thread; an interruption ends a wait for it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/common/audio_feed.h"
#include "hosts/render_command/frame_writer.h"

namespace tressil::host {

class PipelinedWriter final : public FrameWriter, public AudioSink {
 public:
  // Bytes of frames the queue may hold.
  static constexpr std::size_t kQueueBytes = std::size_t{128} << 20;

  // sink may be null (no sound); audioChannels is the channel count of the
  // samples it is given. Both must outlive this object.
  PipelinedWriter(FrameWriter& writer, AudioSink* sink, int audioChannels, int width, int height);
  ~PipelinedWriter() override;  // stops the thread; unfinished output is abandoned

  void WriteFrame(const std::uint32_t* pixels, int pitch) override;
  void WriteAudio(const float* interleaved, std::int64_t frames) override;
  // Waits until everything is written and the writer has finished.
  void Finish() override;

  // Whether frames go through the thread (false: written on the caller's).
  bool Threaded() const { return queueLimit_ > 0; }

 private:
  struct Item {
    enum class Kind { Frame, Audio, Finish } kind;
    std::vector<std::uint32_t> pixels;  // width x height, no padding
    std::vector<float> samples;
  };

  void Push(Item item);
  void Run();
  void RethrowIfFailed();
  // Waits for `done`, ending the wait with Interrupted when a signal arrives.
  template <class Done>
  void WaitFor(std::unique_lock<std::mutex>& lock, Done done);

  FrameWriter& writer_;
  AudioSink* sink_;
  int width_;
  int height_;
  std::int64_t audioChannels_;
  std::size_t queueLimit_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  std::size_t framesQueued_ = 0;
  std::vector<std::vector<std::uint32_t>> spare_;  // frame buffers to reuse
  std::exception_ptr failure_;
  bool stopping_ = false;
  bool finished_ = false;
  bool exited_ = false;
  std::thread thread_;
};

}  // namespace tressil::host
