#pragma once
// Counts, for the frame just drawn, the samples a straightforward rasteriser
// shades and the samples whose pixel or fill is still visible when the frame is
// done. It traces every sphere of the frame in drawing order, exactly as the
// rasteriser writes, and records for every pixel which samples its last write
// came from: a shaded pixel comes from one sample, a fill from two.

#include <cstdint>
#include <vector>

namespace tressil::bench {

struct CensusCounts {
  std::uint64_t samples = 0;    // shaded by the straightforward rasteriser
  std::uint64_t surviving = 0;  // with a pixel or a fill left at the end of the frame
};

class SampleCensus {
 public:
  // Traces the strands and orbiters as the scene state holds them after a frame
  // of this size.
  CensusCounts TraceFrame(int width, int height);

 private:
  std::vector<std::uint32_t> first_, second_;
  std::vector<std::uint8_t> seen_;
};

}  // namespace tressil::bench
