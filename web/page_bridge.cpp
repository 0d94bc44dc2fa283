// What the page calls: set-up with a seed, the spectra of a spectra file's
// record or of the samples being heard (the host's analysis), and one frame,
// prepared between frames as `tressil render` does and handed back as RGBA for
// the canvas.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_record.h"
#include "hosts/common/between_mode.h"
#include "hosts/common/frame_buffer.h"
#include "hosts/common/record_spectra.h"
#include "plugin/module_api.h"

namespace {

tressil::AudioRecord record{};
std::uint8_t spectra[tressil::kSpectraRecordBytes];
float samples[2 * tressil::host::kWindowSize];  // the left window, then the right
tressil::host::RecordSpectra analyzer;

// The frame as the host keeps it (rows padded as tressil render pads them) and
// its copy for the canvas.
std::optional<tressil::host::FrameBuffer> frame;
std::vector<std::uint8_t> rgba;

// The names of what happens between frames, space-separated, in the order of
// the hosts' one table.
std::string BetweenNames() {
  std::string names;
  for (const tressil::host::BetweenModeName& b : tressil::host::kBetweenModes) {
    names += (names.empty() ? "" : " ") + std::string(b.name);
  }
  return names;
}

}  // namespace

extern "C" {

// The names of what happens between frames, space-separated, in the order
// tressil_draw numbers them: the page's list of them is this one.
EMSCRIPTEN_KEEPALIVE const char* tressil_between_names() {
  static const std::string names = BetweenNames();
  return names.c_str();
}

EMSCRIPTEN_KEEPALIVE void tressil_setup(std::uint32_t seed) { tressil::SetupModule(seed); }

// Where the page writes one record of a spectra file (512 bytes).
EMSCRIPTEN_KEEPALIVE std::uint8_t* tressil_spectra() { return spectra; }

// Where the page writes the 512 samples of each channel around the time heard.
EMSCRIPTEN_KEEPALIVE float* tressil_samples() { return samples; }

// The audio record the next frame reads; its spectra at bytes 1028 and 1284.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tressil_record() { return record.data(); }

EMSCRIPTEN_KEEPALIVE void tressil_place_spectra() { tressil::PlaceSpectra(spectra, record); }

EMSCRIPTEN_KEEPALIVE void tressil_analyze() {
  analyzer.Analyze(samples, samples + tressil::host::kWindowSize, record);
}

// Draws one frame at width x height after doing to the last one what
// tressil_between_names names at `between`; a new size starts from black.
// Returns the RGBA pixels, alpha 255, or null for a size or mode the page never
// asks for.
EMSCRIPTEN_KEEPALIVE std::uint8_t* tressil_draw(int width, int height, int between) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return nullptr;
  if (!frame || width != frame->Width() || height != frame->Height()) {
    frame.emplace(width, height);
    rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
  }
  const std::optional<tressil::host::Between> mode = tressil::host::BetweenModeAt(between);
  if (!mode) return nullptr;
  frame->Prepare(*mode);
  tressil::RenderFrame(frame->Pixels(), width, height, frame->Pitch(), record.data());
  std::uint8_t* out = rgba.data();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = frame->Pixels() + static_cast<std::size_t>(y) * frame->Pitch();
    for (int x = 0; x < width; ++x, out += 4) {
      const std::uint32_t p = row[x];  // B, G, R, A in memory
      out[0] = static_cast<std::uint8_t>(p >> 16);
      out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = static_cast<std::uint8_t>(p);
    }
  }
  return rgba.data();
}

}  // extern "C"
