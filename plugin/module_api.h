#pragma once
// What the host sees: the descriptor QueryModule returns and its entries.

#include <cstddef>
#include <cstdint>

#include "core/audio_record.h"

// The entries a host calls. On 32-bit x86 they realign the stack, which a
// player need only keep 4-byte aligned, to the 16 bytes that the module's code
// beneath them is compiled to take for granted.
#if defined(__i386__)
#define TRESSIL_CDECL __attribute__((__cdecl__, force_align_arg_pointer))
#else
#define TRESSIL_CDECL
#endif

namespace tressil {

using InitEntry = std::int32_t(TRESSIL_CDECL*)();
using RenderEntry = std::int32_t(TRESSIL_CDECL*)(std::uint32_t* pixels, std::int32_t width,
                                                 std::int32_t height, std::int32_t pitch,
                                                 const std::uint8_t* audio);
using HookEntry = std::int32_t(TRESSIL_CDECL*)();

struct ModuleInfo {
  std::int32_t version;
  const char* displayName;
  std::int32_t requirementFlags;
  InitEntry init;
  RenderEntry render;
  HookEntry hookA;
  HookEntry hookB;
};

#if defined(__i386__)
static_assert(sizeof(ModuleInfo) == 28, "the host reads seven 32-bit words");
static_assert(offsetof(ModuleInfo, version) == 0);
static_assert(offsetof(ModuleInfo, displayName) == 4);
static_assert(offsetof(ModuleInfo, requirementFlags) == 8);
static_assert(offsetof(ModuleInfo, init) == 12);
static_assert(offsetof(ModuleInfo, render) == 16);
static_assert(offsetof(ModuleInfo, hookA) == 20);
static_assert(offsetof(ModuleInfo, hookB) == 24);
#endif

// Set-up seeded from the clock, in whole seconds since 1970. Returns 0.
std::int32_t TRESSIL_CDECL InitModule();

// Set-up with an explicit seed for the random source, for hosts and tests. Returns 0.
std::int32_t SetupModule(std::uint32_t seed);

// Draws one frame and returns 1. A null buffer or audio record, a width or height
// below 1 or a pitch below the width draws nothing and changes no state.
std::int32_t TRESSIL_CDECL RenderFrame(std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                                       std::int32_t pitch, const std::uint8_t* audio);

// Both settings entries: reads nothing, changes nothing, returns 1.
std::int32_t TRESSIL_CDECL NoOpHook();

}  // namespace tressil

// The one export of the module.
extern "C" __attribute__((visibility("default"))) const tressil::ModuleInfo* TRESSIL_CDECL QueryModule();
