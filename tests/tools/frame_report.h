#pragma once
// The frame report that the Windows module host and the native frame tool both
// write, so that the two can be compared line by line:
//
//   case 320x240/333/keep seed 1734912345
//   0 1f0c9a3e5b7d2468
//   1 ...
//   padding intact
//
// A case is WIDTHxHEIGHT/PITCH/clear|keep[/thread]: clear blackens the visible
// pixels before every frame, keep draws over the previous frame; thread renders
// on a thread that already ran before the module was loaded, not on the thread
// that ran set-up, so its random draws start from the state 1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/frame_sequence.h"

namespace tressil::testing {

struct FrameCase {
  std::string name;
  FrameSequence sequence;
  bool otherThread;
};

inline std::optional<FrameCase> ParseFrameCase(const std::string& text) {
  int width = 0, height = 0, pitch = 0, used = 0;
  char mode[8] = {};
  if (std::sscanf(text.c_str(), "%dx%d/%d/%7[a-z]%n", &width, &height, &pitch, mode, &used) != 4) {
    return std::nullopt;
  }
  const std::string rest = text.substr(used);
  if (!rest.empty() && rest != "/thread") return std::nullopt;
  const bool clear = std::strcmp(mode, "clear") == 0;
  if (!clear && std::strcmp(mode, "keep") != 0) return std::nullopt;
  if (width < 1 || height < 1 || pitch < width) return std::nullopt;
  return FrameCase{text, {width, height, pitch, clear}, !rest.empty()};
}

inline std::optional<int> ParseCount(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 1000000) return std::nullopt;
  return static_cast<int>(value);
}

inline std::optional<std::uint32_t> ParseSeed(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

inline void WriteFrameCase(std::FILE* out, const FrameCase& frameCase, std::uint32_t seed,
                           const SequenceResult& result) {
  std::fprintf(out, "case %s seed %lu\n", frameCase.name.c_str(), static_cast<unsigned long>(seed));
  for (std::size_t n = 0; n < result.hashes.size(); ++n) {
    // Two halves: the Windows C runtime's printf is not sure to know %llx.
    std::fprintf(out, "%lu %08lx%08lx\n", static_cast<unsigned long>(n),
                 static_cast<unsigned long>(result.hashes[n] >> 32),
                 static_cast<unsigned long>(result.hashes[n] & 0xFFFFFFFFu));
  }
  std::fprintf(out, "padding %s\n", result.paddingIntact ? "intact" : "changed");
}

// Keeps a copy of the visible pixels of one frame of a sequence, by standing in
// for the render entry: RenderSequence hashes the buffer right after each call,
// so the copy holds exactly the pixels of that frame's hash.
class FrameCapture {
 public:
  static void Arm(RenderEntry render, int frame, const FrameSequence& sequence) {
    target_ = render;
    wanted_ = frame;
    seen_ = 0;
    sequence_ = sequence;
    pixels_.clear();
  }

  static std::int32_t TRESSIL_CDECL Render(std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                                           std::int32_t pitch, const std::uint8_t* audio) {
    const std::int32_t result = target_(pixels, width, height, pitch, audio);
    if (seen_++ == wanted_) {
      for (int y = 0; y < sequence_.height; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * sequence_.pitch;
        pixels_.insert(pixels_.end(), row, row + sequence_.width);
      }
    }
    return result;
  }

  // Raw little-endian 32-bit pixels, row after row, without the row padding.
  static bool Write(const std::string& path) {
    if (pixels_.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = true;
    for (std::uint32_t pixel : pixels_) {
      const unsigned char bytes[4] = {
          static_cast<unsigned char>(pixel), static_cast<unsigned char>(pixel >> 8),
          static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 24)};
      ok = ok && std::fwrite(bytes, 1, 4, file) == 4;
    }
    return std::fclose(file) == 0 && ok;
  }

 private:
  static inline RenderEntry target_ = nullptr;
  static inline int wanted_ = -1;
  static inline int seen_ = 0;
  static inline FrameSequence sequence_{};
  static inline std::vector<std::uint32_t> pixels_;
};

// File name of a captured frame: the case with '/' turned into '_'.
inline std::string CaptureName(const FrameCase& frameCase, int frame) {
  std::string name = frameCase.name;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name + ".frame" + std::to_string(frame) + ".raw";
}

}  // namespace tressil::testing
