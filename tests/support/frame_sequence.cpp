/*
 * Feeds spectra to a render entry frame by frame and hashes what each call leaves in one buffer
 * kept for the whole run. RenderSequence neither resets nor sets up module state, so its hashes
 * depend on the set-up done beforehand and on earlier frames.
 */
#include "support/frame_sequence.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hosts/common/errors.h"
#include "hosts/common/spectra_file.h"
#include "plugin/module_state.h"
#include "support/frame_hash.h"

namespace tressil::testing {

void FreshSetup(std::uint32_t seed) {
  sceneState = SceneState{};
  SetupModule(seed);
}

std::vector<std::uint8_t> ReadSpectra(const std::string& path) {
  try {
    return host::ReadSpectraFile(path);
  } catch (const host::UserError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return {};
  }
}

AudioRecord FrameAudio(const std::vector<std::uint8_t>& spectra, int frame) {
  AudioRecord audio{};
  const std::size_t frameCount = spectra.size() / kSpectraRecordBytes;
  // Less than one whole record gives a zeroed audio record and avoids a modulo by zero. Otherwise
  // frame 7 of 3 records uses record 1.
  if (frameCount == 0) return audio;
  PlaceSpectra(spectra.data() + (frame % frameCount) * kSpectraRecordBytes, audio);
  return audio;
}

SequenceResult RenderSequence(RenderEntry render, const FrameSequence& sequence,
                              const std::vector<std::uint8_t>& spectra, int frames) {
  SequenceResult result{{}, true};
  const std::size_t pitch = static_cast<std::size_t>(sequence.pitch);
  std::vector<std::uint32_t> buffer(pitch * sequence.height, kPaddingPattern);
  const auto clear = [&] {
    for (int y = 0; y < sequence.height; ++y) {
      std::fill_n(buffer.begin() + y * pitch, sequence.width, 0u);
    }
  };
  // Needed even without clearBetween, or the first frame would start on the padding pattern.
  clear();
  for (int n = 0; n < frames; ++n) {
    if (sequence.clearBetween) clear();
    const AudioRecord audio = FrameAudio(spectra, n);
    render(buffer.data(), sequence.width, sequence.height, sequence.pitch, audio.data());
    result.hashes.push_back(HashFrame(buffer.data(), sequence.width, sequence.height, sequence.pitch));
  }
  // Clearing skips the padding, so one check here still finds a stray write from an earlier frame.
  for (int y = 0; y < sequence.height; ++y) {
    for (std::size_t x = sequence.width; x < pitch; ++x) {
      if (buffer[y * pitch + x] != kPaddingPattern) result.paddingIntact = false;
    }
  }
  return result;
}

}  // namespace tressil::testing
