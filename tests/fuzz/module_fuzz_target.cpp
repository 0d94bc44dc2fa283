// Fuzz target: any seed, frame size, pitch, buffer contents and run of spectra.
// The frame is a heap buffer of exactly pitch x height pixels with guard zones
// before and after it; together with each row's padding they must stay
// untouched, whatever the module is given.
//
// Input: seed (4 bytes), width and height (2 bytes each, taken as 1 to 2048),
// extra pitch (1 byte), frame count (1 byte, 1 to 4), buffer fill (4 bytes),
// then spectra, 512 bytes a frame, zero-padded and reused when short.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/audio_record.h"
#include "plugin/module_api.h"
#include "plugin/scene_state.h"

namespace {

constexpr std::uint32_t kGuard = 0xDEADBEEFu;
constexpr std::size_t kGuardPixels = 64;

std::uint32_t Take(const std::uint8_t*& data, std::size_t& size, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= static_cast<std::uint32_t>(size > 0 ? *data : 0) << (8 * i);
    if (size > 0) {
      ++data;
      --size;
    }
  }
  return value;
}

void CheckGuards(const std::vector<std::uint32_t>& storage, std::size_t pitch, std::size_t width,
                 std::size_t height) {
  for (std::size_t i = 0; i < kGuardPixels; ++i) {
    if (storage[i] != kGuard || storage[storage.size() - 1 - i] != kGuard) std::abort();
  }
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = width; x < pitch; ++x) {
      if (storage[kGuardPixels + y * pitch + x] != kGuard) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t seed = Take(data, size, 4);
  const std::size_t width = Take(data, size, 2) % 2048 + 1;
  const std::size_t height = Take(data, size, 2) % 2048 + 1;
  const std::size_t pitch = width + Take(data, size, 1) % 32;
  const int frames = static_cast<int>(Take(data, size, 1) % 4) + 1;
  const std::uint32_t fill = Take(data, size, 4);

  std::vector<std::uint32_t> storage(kGuardPixels + pitch * height + kGuardPixels, kGuard);
  std::uint32_t* pixels = storage.data() + kGuardPixels;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) pixels[y * pitch + x] = fill;
  }

  // Every input starts from a freshly loaded module, so that a crash replays.
  tressil::sceneState = tressil::SceneState{};
  tressil::SetupModule(seed);
  constexpr std::size_t kRecord = tressil::kSpectraRecordBytes;
  tressil::AudioRecord audio{};
  const std::size_t spectraFrames = size / kRecord + (size % kRecord != 0);
  for (int n = 0; n < frames; ++n) {
    audio.fill(0);
    if (spectraFrames > 0) {
      const std::size_t offset = (n % spectraFrames) * kRecord;
      const std::size_t available = size - offset < kRecord ? size - offset : kRecord;
      std::uint8_t spectra[kRecord] = {};
      std::memcpy(spectra, data + offset, available);
      tressil::PlaceSpectra(spectra, audio);
    }
    tressil::RenderFrame(pixels, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                         static_cast<std::int32_t>(pitch), audio.data());
    CheckGuards(storage, pitch, width, height);
  }
  return 0;
}
