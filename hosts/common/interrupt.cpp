#include "hosts/common/interrupt.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

volatile std::sig_atomic_t interrupted = 0;
// A fixed buffer: the handler may only touch memory that is never reallocated.
char cleanupPath[4096] = {};

extern "C" void OnSignal(int) {
  if (interrupted != 0) {
    if (cleanupPath[0] != '\0') unlink(cleanupPath);
    _exit(kExitFailed);
  }
  interrupted = 1;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns so the loop sees the flag
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed pipe is reported as a write error, with a message, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
}

void ThrowIfInterrupted() {
  if (interrupted != 0) throw Interrupted();
}

void SetEmergencyCleanupPath(const char* path) {
  if (path == nullptr || std::strlen(path) >= sizeof cleanupPath) {
    cleanupPath[0] = '\0';
    return;
  }
  // Written while the handler may run: clear first so it never sees a half path.
  cleanupPath[0] = '\0';
  std::memcpy(cleanupPath + 1, path + 1, std::strlen(path));
  cleanupPath[0] = path[0];
}

}  // namespace tressil::host
