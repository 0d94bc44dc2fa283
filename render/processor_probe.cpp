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
  return false;
#endif
}

int ShadingLanes() { return WideLanesAvailable() ? 4 : 2; }

bool LanesAvailable(int lanes) { return lanes == 2 || (lanes == 4 && WideLanesAvailable()); }

}  // namespace tressil
