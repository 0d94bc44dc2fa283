#pragma once
// `--record`: what the viewer shows, with the sound heard, written through the
// render host's mp4 writer on a thread of its own. The video keeps the first
// size; frames drawn at another size (a resize, fullscreen) are scaled to it.
// The file appears under its name only once finished: an interrupted session
// leaves nothing half-written behind.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/frame_buffer.h"
#include "hosts/render/options.h"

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

  void AddFrame(const FrameBuffer& frame);
  // Interleaved stereo frames at the live rate, in the order heard.
  void AddSound(const float* stereo, std::int64_t frames);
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
  std::vector<std::uint32_t> scaled_;
};

}  // namespace tressil::host
