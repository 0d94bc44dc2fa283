#include "plugin/random_source.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tressil {
namespace {

#ifdef _WIN32
// MinGW's thread_local goes through emulated TLS, which allocates on first use.
// A TLS slot holds the 32-bit state itself instead; it is stored XOR 1 so that the
// slot's initial 0 reads as the starting state 1. The slot is taken on first use,
// never at load, and the host never calls two entries at once.
DWORD stateSlot = TLS_OUT_OF_INDEXES;

DWORD StateSlot() {
  if (stateSlot == TLS_OUT_OF_INDEXES) stateSlot = TlsAlloc();
  return stateSlot;
}

std::uint32_t LoadState() {
  DWORD slot = StateSlot();
  if (slot == TLS_OUT_OF_INDEXES) return 1;
  return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(TlsGetValue(slot))) ^ 1u;
}

void StoreState(std::uint32_t state) {
  DWORD slot = StateSlot();
  if (slot != TLS_OUT_OF_INDEXES) {
    TlsSetValue(slot, reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(state ^ 1u)));
  }
}
#else
thread_local constinit std::uint32_t randomState = 1;

std::uint32_t LoadState() { return randomState; }
void StoreState(std::uint32_t state) { randomState = state; }
#endif

}  // namespace

std::int32_t RandomNext() {
  std::uint32_t state = LoadState() * 214013u + 2531011u;
  StoreState(state);
  return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
}

void SeedRandom(std::uint32_t seed) { StoreState(seed); }

}  // namespace tressil
