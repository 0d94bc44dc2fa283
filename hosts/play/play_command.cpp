#include "hosts/play/play_command.h"

#include <SDL.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "hosts/common/errors.h"
#include "hosts/common/failure.h"
#include "hosts/common/sanitizer.h"
#include "hosts/play/live_window.h"
#include "hosts/play/quiet_sound_library.h"
#include "hosts/play/sound_capture.h"
#include "hosts/play/viewer.h"

namespace tressil::host {
namespace {

// SDL for one session: its subsystems, shut down at the end whatever happens.
class SdlSession {
 public:
  explicit SdlSession(const PlayOptions& o) {
    if (o.source == PlaySource::Capture || o.source == PlaySource::ListDevices) PrepareCaptureDrivers();
    SDL_SetHint(SDL_HINT_APP_NAME, "Tressil");
    if (o.source != PlaySource::ListDevices) {
      if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        throw UserError(std::string("no display to show the scene on (") + SDL_GetError() + ")");
      }
      video_ = true;
      // SDL falls back on drivers that draw into memory; asked for, they serve
      // tests, but by default they would show nothing to anyone.
      const char* driver = SDL_GetCurrentVideoDriver();
      const bool hidden =
          driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
      if (hidden && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        throw UserError(
            "no display to show the scene on (none could be opened; DISPLAY or WAYLAND_DISPLAY names it)");
      }
    }
    const bool sound = o.source == PlaySource::Capture || o.source == PlaySource::ListDevices ||
                       (o.source == PlaySource::Files && !o.noSound);
    if (sound) {
      const bool started = [] {
        const QuietSoundLibrary quiet;
        return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
      }();
      if (!started) {
        const std::string why = SDL_GetError();
        if (o.source == PlaySource::Files) {
          throw UserError("no sound device (" + why + "); --no-sound watches without sound");
        }
        throw UserError("no sound system to capture from (" + why + ")");
      }
      audio_ = true;
    }
  }
  ~SdlSession() {
    if (audio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL's shutdown puts Xlib's own error handler back before it closes the
    // display, and a window destroyed from outside has left errors to come
    // that would end the process there; the process ends right after anyway.
    if (WindowDestroyedFromOutside()) return;
#ifndef TRESSIL_ADDRESS_SANITIZER
    SDL_Quit();
#else
    // SDL_Quit unloads the display's libraries, and what they keep for the
    // process's life would then count as leaked, with no name to tell whose.
    // The process ends right after; the X server closes the window.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
#endif
  }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;

 private:
  bool video_ = false;
  bool audio_ = false;
};

int ListDevices(std::ostream& out) {
  const auto devices = ListCaptureDevices();
  if (devices.empty())
    throw UserError("there is nothing to capture from here (no sound server or device lists one)");
  for (const auto& device : devices) out << ListedName(device) << "\n";
  out << std::flush;
  return 0;
}

}  // namespace

int PlayCommand::Run() { return RunPlay(options_, std::cout, std::cerr); }

int RunPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
  // Characters as the environment's locale has them, for titles in any
  // language; UTF-8 where it names none that can (names are UTF-8 here).
  // Only the character type: numbers are written the same everywhere.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  try {
    SdlSession sdl(options);
    if (options.source == PlaySource::ListDevices) return ListDevices(out);
    Viewer viewer(options, err);
    viewer.Run();
    return viewer.Status();
  } catch (...) {
    return ReportFailure(err, std::current_exception(), {options.recordPath.empty() ? "" : "recording", ""});
  }
}

}  // namespace tressil::host
