// Times whole frames of the module, one line per frame size:
//
//   size 1920x1080 seed 1766400000 frames 600 median_ms 2.104 mean_ms 2.131
//
// On Windows it loads Tressil.svp as a host does, sets it up through its
// descriptor (seeded from the clock, which the line reports) and draws through
// the descriptor's render entry, reloading the module for every size. On Linux
// it draws with the module's core, set up with --seed, so that a seed the DLL
// drew can be replayed natively and the two times compared. With --reference it
// draws with the straightforward reference renderer instead, set up with --seed,
// on either system. --lanes forces the module's shading kernel (2, 4 or 8
// lanes, the widest the processor has by default): on Windows it draws with the
// module's core linked into the timer, the code the DLL holds, so that each
// kernel can be timed under Wine. --pad N lays the frame's rows N pixels further
// apart than its width, as a host's buffer may (the cache sets that rows share
// depend on it); --cold writes a buffer larger than the caches between frames,
// so that each frame finds its rows in memory, as it does where other work
// draws between frames (the reference renderer beside it in Speedup).
//
//   frame_timer [--module PATH] [--spectra FILE] [--frames N] [--seed S] [--reference]
//               [--lanes N] [--pad N] [--cold] WIDTHxHEIGHT...

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#undef cdecl
#endif

#include "plugin/module_api.h"
#include "plugin/module_state.h"
#include "reference/reference_render.h"
#include "render/processor_probe.h"
#include "support/frame_sequence.h"

namespace {

struct Module {
  tressil::RenderEntry render = nullptr;
  std::uint32_t seed = 0;
#if defined(_WIN32)
  HMODULE library = nullptr;
#endif
};

// A renderer linked into the timer, over a freshly set-up scene.
void SetUpLinked(tressil::RenderEntry render, std::uint32_t seed, Module& module) {
  tressil::testing::FreshSetup(seed);
  module.render = render;
  module.seed = seed;
}

int forcedLanes = 0;  // the shading kernel's lanes, 0 for the module's own choice

#if defined(_WIN32)
// A freshly loaded module, set up through its descriptor within one clock second
// so that the seed it drew is known; with a forced kernel, the linked core.
bool Load(const std::string& path, std::uint32_t seed, Module& module) {
  if (forcedLanes != 0) {
    SetUpLinked(&tressil::RenderFrame, seed, module);
    tressil::sceneState.raster.laneWidth = forcedLanes;
    return true;
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    module.library = LoadLibraryA(path.c_str());
    if (module.library == nullptr) return false;
    using Query = const tressil::ModuleInfo*(TRESSIL_CDECL*)();
    const auto query =
        reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(module.library, "QueryModule")));
    if (query == nullptr) return false;
    const tressil::ModuleInfo* info = query();
    const std::time_t before = std::time(nullptr);
    info->init();
    const std::time_t after = std::time(nullptr);
    if (before == after) {
      module.render = info->render;
      module.seed = static_cast<std::uint32_t>(before);
      return true;
    }
    FreeLibrary(module.library);
  }
  return false;
}

void Unload(Module& module) {
  if (module.library != nullptr) FreeLibrary(module.library);
}
#else
bool Load(const std::string& /*path*/, std::uint32_t seed, Module& module) {
  SetUpLinked(&tressil::RenderFrame, seed, module);
  if (forcedLanes != 0) tressil::sceneState.raster.laneWidth = forcedLanes;
  return true;
}

void Unload(Module& /*module*/) {}
#endif

int Usage() {
  std::fprintf(stderr,
               "usage: frame_timer [--module PATH] [--spectra FILE] [--frames N] [--seed S] [--reference] "
               "[--lanes N] [--pad N] [--cold] WIDTHxHEIGHT...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string modulePath = "Tressil.svp", spectraPath = "music.spectra";
  int frames = 600;
  std::uint32_t seed = 20261222;
  bool reference = false, cold = false;
  int pad = 0;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    int width = 0, height = 0;
    if (arg == "--module" && hasValue) {
      modulePath = argv[++i];
    } else if (arg == "--spectra" && hasValue) {
      spectraPath = argv[++i];
    } else if (arg == "--frames" && hasValue) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--reference") {
      reference = true;
    } else if (arg == "--lanes" && hasValue) {
      forcedLanes = std::atoi(argv[++i]);
      if (!tressil::LanesAvailable(forcedLanes)) {
        std::fprintf(stderr, "frame_timer: no %d-lane shading kernel on this processor\n", forcedLanes);
        return 2;
      }
    } else if (arg == "--pad" && hasValue) {
      pad = std::atoi(argv[++i]);
      if (pad < 0 || pad > (1 << 20)) return Usage();
    } else if (arg == "--cold") {
      cold = true;
    } else if (arg == "--seed" && hasValue) {
      seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::sscanf(arg.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
      sizes.emplace_back(width, height);
    } else {
      return Usage();
    }
  }
  if (sizes.empty()) return Usage();
  const std::vector<std::uint8_t> spectra = tressil::testing::ReadSpectra(spectraPath);
  const std::size_t spectraFrames = spectra.size() / tressil::kSpectraRecordBytes;
  if (spectraFrames == 0) {
    std::fprintf(stderr, "frame_timer: cannot read spectra from %s\n", spectraPath.c_str());
    return 1;
  }
  std::vector<tressil::AudioRecord> audio;
  for (std::size_t n = 0; n < spectraFrames; ++n)
    audio.push_back(tressil::testing::FrameAudio(spectra, static_cast<int>(n)));

  // Twice the 32 MiB last-level cache of the machines this was measured on.
  std::vector<std::uint32_t> evictions(cold ? (std::size_t{64} << 20) / sizeof(std::uint32_t) : 0, 0);
  for (const auto& [width, height] : sizes) {
    Module module;
    if (reference) {
      SetUpLinked(&tressil::reference::RenderFrame, seed, module);
    } else if (!Load(modulePath, seed, module)) {
      std::fprintf(stderr, "frame_timer: cannot load and set up %s\n", modulePath.c_str());
      return 1;
    }
    const int pitch = width + pad;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pitch) * height, 0);
    std::vector<double> times;
    for (int n = 0; n < frames; ++n) {
      if (cold) {
        // A line at a time, each written: the frame's lines leave every cache.
        for (std::size_t k = 0; k < evictions.size(); k += 64 / sizeof(std::uint32_t)) evictions[k] += 1;
        // Stores nothing reads again would otherwise go.
        asm volatile("" : : "r"(evictions.data()) : "memory");
      }
      const auto start = std::chrono::steady_clock::now();
      module.render(pixels.data(), width, height, pitch, audio[n % spectraFrames].data());
      const auto stop = std::chrono::steady_clock::now();
      times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    Unload(module);
    double sum = 0;
    for (double t : times) sum += t;
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 ? times[times.size() / 2]
                                           : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("size %dx%d seed %u frames %d median_ms %.3f mean_ms %.3f\n", width, height, module.seed,
                frames, median, sum / frames);
    std::fflush(stdout);
  }
  return 0;
}
