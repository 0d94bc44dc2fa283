/*
 * Fills in the module's constant descriptor and returns its address, which stays valid while the
 * library is loaded.
 */
#include "plugin/module_api.h"
#include "version.h"

namespace tressil {
namespace {

constinit const ModuleInfo moduleInfo = {
    0, "Tressil " TRESSIL_DISPLAY_VERSION, 6, &InitModule, &RenderFrame, &NoOpHook, &NoOpHook,
};

}  // namespace

std::int32_t TRESSIL_CDECL NoOpHook() { return 1; }

}  // namespace tressil

extern "C" const tressil::ModuleInfo* TRESSIL_CDECL QueryModule() { return &tressil::moduleInfo; }
