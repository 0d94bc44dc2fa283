#include "hosts/play/recorder.h"

#include <algorithm>

#include "hosts/common/errors.h"
#include "hosts/play/sound_format.h"
#include "hosts/render_command/output_target.h"
#include "hosts/render_command/pipeline.h"
#include "hosts/render_command/render_job.h"
#include "version.h"

namespace tressil::host {

Recorder::Recorder(const RenderOptions& encoding, int width, int height, int fps, std::uint32_t seed,
                   bool sound, const std::vector<std::string>& inputs, bool overwrite)
    : path_(encoding.output), width_(width), height_(height), sound_(sound), fps_(fps) {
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

void Recorder::AddFrame(const FrameBuffer& frame) { WriteFrame(frame); }

void Recorder::WriteFrame(const FrameBuffer& frame) {
  ++framesOut_;
  const std::uint32_t* pixels = frame.Pixels();
  int pitch = frame.Pitch();
  if (frame.Width() != width_ || frame.Height() != height_) {
    // Nearest pixel: the recording stays at one size, whatever the window did.
    scaled_.resize(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
      const std::uint32_t* row =
          frame.Pixels() +
          static_cast<std::size_t>(static_cast<std::int64_t>(y) * frame.Height() / height_) * frame.Pitch();
      std::uint32_t* out = scaled_.data() + static_cast<std::size_t>(y) * width_;
      for (int x = 0; x < width_; ++x) out[x] = row[static_cast<std::int64_t>(x) * frame.Width() / width_];
    }
    pixels = scaled_.data();
    pitch = width_;
  }
  if (sound_) {
    last_.resize(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
      std::copy_n(pixels + static_cast<std::size_t>(y) * pitch, width_,
                  last_.data() + static_cast<std::size_t>(y) * width_);
    }
  }
  pipeline_->WriteFrame(pixels, pitch);
}

void Recorder::AddPlayed(const std::vector<float>& stereo, std::int64_t playedEnd) {
  if (!sound_) return;
  pending_.insert(pending_.end(), stereo.begin(), stereo.end());
  const std::int64_t held = pendingStart_ + static_cast<std::int64_t>(pending_.size()) / kLiveChannels;
  // Taken back unheard: what was never heard is not in the file either.
  if (playedEnd < held) {
    const std::int64_t keep = std::max<std::int64_t>(playedEnd - pendingStart_, 0);
    pending_.resize(static_cast<std::size_t>(keep) * kLiveChannels);
  }
}

void Recorder::AddFrame(const FrameBuffer* frame, std::int64_t ear) {
  if (!sound_) {
    if (frame != nullptr) WriteFrame(*frame);
    return;
  }
  if (!started_) {
    if (frame == nullptr) return;
    started_ = true;
    origin_ = ear;
    // Nothing played before the first frame belongs to the file.
    if (ear > pendingStart_) {
      const std::int64_t drop = std::min<std::int64_t>(
          ear - pendingStart_, static_cast<std::int64_t>(pending_.size()) / kLiveChannels);
      pending_.erase(pending_.begin(), pending_.begin() + drop * kLiveChannels);
      pendingStart_ += drop;
    }
  }
  // The frame of the file that begins nearest the ear's time.
  const std::int64_t at = ear - origin_;
  const std::int64_t index = at < 0 ? -1 : (at * fps_ * 2 + kLiveRate) / (2 * kLiveRate);
  if (!last_.empty()) {
    while (framesOut_ < index) {
      ++framesOut_;
      pipeline_->WriteFrame(last_.data(), width_);
    }
  }
  if (frame != nullptr && framesOut_ <= index) WriteFrame(*frame);
  WriteSoundTo(at);
}

void Recorder::WriteSoundTo(std::int64_t end) {
  // Sound frame k of the file is played frame origin_ + k: silence before the
  // first frame played and beyond the last.
  constexpr std::int64_t kChunk = 4096;
  while (soundOut_ < end) {
    const std::int64_t played = origin_ + soundOut_;
    if (played < pendingStart_ || pending_.empty()) {
      const std::int64_t gap = played < pendingStart_ ? pendingStart_ - played : end - soundOut_;
      const std::int64_t n = std::min({gap, end - soundOut_, kChunk});
      silence_.assign(static_cast<std::size_t>(n) * kLiveChannels, 0.0f);
      pipeline_->WriteAudio(silence_.data(), n);
      soundOut_ += n;
      if (played >= pendingStart_) pendingStart_ += n;
      continue;
    }
    const std::int64_t n =
        std::min(end - soundOut_, static_cast<std::int64_t>(pending_.size()) / kLiveChannels);
    pipeline_->WriteAudio(pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + n * kLiveChannels);
    pendingStart_ += n;
    soundOut_ += n;
  }
}

void Recorder::Finish() {
  // The sound of the last frame's whole period.
  if (sound_ && started_) WriteSoundTo(framesOut_ * kLiveRate / fps_);
  pipeline_->Finish();
  target_->Commit();
}

}  // namespace tressil::host
