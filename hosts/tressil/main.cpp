#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>

#include "hosts/common/seed.h"
#include "hosts/tressil/command_line.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRESSIL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRESSIL_ASAN 1
#endif
#endif

#ifdef TRESSIL_ASAN
#include <sanitizer/common_interface_defs.h>

// libsndfile keeps the Vorbis header it allocated when it refuses a damaged Ogg
// file: not ours to free, and not a fault of the host.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  using namespace tressil::host;
#ifdef TRESSIL_ASAN
  // The host points standard error at /dev/null around the decoder's calls;
  // a report from inside them must still be seen.
  const int report = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (report >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(report)));
#endif
  const CommandLine line = ParseCommandLine(argc, argv, std::cout, std::cerr, ClockSeed());
  if (!line.chosen) return line.exitCode;
  return line.chosen->Run();
}
