#include "hosts/render_command/encoder_tuning.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tressil::host {
namespace {

// Above 2560x1440 every frame an encoder holds is large: fewer of them.
bool Large(int width, int height) { return static_cast<long>(width) * height > 2560L * 1440; }

}  // namespace

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

EncoderTuning TuneEncoder(VideoCodec codec, const std::string& encoder, int width, int height,
                          const std::string& preset, int crf, bool verbose, int cores) {
  EncoderTuning t;
  const bool large = Large(width, height);
  const std::string quality = std::to_string(crf);
  const auto set = [&t](const char* key, std::string value) {
    t.options.emplace_back(key, std::move(value));
  };
  switch (codec) {
    case VideoCodec::H264:
      set("preset", preset);
      set("crf", quality);
      // Each frame thread and each frame of the look-ahead holds a frame of
      // the full size: at 4K, fewer of both keep the render under 1 GB.
      if (large) {
        set("rc-lookahead", "5");
        set("x264-params", "sync-lookahead=0");
        t.threads = std::min(cores, 4);
      } else {
        t.threads = std::clamp(cores * 3 / 2, 1, 16);
      }
      break;
    case VideoCodec::Hevc: {
      set("preset", preset);
      set("crf", quality);
      // x265 runs one frame at a time unless told: frame threads overlap the
      // rows of several frames, each taking rows from one pool of the cores.
      // At 4K each frame thread holds several frames: one there, with fewer
      // rows looked ahead at.
      const int frameThreads = large ? 1 : std::clamp(cores / 3, 1, 4);
      std::string params = std::string(verbose ? "log-level=info" : "log-level=none") +
                           ":pools=" + std::to_string(large ? std::min(cores, 8) : cores) +
                           ":frame-threads=" + std::to_string(frameThreads);
      if (large) params += ":rc-lookahead=3:lookahead-slices=0:bframes=2";
      set("x265-params", params);
      break;
    }
    case VideoCodec::Vp9: {
      set("deadline", preset);
      set("cpu-used", preset == "best" ? "2" : preset == "realtime" ? "8" : "5");
      set("crf", quality);
      set("b", "0");  // quality alone decides
      // Rows of a frame in parallel, in columns of tiles at least 256 wide.
      set("row-mt", "1");
      int tiles = 0;
      while (tiles < 6 && (width >> (tiles + 1)) >= 256) ++tiles;
      set("tile-columns", std::to_string(tiles));
      // The frames it looks ahead at are held whole.
      set("lag-in-frames", large ? "6" : "16");
      t.threads = std::clamp(cores, 1, large ? 8 : 16);
      break;
    }
    case VideoCodec::Av1:
      if (encoder == "libsvtav1") {
        set("preset", preset);
        // SVT-AV1 sizes its buffers by its processors and look-ahead, not by
        // what the frames need: four processors carry 1080p well past real
        // time in about 800 MB. Above that, no look-ahead; at 4K also a
        // low-delay structure, which holds far fewer pictures than the
        // random-access one, and two processors: under 1 GB.
        const long pixels = static_cast<long>(width) * height;
        const int processors = std::min(cores, large ? 2 : pixels > 1920L * 1088 ? 3 : 4);
        set("svtav1-params", "lp=" + std::to_string(processors) +
                                 (large                   ? ":lookahead=0:pred-struct=1"
                                  : pixels > 1920L * 1088 ? ":lookahead=0"
                                                          : ""));
      } else {
        set("cpu-used", "8");
        set("row-mt", "1");
      }
      set("crf", quality);
      t.threads = std::clamp(cores, 1, 16);
      break;
  }
  return t;
}

}  // namespace tressil::host
