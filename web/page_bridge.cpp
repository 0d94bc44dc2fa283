// What the page calls: set-up with a seed, the spectra of a spectra file's
// record or of the samples being heard (the host's analysis), and one frame,
// prepared between frames as `tressil render` does and handed back as RGBA for
// the canvas.

#include <emscripten/emscripten.h>
#include <wasm_simd128.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_record.h"
#include "hosts/common/analysis_track.h"
#include "hosts/common/between_mode.h"
#include "hosts/common/frame_buffer.h"
#include "hosts/common/held_sound_spectra.h"
#include "hosts/common/record_spectra.h"
#include "plugin/module_api.h"

namespace {

tressil::AudioRecord record{};
std::uint8_t spectra[tressil::kSpectraRecordBytes];
float samples[2 * tressil::host::kWindowSize];  // the left window, then the right
tressil::host::RecordSpectra analyzer;

// The frame as the host keeps it (rows padded as tressil render pads them) and
// its copy for the canvas: R, G, B, A bytes in memory, rows unpadded, and four
// words more, which the last row's last vector runs into.
std::optional<tressil::host::FrameBuffer> frame;
std::vector<std::uint32_t> rgba;
constexpr int kCopyLanes = 4;  // pixels the copy moves at a time

// The analysis copy of a song the browser decoded at a rate other than the
// analysis rate, made as every host makes it (the channel rule, the project's
// resampler), from the chunks the page writes.
std::optional<tressil::host::AnalysisTrack> track;
int trackChannels = 0;
std::vector<float> trackInput;   // interleaved frames of channels 0 and 1
std::vector<float> trackWindow;  // the left window, then the right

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

// Starts an analysis copy of a sound at `rate` with `channels` (1, or 2 for
// channels 0 and 1 of any sound); returns where the page writes up to
// `chunkFrames` interleaved frames at a time, or null for values out of range.
EMSCRIPTEN_KEEPALIVE float* tressil_track_begin(int rate, int channels, int chunkFrames) {
  if (rate < 1000 || rate > 1000000 || channels < 1 || channels > 2 || chunkFrames < 1) return nullptr;
  track.emplace(rate, channels);
  trackChannels = channels;
  trackInput.assign(static_cast<std::size_t>(chunkFrames) * channels, 0.0f);
  return trackInput.data();
}

// Takes the first `frames` frames the page wrote.
EMSCRIPTEN_KEEPALIVE void tressil_track_append(int frames) { track->Append(trackInput.data(), frames); }

// After the last chunk: the resampler's tail drawn out, as every host does.
// Returns the analysis samples the sound lasts.
EMSCRIPTEN_KEEPALIVE double tressil_track_finish() {
  const std::vector<float> silence(
      static_cast<std::size_t>(tressil::host::kAnalysisTailFrames * trackChannels), 0.0f);
  track->Append(silence.data(), tressil::host::kAnalysisTailFrames);
  trackInput = {};
  return static_cast<double>(track->End());
}

// The `size` samples of each side from analysis sample `start` (silence outside
// the sound): the left, then the right.
EMSCRIPTEN_KEEPALIVE const float* tressil_track_window(double start, int size) {
  trackWindow.resize(2 * static_cast<std::size_t>(size));
  track->Window(static_cast<std::int64_t>(start), size, trackWindow.data(), trackWindow.data() + size);
  return trackWindow.data();
}

// Draws one frame at width x height after doing to the last one what
// tressil_between_names names at `between`; a new size starts from black.
// Returns false for a size or mode the page never asks for.
EMSCRIPTEN_KEEPALIVE bool tressil_draw(int width, int height, int between) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return false;
  const std::optional<tressil::host::Between> mode = tressil::host::BetweenModeAt(between);
  if (!mode) return false;
  if (!frame || width != frame->Width() || height != frame->Height()) {
    frame.emplace(width, height);
    rgba.assign(static_cast<std::size_t>(width) * height + kCopyLanes, 0u);
  }
  frame->Prepare(*mode);
  tressil::RenderFrame(frame->Pixels(), width, height, frame->Pitch(), record.data());
  return true;
}

// The last frame drawn as RGBA for the canvas, alpha 255 (width x height x 4
// bytes, valid until the next call), or null before the first frame. Four pixels
// to a vector: red and blue swap places, green stays, alpha is set. A row's last
// vector reads into the frame's row padding (a row is padded to 16 pixels) and
// writes up to three pixels into the next row's start, which that row then
// writes over; the last row's run into the four words beyond the frame.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tressil_canvas_pixels() {
  if (!frame) return nullptr;
  const int width = frame->Width();
  const v128_t opaque = wasm_i32x4_splat(static_cast<std::int32_t>(0xFF000000u));
  std::uint32_t* out = rgba.data();
  for (int y = 0; y < frame->Height(); ++y) {
    const std::uint32_t* row = frame->Pixels() + static_cast<std::size_t>(y) * frame->Pitch();
    for (int x = 0; x < width; x += kCopyLanes) {
      const v128_t bgra = wasm_v128_load(row + x);
      const v128_t rgb = wasm_i8x16_shuffle(bgra, bgra, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
      wasm_v128_store(out + x, wasm_v128_or(rgb, opaque));
    }
    out += width;
  }
  return reinterpret_cast<const std::uint8_t*>(rgba.data());
}

}  // extern "C"
