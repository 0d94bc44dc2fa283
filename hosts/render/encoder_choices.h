#pragma once
// The encoders a video is made with, and the settings each takes: the codec
// that fits the container, the quality (CRF) and speed preset in the range the
// encoder accepts, and the sound's codec and bit rate.

#include <optional>
#include <string>

#include "hosts/render/options.h"

namespace tressil::host {

struct EncoderChoice {
  const char* encoder;  // FFmpeg's name: libx264, libx265, libvpx-vp9, libsvtav1
  int defaultCrf;
  int leastCrf;
  int mostCrf;
  const char* defaultPreset;
  const char* presets;  // the names it takes, space-separated; empty: a number
  int leastPreset;      // when a number
  int mostPreset;
};

const EncoderChoice& ChoiceFor(VideoCodec codec);

// The sound's encoder for the container and video codec: aac or libopus.
const char* AudioEncoderFor(const RenderOptions& options);
// The sound's bit rate in kb/s: the option's, or the default for the channel count.
int AudioBitrateFor(const RenderOptions& options, int channels);

// Settles the codec, CRF, preset and bit rate of `options` from the command
// line's values (codecText empty: the container's default). Throws
// CLI::ValidationError for a value the chosen encoder does not take.
void ChooseEncoders(RenderOptions& options, const std::string& codecText, std::optional<int> crf,
                    std::optional<int> audioBitrate);

}  // namespace tressil::host
