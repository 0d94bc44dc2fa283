#include "core/random_source.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tressil {
namespace {

#ifdef _WIN32
// MinGW's thread_local goes through emulated TLS, which allocates on first use.
// The state lives in the image's own thread-local section instead: the loader
// gives every thread a copy initialised to 1, for a library loaded at start-up
// or later, and nothing of the module runs for it. The copy of the calling
// thread is found through its TLS array at the index the loader assigned.
extern "C" ULONG _tls_index;
extern "C" char _tls_start;

__attribute__((section(".tls$TRS"))) std::uint32_t randomStateImage = 1;

std::uint32_t* StateOfThisThread() {
  char** blocks = reinterpret_cast<char**>(__readfsdword(0x2C));
  return reinterpret_cast<std::uint32_t*>(blocks[_tls_index] +
                                          (reinterpret_cast<char*>(&randomStateImage) - &_tls_start));
}

std::uint32_t LoadState() { return *StateOfThisThread(); }
void StoreState(std::uint32_t state) { *StateOfThisThread() = state; }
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

std::uint32_t RandomState() { return LoadState(); }

}  // namespace tressil
