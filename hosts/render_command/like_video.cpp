/*
 * Writes the settings of a render as one line of text and reads them back from a finished video.
 * ReadLikeSettings takes the comment from the video's metadata and gives it to ParseLikeComment,
 * which fills a LikeSettings or returns the problem in words. Those words start with a verb,
 * because the caller puts the file's name before them and throws. LikeComment and the parser share
 * keys and separators, so a change to one needs the same change in the other.
 */
#include "hosts/render_command/like_video.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "hosts/common/between_mode.h"
#include "hosts/common/errors.h"
#include "hosts/common/ffmpeg_errors.h"
#include "hosts/common/option_values.h"
#include "hosts/common/seconds_text.h"
#include "version.h"

namespace tressil::host {

// The frame count comes in by itself because it is optional in the options, where a render of a
// whole song may have none.
std::string LikeComment(const RenderOptions& o, std::int64_t frames) {
  return std::string("Tressil ") + TRESSIL_VERSION_STRING + "; seed " + std::to_string(o.seed) + "; size " +
         std::to_string(o.width) + "x" + std::to_string(o.height) + "; fps " + std::to_string(o.fps.num) +
         "/" + std::to_string(o.fps.den) + "; between " + BetweenModeText(o.between) + "; start " +
         SecondsText(o.start) + "; frames " + std::to_string(frames);
}

// Fills s as it reads, so s counts only when the returned text is empty.
std::string ParseLikeComment(const std::string& comment, LikeSettings& s) {
  if (comment.rfind("Tressil ", 0) != 0) return "holds no settings of a Tressil render in its comment";
  std::istringstream parts(comment);
  std::set<std::string> found;
  const auto wrong = [](const std::string& key, const std::string& value, const std::string& expected) {
    return "has '" + key + " " + value + "' in its comment: " + expected;
  };
  // The piece " fps 30000/1001" loses its leading space and splits into key fps and value
  // 30000/1001. The first piece, with the version, splits too and is passed over as an unknown
  // key, so any version is accepted.
  for (std::string part; std::getline(parts, part, ';');) {
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    const std::size_t space = part.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = part.substr(0, space), value = part.substr(space + 1);
    if (key == "seed") {
      const auto seed = ParseSeed(value);
      if (!seed) return wrong(key, value, SeedExpected());
      s.seed = *seed;
    } else if (key == "size") {
      const auto size = ParseSize(value);
      if (!size) return wrong(key, value, SizeExpected());
      s.width = size->first;
      s.height = size->second;
    } else if (key == "fps") {
      const auto fps = ParseFrameRate(value);
      if (!fps) return wrong(key, value, FrameRateExpected());
      s.fps = *fps;
    } else if (key == "between") {
      const auto between = ParseBetweenMode(value);
      if (!between) return wrong(key, value, "expected clear, keep or fade");
      s.between = *between;
    } else if (key == "start") {
      const auto start = ParseSeconds(value);
      if (!start) return wrong(key, value, SecondsExpected());
      s.start = *start;
    } else if (key == "frames") {
      const auto frames = ParseWhole(value, 1, kMaxFrames);
      if (!frames) return wrong(key, value, WholeExpected(1, kMaxFrames));
      s.frames = *frames;
    } else {
      // Unknown keys skip the test for duplicates as well, so a comment with additional keys still
      // reads.
      continue;
    }
    if (!found.insert(key).second) return "has '" + key + "' twice in its comment";
  }
  // All six keys are required, so a default such as width 0 cannot pass for a setting that was
  // read.
  for (const char* key : {"seed", "size", "fps", "between", "start", "frames"}) {
    if (found.count(key) == 0) return "has no '" + std::string(key) + "' in its comment";
  }
  return {};
}

LikeSettings ReadLikeSettings(const std::string& path) {
  // Opened without waiting and checked for a regular file first: a FIFO or a
  // device would block or never end. The demuxer then reads that same file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw OptionError("--like", "cannot read '" + path + "': " + std::strerror(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    throw OptionError("--like", "'" + path + "' is not a video file");
  }
  // Opening this link reaches the file just checked even if its name now leads elsewhere. It also
  // keeps FFmpeg from taking a name with a colon, such as a:b.mp4, for a protocol.
  const std::string same = "/proc/self/fd/" + std::to_string(fd);
  AVFormatContext* format = nullptr;
  const int opened = avformat_open_input(&format, same.c_str(), nullptr, nullptr);
  // FFmpeg has opened the file for itself by now, so this descriptor can go before the result is
  // looked at, on success and failure alike. A failed open frees the context and leaves nothing
  // else to close.
  close(fd);
  if (opened < 0) {
    throw OptionError("--like", "cannot read '" + path + "': " + FfmpegErrorText(opened));
  }
  const AVDictionaryEntry* entry = av_dict_get(format->metadata, "comment", nullptr, 0);
  // Copied now, because the entry belongs to the context closed on the next line. A video without
  // a comment gives an empty text, which the parser refuses for its missing prefix.
  const std::string comment = entry ? entry->value : "";
  avformat_close_input(&format);
  LikeSettings settings;
  const std::string problem = ParseLikeComment(comment, settings);
  if (!problem.empty()) throw OptionError("--like", "'" + path + "' " + problem);
  return settings;
}

}  // namespace tressil::host
