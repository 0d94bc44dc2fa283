// Renders frame sequences with the module built for this machine and writes the
// same report as the Windows module host, so that a seed the DLL drew under Wine
// can be replayed natively and the two reports compared.
//
//   frame_hashes --spectra FILE [--frames N] [--out FILE]
//                [--capture-frame N --capture-dir DIR]
//                --seed S CASE... [--seed S CASE...]
//
// Each CASE starts from a freshly loaded module, set up with the latest --seed
// before it: the Windows host reloads the DLL for every case.

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "plugin/module_api.h"
#include "plugin/module_state.h"
#include "support/frame_sequence.h"
#include "tools/frame_report.h"

namespace {

using namespace tressil::testing;

struct SeededCase {
  std::uint32_t seed;
  FrameCase frameCase;
};

int Usage(const char* message) {
  std::fprintf(stderr,
               "frame_hashes: %s\n"
               "usage: frame_hashes --spectra FILE [--frames N] [--out FILE]"
               " [--capture-frame N --capture-dir DIR] --seed S CASE... [--seed S CASE...]\n",
               message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string spectraPath, outPath, captureDir;
  int frames = 300;
  int captureFrame = -1;
  std::optional<std::uint32_t> seed;
  std::vector<SeededCase> cases;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--spectra" && hasValue) {
      spectraPath = argv[++i];
    } else if (arg == "--out" && hasValue) {
      outPath = argv[++i];
    } else if (arg == "--capture-dir" && hasValue) {
      captureDir = argv[++i];
    } else if ((arg == "--frames" || arg == "--capture-frame") && hasValue) {
      const std::optional<int> count = ParseCount(argv[++i]);
      if (!count) return Usage(("bad number for " + arg).c_str());
      (arg == "--frames" ? frames : captureFrame) = *count;
    } else if (arg == "--seed" && hasValue) {
      seed = ParseSeed(argv[++i]);
      if (!seed) return Usage("bad seed");
    } else if (std::optional<FrameCase> frameCase = ParseFrameCase(arg)) {
      if (!seed) return Usage("a case needs a --seed before it");
      cases.push_back({*seed, *frameCase});
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  if (spectraPath.empty() || cases.empty()) return Usage("need --spectra and at least one case");
  if ((captureFrame >= 0) != !captureDir.empty())
    return Usage("--capture-frame and --capture-dir go together");

  const std::vector<std::uint8_t> spectra = ReadSpectra(spectraPath);
  if (spectra.size() < tressil::kSpectraRecordBytes) {
    std::fprintf(stderr, "frame_hashes: cannot read spectra from %s\n", spectraPath.c_str());
    return 1;
  }

  std::FILE* out = outPath.empty() ? stdout : std::fopen(outPath.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "frame_hashes: cannot write %s\n", outPath.c_str());
    return 1;
  }

  bool ok = true;
  for (const SeededCase& c : cases) {
    tressil::RenderEntry render = &tressil::RenderFrame;
    if (captureFrame >= 0) {
      FrameCapture::Arm(render, captureFrame, c.frameCase.sequence);
      render = &FrameCapture::Render;
    }
    // Set-up keeps the offsets, bands and flash counters of earlier frames; a
    // loaded module starts with them all zero.
    tressil::sceneState = tressil::SceneState{};
    tressil::SetupModule(c.seed);
    SequenceResult result;
    const auto run = [&] { result = RenderSequence(render, c.frameCase.sequence, spectra, frames); };
    if (c.frameCase.otherThread) {
      std::thread(run).join();
    } else {
      run();
    }
    WriteFrameCase(out, c.frameCase, c.seed, result);
    if (!result.paddingIntact) {
      std::fprintf(stderr, "frame_hashes: case %s wrote into the row padding\n", c.frameCase.name.c_str());
      ok = false;
    }
    if (captureFrame >= 0) {
      const std::string path = captureDir + "/" + CaptureName(c.frameCase, captureFrame);
      if (!FrameCapture::Write(path)) {
        std::fprintf(stderr, "frame_hashes: cannot write %s\n", path.c_str());
        ok = false;
      }
    }
  }
  if (out != stdout && std::fclose(out) != 0) ok = false;
  return ok ? 0 : 1;
}
