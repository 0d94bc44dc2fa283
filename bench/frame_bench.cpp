// Whole frames of a fixed, seeded run of music-like spectra, drawn by the
// module's renderer and by the straightforward reference renderer in the same
// run, at five frame sizes. Each benchmark iteration is one frame; the frames of
// a size form the same sequence for both renderers, starting from a freshly
// loaded module and drawing over the previous frame as a host does.
//
// Reference/ and Module/ draw the sequence with one renderer. Counters: ms/frame
// is the median frame time; shaded/frame the samples shaded per frame;
// surviving/frame the samples whose pixel or fill is still visible at the end
// of the frame; shaded/surviving their ratio.
//
// Speedup/ draws every frame with both renderers in turn, each from its own
// scene state into its own buffer, so that both meet the same load on the
// machine: reference_ms and module_ms are their median frame times, speedup the
// ratio of the two; the table at the end of the run is made from these, with
// the cost of a frame fitted as fixed + per pixel for each renderer.
//
// Kernel/lanes:N/ draws the module's sequence with the shading kernel of N
// lanes forced, for each kernel the processor has; Shading/lanes:N runs that
// kernel alone (shading_bench.cpp).
//
//   tressil_bench [--tressil_frames=N] [--tressil_seed=S] [benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/random_source.h"
#include "plugin/module_api.h"
#include "plugin/module_state.h"
#include "reference/reference_render.h"
#include "render/processor_probe.h"
#include "sample_census.h"
#include "shading_bench.h"
#include "support/frame_sequence.h"

namespace tressil::bench {
namespace {

struct FrameSize {
  int width, height;
};

constexpr FrameSize kSizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};
constexpr FrameSize kKernelSizes[] = {{640, 480}, {1920, 1080}};

int frameCount = 600;  // the fixture twice over
std::uint32_t seed = 20261222;

struct Medians {
  double reference = 0, module = 0;
};
std::map<std::string, Medians> medians;  // from the Speedup benchmarks

const std::vector<AudioRecord>& AudioRecords() {
  static const std::vector<AudioRecord> records = [] {
    const std::vector<std::uint8_t> spectra =
        testing::ReadSpectra(std::string(TRESSIL_FIXTURES) + "/music.spectra");
    if (spectra.empty()) {
      std::fprintf(stderr, "tressil_bench: cannot read the spectra fixture\n");
      std::exit(1);
    }
    std::vector<AudioRecord> out;
    const int frames = static_cast<int>(spectra.size() / kSpectraRecordBytes);
    for (int n = 0; n < frames; ++n) out.push_back(testing::FrameAudio(spectra, n));
    return out;
  }();
  return records;
}

std::string SizeName(const FrameSize& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Samples shaded and surviving per frame over the sequence, as the
// straightforward rasteriser would shade them; and what the module shaded.
struct SequenceCensus {
  double referenceShaded = 0, surviving = 0, moduleShaded = 0;
};

const SequenceCensus& CensusFor(const FrameSize& size) {
  static std::map<std::string, SequenceCensus> done;
  const std::string name = SizeName(size);
  auto found = done.find(name);
  if (found != done.end()) return found->second;
  SampleCensus census;
  SequenceCensus totals;
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(size.width) * size.height, 0);
  testing::FreshSetup(seed);
  const auto& audio = AudioRecords();
  for (int n = 0; n < frameCount; ++n) {
    RenderFrame(buffer.data(), size.width, size.height, size.width, audio[n % audio.size()].data());
    totals.moduleShaded += sceneState.raster.shadedSamples;
    const CensusCounts counts = census.TraceFrame(size.width, size.height);
    totals.referenceShaded += static_cast<double>(counts.samples);
    totals.surviving += static_cast<double>(counts.surviving);
  }
  totals.referenceShaded /= frameCount;
  totals.surviving /= frameCount;
  totals.moduleShaded /= frameCount;
  return done.emplace(name, totals).first->second;
}

// lanes 0 leaves the module's own choice of shading kernel.
void Frames(benchmark::State& state, RenderEntry render, bool reference, FrameSize size, int lanes) {
  const SequenceCensus& census = CensusFor(size);
  const auto& audio = AudioRecords();
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(size.width) * size.height, 0);
  std::vector<double> times;
  times.reserve(frameCount);
  testing::FreshSetup(seed);
  if (lanes != 0) sceneState.raster.laneWidth = lanes;
  int frame = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    render(buffer.data(), size.width, size.height, size.width, audio[frame % audio.size()].data());
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(buffer.data());
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    ++frame;
  }
  const double shaded = reference ? census.referenceShaded : census.moduleShaded;
  state.counters["ms/frame"] = Median(times);
  state.counters["shaded/frame"] = shaded;
  state.counters["surviving/frame"] = census.surviving;
  state.counters["shaded/surviving"] = census.surviving > 0 ? shaded / census.surviving : 0;
}

// Both renderers frame by frame, each with its own scene state and buffer.
void Speedup(benchmark::State& state, FrameSize size) {
  const SequenceCensus& census = CensusFor(size);
  const auto& audio = AudioRecords();
  const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
  std::vector<std::uint32_t> moduleBuffer(pixels, 0), referenceBuffer(pixels, 0);
  testing::FreshSetup(seed);
  // The random source is part of what each renderer's scene carries on with:
  // shared, the two would draw each other's numbers and their scenes part.
  struct Saved {
    SceneState scene;
    std::uint32_t random;
  };
  static Saved moduleSaved, referenceSaved;
  moduleSaved.scene = referenceSaved.scene = sceneState;
  moduleSaved.random = referenceSaved.random = RandomState();
  std::vector<double> moduleTimes, referenceTimes;
  int frame = 0;
  const auto timed = [&](RenderEntry render, std::vector<std::uint32_t>& buffer, Saved& saved) {
    sceneState = saved.scene;
    SeedRandom(saved.random);
    const std::uint8_t* record = audio[frame % audio.size()].data();
    const auto start = std::chrono::steady_clock::now();
    render(buffer.data(), size.width, size.height, size.width, record);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(buffer.data());
    saved.scene = sceneState;
    saved.random = RandomState();
    return std::chrono::duration<double, std::milli>(stop - start).count();
  };
  for (auto _ : state) {
    // Which goes first alternates, so that neither always finds the other's
    // data in the cache.
    if (frame % 2 == 0) {
      moduleTimes.push_back(timed(&RenderFrame, moduleBuffer, moduleSaved));
      referenceTimes.push_back(timed(&reference::RenderFrame, referenceBuffer, referenceSaved));
    } else {
      referenceTimes.push_back(timed(&reference::RenderFrame, referenceBuffer, referenceSaved));
      moduleTimes.push_back(timed(&RenderFrame, moduleBuffer, moduleSaved));
    }
    ++frame;
  }
  Medians& m = medians[SizeName(size)];
  m.module = Median(moduleTimes);
  m.reference = Median(referenceTimes);
  state.counters["module_ms"] = m.module;
  state.counters["reference_ms"] = m.reference;
  state.counters["speedup"] = m.module > 0 ? m.reference / m.module : 0;
  state.counters["shaded/frame"] = census.moduleShaded;
  state.counters["shaded/surviving"] = census.surviving > 0 ? census.moduleShaded / census.surviving : 0;
}

void RegisterAll() {
  for (const FrameSize& size : kSizes) {
    const std::string name = SizeName(size);
    benchmark::RegisterBenchmark(("Reference/" + name).c_str(), Frames, &reference::RenderFrame, true, size,
                                 0)
        ->Iterations(frameCount)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Module/" + name).c_str(), Frames, &RenderFrame, false, size, 0)
        ->Iterations(frameCount)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Speedup/" + name).c_str(), Speedup, size)
        ->Iterations(frameCount)
        ->Unit(benchmark::kMillisecond);
  }
  for (int lanes : {2, 4, 8}) {
    if (!LanesAvailable(lanes)) continue;
    for (const FrameSize& size : kKernelSizes) {
      const std::string name = "Kernel/lanes:" + std::to_string(lanes) + "/" + SizeName(size);
      benchmark::RegisterBenchmark(name.c_str(), Frames, &RenderFrame, false, size, lanes)
          ->Iterations(frameCount)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// The least-squares line ms = fixed + perPixel * pixels, and its R^2.
struct CostFit {
  double fixed = 0, perPixel = 0, determination = 0;
};
CostFit FitCost(const std::vector<double>& pixels, const std::vector<double>& ms) {
  const double n = static_cast<double>(pixels.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    sx += pixels[i];
    sy += ms[i];
    sxx += pixels[i] * pixels[i];
    sxy += pixels[i] * ms[i];
  }
  CostFit fit;
  const double spread = n * sxx - sx * sx;
  if (pixels.size() < 2 || spread == 0) return fit;
  fit.perPixel = (n * sxy - sx * sy) / spread;
  fit.fixed = (sy - fit.perPixel * sx) / n;
  double residual = 0, total = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const double e = ms[i] - fit.fixed - fit.perPixel * pixels[i], d = ms[i] - sy / n;
    residual += e * e;
    total += d * d;
  }
  fit.determination = total > 0 ? 1 - residual / total : 1;
  return fit;
}

void PrintSummary() {
  bool header = false;
  std::vector<double> pixels, referenceMs, moduleMs;
  for (const FrameSize& size : kSizes) {
    const auto found = medians.find(SizeName(size));
    if (found == medians.end()) continue;
    const Medians& m = found->second;
    if (!header) {
      std::printf("\n%-10s %14s %12s %8s\n", "size", "reference ms", "module ms", "speedup");
      header = true;
    }
    std::printf("%-10s %14.3f %12.3f", found->first.c_str(), m.reference, m.module);
    if (m.reference > 0 && m.module > 0) std::printf(" %8.2f", m.reference / m.module);
    std::printf("\n");
    pixels.push_back(static_cast<double>(size.width) * size.height);
    referenceMs.push_back(m.reference);
    moduleMs.push_back(m.module);
  }
  if (pixels.size() < 2) return;
  std::printf("\n%-10s %14s %12s %8s\n", "renderer", "fixed ms", "ns/pixel", "R^2");
  for (const auto& [name, ms] : {std::pair{"reference", &referenceMs}, std::pair{"module", &moduleMs}}) {
    const CostFit fit = FitCost(pixels, *ms);
    std::printf("%-10s %14.3f %12.3f %8.4f\n", name, fit.fixed, fit.perPixel * 1e6, fit.determination);
  }
}

// Takes this program's own flags out of argv before the library sees them.
void TakeOwnFlags(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--tressil_frames=", 17) == 0) {
      frameCount = std::max(1, std::atoi(arg + 17));
    } else if (std::strncmp(arg, "--tressil_seed=", 15) == 0) {
      seed = static_cast<std::uint32_t>(std::strtoul(arg + 15, nullptr, 10));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
}

}  // namespace
}  // namespace tressil::bench

int main(int argc, char** argv) {
  tressil::bench::TakeOwnFlags(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tressil::bench::RegisterAll();
  tressil::bench::RegisterShading();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tressil::bench::PrintSummary();
  return 0;
}
