#pragma once
// How each video encoder is set up for a frame size on the cores this process
// may run on: its own threading (x264's threads, x265's frame threads and
// pool, libvpx's row threads and tiles, SVT-AV1's processors), its look-ahead,
// and the bounds that keep a 4K render's memory under 1 GB. Beside the table of
// encoders in output_kinds.h; the video writer applies what this returns.

#include <string>
#include <utility>
#include <vector>

#include "hosts/render_command/output_kinds.h"

namespace tressil::host {

struct EncoderTuning {
  int threads = 0;                                           // the codec context's thread count; 0: leave it
  std::vector<std::pair<std::string, std::string>> options;  // FFmpeg's private options, in order
};

// The cores this process may use (its CPU affinity, so taskset is honoured), at least 1.
int UsableCores();

// `encoder` is FFmpeg's name of the encoder that was found (libsvtav1, or
// libaom-av1 where SVT-AV1 is missing).
EncoderTuning TuneEncoder(VideoCodec codec, const std::string& encoder, int width, int height,
                          const std::string& preset, int crf, bool verbose, int cores);

}  // namespace tressil::host
