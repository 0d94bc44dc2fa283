#pragma once
// The encoders a video is made with, and the settings each takes: the codec
// that fits the container, the quality (CRF) and speed preset in the range the
// encoder accepts, and the sound's codec and bit rate.

#include <optional>
#include <string>

#include "hosts/render_command/options.h"

namespace tressil::host {

// The sound's encoder for the container: aac or libopus.
const AudioEncoder& AudioEncoderFor(Container container);
// The sound's bit rate in kb/s: the option's, or the default for the channel count.
int AudioBitrateFor(const RenderOptions& options, int channels);

// Settles the codec, CRF, preset and bit rate of `options` from the command
// line's texts (codecText empty: the container's default; an unset one: the
// encoder's default). Throws OptionError for a value the chosen
// encoder does not take.
void ChooseEncoders(RenderOptions& options, const std::string& codecText,
                    const std::optional<std::string>& crf, const std::optional<std::string>& audioBitrate);

}  // namespace tressil::host
