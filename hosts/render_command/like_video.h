#pragma once
// The comment a video keeps of how it was made, and --like, which reads it
// back: "Tressil VERSION; seed S; size WxH; fps N/M; between B; start SECONDS;
// frames N", everything needed to make the same video again from the same song.
// Numbers are written in their shortest exact text, and read back through the
// same checks as the options that set them.

#include <cstdint>
#include <string>

#include "hosts/render_command/options.h"

namespace tressil::host {

struct LikeSettings {
  std::uint32_t seed = 0;
  int width = 0;
  int height = 0;
  FrameRate fps;
  Between between = Between::Clear;
  double start = 0.0;
  std::int64_t frames = 0;
};

std::string LikeComment(const RenderOptions& options, std::int64_t frames);

// The settings of the video at `path`. Throws OptionError naming --like if it
// is not a regular file, cannot be read, or has no such comment.
LikeSettings ReadLikeSettings(const std::string& path);

// The settings in a comment; what is wrong with it when it is not one of ours
// or a value in it is not one the options take (empty when it is fine).
std::string ParseLikeComment(const std::string& comment, LikeSettings& settings);

}  // namespace tressil::host
