#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>

#include "hosts/common/interrupt.h"
#include "hosts/common/sanitizer.h"
#include "hosts/common/seed.h"
#include "hosts/tressil/command_line.h"

#ifdef TRESSIL_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>

// libx265 keeps a block of its thread pool past the encoder's close: not ours
// to free, and not a fault of the host.
// libdbus keeps what the window's session bus connection allocated, with
// nothing left to free it by once SDL has shut down.
// libpulse keeps the replies SDL's device-watching thread was still waiting for
// when the sound subsystem stopped it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\nleak:libdbus-1.so\nleak:libpulse.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  using namespace tressil::host;
#ifdef TRESSIL_ADDRESS_SANITIZER
  // The host points standard error at /dev/null around the decoder's calls;
  // a report from inside them must still be seen.
  const int report = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (report >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(report)));
#endif
  TakeBackInterrupts();
  const CommandLine line = ParseCommandLine(argc, argv, std::cout, std::cerr, ClockSeed());
  if (!line.chosen) return line.exitCode;
  return line.chosen->Run();
}
