#pragma once
// SIGINT and SIGTERM stop the render between two frames, so that the output
// can be cleaned up. A second signal ends the process at once, removing the
// temporary output file registered here on its way out.

namespace tressil::host {

void InstallInterruptHandlers();

// Throws Interrupted if a signal has arrived.
void ThrowIfInterrupted();

// The temporary file a second signal should remove (a copy is kept); null for none.
void SetEmergencyCleanupPath(const char* path);

}  // namespace tressil::host
