#pragma once
// `--record`: what the viewer shows, with the sound heard, written through the
// render host's writers on a thread of its own. The video keeps the first
// size; frames drawn at another size (a resize, fullscreen) are scaled to it.
// One clock keeps picture and sound together: the sound track is every sample
// played (or captured), in order, nothing repeated or left out, and each frame
// goes where the sample at the ear was when it was shown; a frame shown late
// is repeated, one that comes early replaces the next.
// The file appears under its name only once finished: an interrupted session
// leaves nothing half-written behind.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/frame_buffer.h"
#include "hosts/render_command/options.h"

namespace tressil::host {

class OutputTarget;
class PipelinedWriter;
struct RenderWriter;

class Recorder {
 public:
  // encoding: the container and encoders (output names the file). sound:
  // whether the video gets a sound track (stereo at the live rate). Throws
  // UserError if the file cannot be written, EncodeError if an encoder fails.
  // inputs: files the recording must never be written over. An existing file is
  // replaced only with `overwrite`.
  Recorder(const RenderOptions& encoding, int width, int height, int fps, std::uint32_t seed, bool sound,
           const std::vector<std::string>& inputs, bool overwrite);
  ~Recorder();  // unfinished: the file is removed
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Without sound: the next frame of the video.
  void AddFrame(const FrameBuffer& frame);
  // With sound: `stereo` holds interleaved frames at the live rate, played
  // after those given before; `playedEnd` counts every frame played since the
  // start, which may be less than those given (a pause took back what had not
  // been heard).
  void AddPlayed(const std::vector<float>& stereo, std::int64_t playedEnd);
  // With sound: `frame` (null: the last one again) was shown while the played
  // frame `ear` was being heard.
  void AddFrame(const FrameBuffer* frame, std::int64_t ear);
  // Completes the file and puts it under its name. Throws EncodeError or UserError.
  void Finish();

  const std::string& Path() const { return path_; }
  bool Sound() const { return sound_; }

 private:
  std::string path_;
  int width_;
  int height_;
  bool sound_;
  std::unique_ptr<OutputTarget> target_;
  std::unique_ptr<RenderWriter> writer_;
  std::unique_ptr<PipelinedWriter> pipeline_;
  void WriteFrame(const FrameBuffer& frame);
  void WriteSoundTo(std::int64_t end);

  int fps_;
  std::vector<std::uint32_t> scaled_;
  std::vector<std::uint32_t> last_;  // the last frame written, for repeats
  bool started_ = false;
  std::int64_t origin_ = 0;     // the played frame at the start of the file
  std::int64_t framesOut_ = 0;  // frames in the file
  std::int64_t soundOut_ = 0;   // sound frames in the file
  std::vector<float> pending_;  // played frames from pendingStart_ not yet in the file
  std::int64_t pendingStart_ = 0;
  std::vector<float> silence_;
};

}  // namespace tressil::host
