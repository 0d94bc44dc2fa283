#pragma once
// A song ready to play: decoded whole through the host library's audio source,
// as stereo at the live rate, so that seeking either way is a change of index.

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/audio_source.h"

namespace tressil::host {

struct Song {
  std::string name;           // as the title and messages call it
  std::vector<float> stereo;  // interleaved left/right frames at kLiveRate
  std::int64_t Frames() const { return static_cast<std::int64_t>(stereo.size() / 2); }
};

// Reads the whole source. A mono source feeds both channels; with more than
// two, even-numbered channels are averaged into the left, odd ones into the
// right. Other rates are converted to kLiveRate. Throws UserError.
Song DecodeSong(AudioSource& source, std::string name);

// Opens and decodes an audio file (path empty: the built-in demo). A note on
// damaged audio goes to `damage`. Throws UserError naming the file.
Song LoadSong(const std::string& path, std::string& damage);

}  // namespace tressil::host
