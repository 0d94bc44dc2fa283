/*
 * Replays the scene's sphere writes with sample ids in place of colours, then counts the ids still
 * left in the pixels. TraceFrame clears both id planes and passes the strands and orbiters to one
 * Tracer, whose counter runs on from sphere to sphere. It reads the global sceneState, so call it
 * after a frame is drawn and before the next one changes that state.
 */
#include "sample_census.h"

#include <algorithm>
#include <cstddef>

#include "plugin/module_state.h"

namespace tressil::bench {
namespace {

constexpr std::uint32_t kNoSample = 0xFFFFFFFFu;

struct Tracer {
  std::uint32_t* first;
  std::uint32_t* second;
  std::int64_t width, height;
  std::uint32_t next = 0;

  void Write(std::int64_t c, std::int64_t row, std::uint32_t a, std::uint32_t b) {
    const std::size_t at = static_cast<std::size_t>(c + width * row);
    first[at] = a;
    second[at] = b;
  }

  // The writes of one sphere, in the rasteriser's order.
  void Trace(const Sphere& s, const Camera& camera) {
    const std::int64_t x = s.x, y = s.y, z = s.z, r = s.radius;
    if (camera.eyeDistance < z || r < 1) return;
    if (x < -r || x > width + r || y < -r || y > height + r) return;
    if (r == 1) {
      if (x >= 0 && x < width && y >= 0 && y < height) {
        // A flashing sphere still overwrites the pixel, hiding the sample beneath, but takes no id
        // and so adds nothing to the shaded count.
        Write(x, y, s.flash != 0 ? kNoSample : next++, kNoSample);
      }
      return;
    }
    const std::int64_t rowStep = r < 5 ? 1 : r < 10 ? 2 : r >= 30 ? 4 : 3;
    std::uint32_t prevTop = kNoSample, prevBottom = kNoSample;
    for (std::int64_t dx = 1 - r; dx <= r - 1; ++dx) {
      const std::int64_t c = x + dx;
      std::int64_t dy0 = 1 - r;
      while (dx * dx + dy0 * dy0 > r * r) ++dy0;
      // Runs past the centre row so that the last fill closes the middle: with r 12 and rowStep 3
      // at dx 0, dy takes -11, -8, -5, -2 and 1, and the step at 1 fills 0 and -1.
      for (std::int64_t dy = dy0; dy < rowStep; dy += rowStep) {
        const bool fills = dy != dy0 && rowStep != 1;
        const std::int64_t t = y + dy;
        // A clipped sample takes no id, so it is not counted as shaded.
        if (c > 1 && c < width && t > 1 && t < height) {
          const std::uint32_t id = next++;
          Write(c, t, id, kNoSample);
          for (std::int64_t k = 1; fills && k < rowStep; ++k) {
            if (t - k > 0) Write(c, t - k, id, prevTop);
          }
          prevTop = id;
        }
        const std::int64_t b = y - dy;
        if (c > 1 && c < width && b > 1 && b < height) {
          const std::uint32_t id = next++;
          Write(c, b, id, kNoSample);
          for (std::int64_t k = 1; fills && k < rowStep; ++k) {
            if (b + k < height) Write(c, b + k, id, prevBottom);
          }
          prevBottom = id;
        }
      }
    }
  }
};

}  // namespace

CensusCounts SampleCensus::TraceFrame(int width, int height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  first_.assign(pixels, kNoSample);
  second_.assign(pixels, kNoSample);
  const SceneState& st = sceneState;
  Tracer tracer{first_.data(), second_.data(), width, height};
  const Camera& camera = st.view.camera;
  for (std::int32_t i = 0; i < st.helix.sphereCount; ++i) {
    tracer.Trace(st.helix.strandA[i], camera);
    tracer.Trace(st.helix.strandB[i], camera);
  }
  for (int i = 1; i < kOrbiterCount; ++i) tracer.Trace(st.orbiters[i].sphere, camera);

  // Ids run from 0 without gaps, so they index seen_ directly, and a sample left in several pixels
  // counts once.
  seen_.assign(tracer.next, 0);
  for (std::size_t i = 0; i < pixels; ++i) {
    if (first_[i] != kNoSample) seen_[first_[i]] = 1;
    if (second_[i] != kNoSample) seen_[second_[i]] = 1;
  }
  CensusCounts counts;
  counts.samples = tracer.next;
  counts.surviving = static_cast<std::uint64_t>(std::count(seen_.begin(), seen_.end(), std::uint8_t{1}));
  return counts;
}

}  // namespace tressil::bench
