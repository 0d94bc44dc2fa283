#pragma once
// What the processor offers the shading kernels, asked once at set-up.

// The wide and widest kernels of x86's vectors exist on x86 alone; elsewhere
// (WebAssembly) the four-lane kernel runs on pairs of two-lane registers, with
// the same bits.
#if defined(__x86_64__) || defined(__i386__)
#define TRESSIL_WIDE_LANES 1
#else
#define TRESSIL_WIDE_LANES 0
#endif

namespace tressil {

// Whether this processor and its system run the wide (four-lane) kernel: AVX
// on x86, paired two-lane registers elsewhere.
bool WideLanesAvailable();

// Whether they run the widest (eight-lane) kernel: AVX-512 F, DQ, BW and VL,
// with AVX2, and a system that saves the mask and upper registers.
bool WidestLanesAvailable();

// Lanes of the shading kernel to use here: 8 for the widest kernel, 4 for the
// wide one, else 2.
int ShadingLanes();

// Whether the shading kernel of this many lanes exists and runs here, for
// callers that choose one themselves (tests, benchmarks, the fuzz target).
bool LanesAvailable(int lanes);

}  // namespace tressil
