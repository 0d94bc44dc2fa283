/*
 * Writes a render's settings as one line of text and reads them back from the comment in a video
 * file, so that another render can be made like it. LikeComment and ParseLikeComment share one
 * format: a key or separator changed in one must change in the other, or older files can no longer
 * be read. ReadLikeSettings fetches the comment with libavformat and reports failures as errors of
 * --like.
 */
#include "hosts/render/like_video.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <CLI/CLI.hpp>
#include <cstdio>
#include <sstream>

#include "hosts/common/between_mode.h"
#include "version.h"

namespace tressil::host {
std::string LikeComment(const RenderOptions& o, std::int64_t frames) {
  char start[32];
  // Six significant digits are kept, so a start of 12.3456789 is written as 12.3457.
  std::snprintf(start, sizeof start, "%.6g", o.start);
  return std::string("Tressil ") + TRESSIL_VERSION_STRING + "; seed " + std::to_string(o.seed) + "; size " +
         std::to_string(o.width) + "x" + std::to_string(o.height) + "; fps " + std::to_string(o.fps.num) +
         "/" + std::to_string(o.fps.den) + "; between " + BetweenModeText(o.between) + "; start " + start +
         "; frames " + std::to_string(frames);
}

bool ParseLikeComment(const std::string& comment, LikeSettings& s) {
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  if (comment.rfind("Tressil ", 0) != 0) return false;
  std::istringstream parts(comment);
  int found = 0;
  for (std::string part; std::getline(parts, part, ';');) {
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    // " size 1280x720" loses its leading space, then splits into the key "size" and the value
    // "1280x720".
    const std::size_t space = part.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = part.substr(0, space), value = part.substr(space + 1);
    if (key == "seed") {
      unsigned long seed = 0;
      if (!CLI::detail::lexical_cast(value, seed)) return false;
      s.seed = static_cast<std::uint32_t>(seed);
    } else if (key == "size") {
      const auto size = ParseSize(value);
      if (!size) return false;
      s.width = size->first;
      s.height = size->second;
    } else if (key == "fps") {
      const auto fps = ParseFrameRate(value);
      if (!fps) return false;
      s.fps = *fps;
    } else if (key == "between") {
      const auto between = ParseBetweenMode(value);
      if (!between) return false;
      s.between = *between;
    } else if (key == "start") {
      // Written as a negated comparison so that NaN is refused too; `s.start < 0.0` would let it
      // through.
      if (!CLI::detail::lexical_cast(value, s.start) || !(s.start >= 0.0)) return false;
    } else if (key == "frames") {
      if (!CLI::detail::lexical_cast(value, s.frames) || s.frames < 1 || s.frames > kMaxFrames) return false;
    } else {
      // The opening part with the version lands here, as does any unknown key: skipped and not
      // counted.
      continue;
    }
    ++found;
  }
  // Fewer than the six settings LikeComment writes is a failure. `s` may be partly filled by then,
  // so callers must not use it after false.
  return found == 6;
}

LikeSettings ReadLikeSettings(const std::string& path) {
  AVFormatContext* format = nullptr;
  const int opened = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
  if (opened < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(opened, text, sizeof text);
    throw CLI::ValidationError("--like", "cannot read '" + path + "': " + text);
  }
  const AVDictionaryEntry* entry = av_dict_get(format->metadata, "comment", nullptr, 0);
  // Copied into a string because closing the input frees the entry.
  const std::string comment = entry ? entry->value : "";
  avformat_close_input(&format);
  LikeSettings settings;
  if (!ParseLikeComment(comment, settings)) {
    throw CLI::ValidationError("--like",
                               "'" + path + "' holds no settings of a Tressil render in its comment");
  }
  return settings;
}

}  // namespace tressil::host
