// Under the leak checker: what libdbus keeps for the session bus connection
// SDL's window opened, and what SDL's pulse driver leaves in libpulse once the
// sound subsystem is shut down, are not the viewer's to free.

#include "hosts/common/sanitizer.h"

#ifdef TRESSIL_ADDRESS_SANITIZER
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libpulse.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
