#include "render/processor_probe.h"

#if TRESSIL_WIDE_LANES
#include <cpuid.h>
#endif

namespace tressil {

bool WideLanesAvailable() {
#if TRESSIL_WIDE_LANES
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool osSavesState = (ecx & bit_OSXSAVE) != 0;
  if (!osSavesState || (ecx & bit_AVX) == 0) return false;
  // The system must save and restore the upper halves of the registers.
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 6u) == 6u;
#else
  return true;
#endif
}

bool WidestLanesAvailable() {
#if TRESSIL_WIDE_LANES
  if (!WideLanesAvailable()) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned kNeeded = bit_AVX2 | bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
  if ((ebx & kNeeded) != kNeeded) return false;
  // The system must save the mask registers and all 512 bits of all of them.
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 0xE6u) == 0xE6u;
#else
  return false;
#endif
}

int ShadingLanes() { return WidestLanesAvailable() ? 8 : WideLanesAvailable() ? 4 : 2; }

bool LanesAvailable(int lanes) {
  return lanes == 2 || (lanes == 4 && WideLanesAvailable()) || (lanes == 8 && WidestLanesAvailable());
}

}  // namespace tressil
