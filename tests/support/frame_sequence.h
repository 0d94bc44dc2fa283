#pragma once
// Renders a run of frames from a spectra file (512 bytes a frame: the first
// spectrum, then the second) through a render entry, and hashes each frame.
// Shared by the Linux tests and the Windows host, which passes the DLL's entry.

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/module_api.h"

namespace tressil::testing {

// What the padding of each row beyond the visible width holds; no frame may change it.
inline constexpr std::uint32_t kPaddingPattern = 0xA5C3E1F7u;

struct FrameSequence {
  int width;
  int height;
  int pitch;
  bool clearBetween;  // clear to black before each frame, else keep the last frame
};

struct SequenceResult {
  std::vector<std::uint64_t> hashes;
  bool paddingIntact;
};

// Set-up as in a freshly loaded module: a second set-up keeps the bands, offsets
// and flash counters of the frames before it, so runs that must start alike
// clear the state first.
void FreshSetup(std::uint32_t seed);

// Reads a whole spectra file; empty, with a line on standard error, on failure.
std::vector<std::uint8_t> ReadSpectra(const std::string& path);

// The audio record of one frame of spectra, cycling through them.
AudioRecord FrameAudio(const std::vector<std::uint8_t>& spectra, int frame);

// Renders `frames` frames, cycling through the spectra, with set-up already done.
SequenceResult RenderSequence(RenderEntry render, const FrameSequence& sequence,
                              const std::vector<std::uint8_t>& spectra, int frames);

}  // namespace tressil::testing
