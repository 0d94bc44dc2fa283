#pragma once
// SIGINT and SIGTERM stop the render between two frames, so that the output
// can be cleaned up. A second signal ends the process at once, removing the
// temporary output registered here on its way out.

#include <pthread.h>

namespace tressil::host {

void InstallInterruptHandlers();

// Gives SIGINT and SIGTERM their default action back where the process was
// started with them ignored, so that Ctrl-C and a kill stop every host alike
// (a window's toolkit then takes them as a request to close). Called once,
// before any host sets up its own handling.
void TakeBackInterrupts();

// Throws Interrupted if a signal has arrived.
void ThrowIfInterrupted();
bool InterruptRequested();
// The signal that arrived (SIGINT, SIGTERM), 0 for none.
int InterruptSignal();
// The exit status of a process ended by `signal`, as shells report it: 128 + signal.
inline int SignalExitStatus(int signal) { return 128 + signal; }

// The temporary file or folder (of files only) a second signal should remove
// (a copy is kept); null for none.
void SetEmergencyCleanupPath(const char* path, bool folder = false);

// Makes a blocking call on `thread` (a write to a stalled pipe) return with
// EINTR, so that the thread can see the interruption.
void WakeThread(pthread_t thread);

}  // namespace tressil::host
