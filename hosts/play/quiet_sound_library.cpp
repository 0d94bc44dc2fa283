/*
 * Sends standard error to /dev/null while a QuietSoundLibrary lives, and tells from SDL's driver
 * name whether sound goes through a server.
 */
#include "hosts/play/quiet_sound_library.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tressil::host {

QuietSoundLibrary::QuietSoundLibrary() {
  // Text buffered earlier must still reach the real standard error.
  std::fflush(stderr);
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    // Tells the destructor there is nothing to restore.
    saved_ = -1;
  }
  if (null >= 0) close(null);
}

QuietSoundLibrary::~QuietSoundLibrary() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

bool OnSoundServer() {
  const char* driver = SDL_GetCurrentAudioDriver();
  // The driver is null until SDL's audio is started, which gives false.
  return driver != nullptr && (std::strcmp(driver, "pulseaudio") == 0 ||
                               std::strcmp(driver, "pipewire") == 0 || std::strcmp(driver, "jack") == 0);
}

}  // namespace tressil::host
