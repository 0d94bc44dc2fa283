#include "hosts/play/recorder.h"

#include "hosts/common/errors.h"
#include "hosts/play/sound_format.h"
#include "hosts/render/output_target.h"
#include "hosts/render/pipeline.h"
#include "hosts/render/render_job.h"
#include "version.h"

namespace tressil::host {

Recorder::Recorder(const RenderOptions& encoding, int width, int height, int fps, std::uint32_t seed,
                   bool sound, const std::vector<std::string>& inputs, bool overwrite)
    : path_(encoding.output), width_(width), height_(height), sound_(sound) {
  OutputTarget::Rules rules;
  rules.overwrite = overwrite ? Overwrite::Replace : Overwrite::Refuse;
  FileId target;
  const bool exists = IdOf(path_, target);
  for (const std::string& input : inputs) {
    FileId id;
    if (!IdOf(input, id)) continue;
    // Said here in the viewer's terms; the target checks it again.
    if (exists && id.device == target.device && id.inode == target.inode)
      throw UserError("will not record over '" + path_ + "': it is being played; choose another --record");
    rules.inputs.push_back(id);
  }
  target_ = std::make_unique<OutputTarget>(path_, OutputTarget::Kind::File, rules);
  RenderOptions options = encoding;
  options.width = width;
  options.height = height;
  options.fps = fps;
  options.seed = seed;
  WriterPlace place;
  place.path = target_->Path();
  place.name = path_;
  place.direct = target_->Direct();
  place.audioChannels = sound ? kLiveChannels : 0;
  place.audioRate = sound ? kLiveRate : 0;
  // Not a comment `render --like` reads: a live session cannot be made again.
  place.metadata["comment"] =
      std::string("Tressil ") + TRESSIL_VERSION_STRING + "; recorded live; seed " + std::to_string(seed);
  writer_ = std::make_unique<RenderWriter>(MakeWriter(options, place));
  pipeline_ =
      std::make_unique<PipelinedWriter>(*writer_->frames, writer_->sound, place.audioChannels, width, height);
}

Recorder::~Recorder() {
  // The writer's thread stops before the writer and the target go.
  pipeline_.reset();
  writer_.reset();
}

void Recorder::AddFrame(const FrameBuffer& frame) {
  if (frame.Width() == width_ && frame.Height() == height_) {
    pipeline_->WriteFrame(frame.Pixels(), frame.Pitch());
    return;
  }
  // Nearest pixel: the recording stays at one size, whatever the window did.
  scaled_.resize(static_cast<std::size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* row =
        frame.Pixels() +
        static_cast<std::size_t>(static_cast<std::int64_t>(y) * frame.Height() / height_) * frame.Pitch();
    std::uint32_t* out = scaled_.data() + static_cast<std::size_t>(y) * width_;
    for (int x = 0; x < width_; ++x) out[x] = row[static_cast<std::int64_t>(x) * frame.Width() / width_];
  }
  pipeline_->WriteFrame(scaled_.data(), width_);
}

void Recorder::AddSound(const float* stereo, std::int64_t frames) {
  if (sound_ && frames > 0) pipeline_->WriteAudio(stereo, frames);
}

void Recorder::Finish() {
  pipeline_->Finish();
  target_->Commit();
}

}  // namespace tressil::host
