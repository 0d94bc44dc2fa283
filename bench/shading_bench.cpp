// The shading kernels alone, without the rest of the frame: every sample of
// whole discs of the scene's mirror spheres, lit from before, beside and
// behind, shaded in the batches the rasteriser hands over. Shading/lanes:N/
// runs the kernel of N lanes, for each kernel the processor has; the time per
// sample is the benchmark's time divided by its items.

#include "shading_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/records.h"
#include "render/batched_shading.h"
#include "render/lighting.h"
#include "render/processor_probe.h"
#include "scene/surface.h"

namespace tressil::bench {
namespace {

// The samples of one disc, a column at a time, as the rasteriser gathers them.
struct DiscSamples {
  Sphere sphere;
  Light light;
  std::vector<std::int32_t> columns, rows, depths;
  std::vector<PackedColor> bases;
};

DiscSamples MakeDisc(std::int32_t radius, const Light& light) {
  DiscSamples disc;
  Sphere& s = disc.sphere;
  s.x = 320;
  s.y = 240;
  s.z = -40;
  s.radius = radius;
  ApplySurfaceDefaults(s);
  s.color = 0x0040A0F0u;
  disc.light = light;
  for (std::int32_t dx = 1 - radius; dx < radius; ++dx) {
    for (std::int32_t dy = 1 - radius; dy < radius; ++dy) {
      const std::int32_t inside = radius * radius - dx * dx - dy * dy;
      if (inside < 0) continue;
      disc.columns.push_back(s.x + dx);
      disc.rows.push_back(s.y + dy);
      disc.depths.push_back(s.z + static_cast<std::int32_t>(std::sqrt(static_cast<double>(inside))));
      disc.bases.push_back(s.color);
    }
  }
  const std::size_t padded = (disc.rows.size() + kShadingPad - 1) / kShadingPad * kShadingPad;
  disc.columns.resize(padded, disc.columns.back());
  disc.rows.resize(padded, disc.rows.back());
  disc.depths.resize(padded, disc.depths.back());
  disc.bases.resize(padded, disc.bases.back());
  return disc;
}

const std::vector<DiscSamples>& Discs() {
  static const std::vector<DiscSamples> discs = [] {
    const Light lights[] = {{120, 100, 900, 0xFFFFFFFFu, 0, 80},
                            {700, 240, -40, 0xFFFFFFFFu, 0, 80},
                            {420, 300, -600, 0xFFFFFFFFu, 0, 80}};
    std::vector<DiscSamples> out;
    for (const Light& light : lights)
      for (const std::int32_t radius : {12, 40, 96}) out.push_back(MakeDisc(radius, light));
    return out;
  }();
  return discs;
}

// The rasteriser's batches hold up to this many samples.
constexpr std::int32_t kBatch = 256;

void Shading(benchmark::State& state, std::int32_t lanes) {
  const Camera camera{320, 240, 1280};
  SpecularTable table{};
  BuildSceneSpecularTable(table);
  const std::vector<DiscSamples>& discs = Discs();
  std::vector<SampleShading> shadings;
  std::int64_t samples = 0;
  std::size_t longest = 0;
  for (const DiscSamples& d : discs) {
    SampleShading s =
        PrepareSampleShading(d.sphere, d.light.x, d.light.y, d.light.z, d.light, camera, table, lanes);
    s.plainDifferences = true;
    shadings.push_back(s);
    samples += static_cast<std::int64_t>(d.rows.size());
    longest = std::max(longest, d.rows.size());
  }
  std::vector<PackedColor> out(longest);
  for (auto _ : state) {
    for (std::size_t k = 0; k < discs.size(); ++k) {
      const DiscSamples& d = discs[k];
      const std::int32_t count = static_cast<std::int32_t>(d.rows.size());
      for (std::int32_t done = 0; done < count; done += kBatch) {
        ShadeSamples(shadings[k], d.columns.data() + done, d.bases.data() + done, d.rows.data() + done,
                     d.depths.data() + done, std::min(kBatch, count - done), out.data() + done);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * samples);
}

}  // namespace

void RegisterShading() {
  for (const std::int32_t lanes : {2, 4, 8}) {
    if (!LanesAvailable(lanes)) continue;
    benchmark::RegisterBenchmark(("Shading/lanes:" + std::to_string(lanes)).c_str(), Shading, lanes)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace tressil::bench
