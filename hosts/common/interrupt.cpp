#include "hosts/common/interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

volatile std::sig_atomic_t interrupted = 0;
// Fixed buffers: the handler may only touch memory that is never reallocated.
char cleanupPath[4096] = {};
volatile std::sig_atomic_t cleanupFolder = 0;
bool wakeInstalled = false;
alignas(8) char entries[8192];

// The linux_dirent64 records getdents64 fills in.
struct DirectoryEntry {
  unsigned long long inode;
  long long offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// Removes the files of a flat folder and the folder, with system calls only:
// the writer's thread may add a file meanwhile, so a few rounds.
void RemoveFolderInHandler(const char* path) {
  for (int round = 0; round < 8; ++round) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    for (;;) {
      const long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
        const char* name = entry->name;
        if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))) {
          unlinkat(fd, name, 0);
        }
        at += entry->length;
      }
    }
    close(fd);
    if (rmdir(path) == 0) return;
  }
}

extern "C" void OnSignal(int signal) {
  if (interrupted != 0) {
    if (cleanupPath[0] != '\0') {
      if (cleanupFolder != 0) {
        RemoveFolderInHandler(cleanupPath);
      } else {
        unlink(cleanupPath);
      }
    }
    _exit(SignalExitStatus(signal));
  }
  interrupted = signal;
}

// Only interrupts a blocked call; the writer then sees the flag.
extern "C" void OnWake(int) {}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns so the loop sees the flag
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction wake {};
  wake.sa_handler = OnWake;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;
  wakeInstalled = sigaction(SIGUSR2, &wake, nullptr) == 0;
  // A closed pipe is reported as a write error (EPIPE), not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
}

void ThrowIfInterrupted() {
  if (interrupted != 0) throw Interrupted();
}

bool InterruptRequested() { return interrupted != 0; }

int InterruptSignal() { return interrupted; }

void SetEmergencyCleanupPath(const char* path, bool folder) {
  // Written while the handler may run: clear first so it never sees a half path.
  cleanupPath[0] = '\0';
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= sizeof cleanupPath) return;
  cleanupFolder = folder ? 1 : 0;
  std::memcpy(cleanupPath + 1, path + 1, std::strlen(path));
  cleanupPath[0] = path[0];
}

void WakeThread(pthread_t thread) {
  // Without the handler the signal would end the process.
  if (wakeInstalled) pthread_kill(thread, SIGUSR2);
}

}  // namespace tressil::host
