#pragma once
// The shading kernels' own benchmarks, registered beside the frame benchmarks.

namespace tressil::bench {

void RegisterShading();

}  // namespace tressil::bench
