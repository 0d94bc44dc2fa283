#include "hosts/common/interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

// What the handler shares with the threads. Lock-free atomics are safe in a
// handler, and their ordering holds whichever thread the signal lands on.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The clean-up path, handed over to the handler in a fixed buffer (never
// reallocated). The main thread writes the buffer only while `published` is
// false and the handler has not started reading; the handler reads it only
// once it has said so in `reading` and then seen `published` true. With
// sequentially consistent order on both flags, one of the two always sees the
// other's mark: the handler never reads a half-written path.
char cleanupPath[4096] = {};
bool cleanupFolder = false;
std::atomic<bool> published{false};
std::atomic<bool> reading{false};
static_assert(std::atomic<bool>::is_always_lock_free);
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
  int none = 0;
  if (interrupted.compare_exchange_strong(none, signal)) return;
  // A second signal: remove what is being written, and go.
  reading.store(true);
  if (published.load()) {
    if (cleanupFolder) {
      RemoveFolderInHandler(cleanupPath);
    } else {
      unlink(cleanupPath);
    }
  }
  _exit(SignalExitStatus(signal));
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
  if (interrupted.load() != 0) throw Interrupted();
}

bool InterruptRequested() { return interrupted.load() != 0; }

int InterruptSignal() { return interrupted.load(); }

void TakeBackInterrupts() {
  // Ignored dispositions survive exec: a script that starts a job in the
  // background leaves SIGINT ignored, and a host that only installs its
  // handler when none is set (as a window toolkit does) would keep it so.
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      std::signal(signal, SIG_DFL);
    }
  }
}

void SetEmergencyCleanupPath(const char* path, bool folder) {
  published.store(false);
  // The handler is on its way out, with what it saw: leave the buffer to it.
  if (reading.load()) return;
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= sizeof cleanupPath) return;
  std::memcpy(cleanupPath, path, std::strlen(path) + 1);
  cleanupFolder = folder;
  published.store(true);
}

void WakeThread(pthread_t thread) {
  // Without the handler the signal would end the process.
  if (wakeInstalled) pthread_kill(thread, SIGUSR2);
}

}  // namespace tressil::host
