#pragma once
// While one lives, what the sound libraries SDL loads write to standard error
// (ALSA's own lines, say, when there is no sound server) goes nowhere: the
// viewer says what failed in one line of its own.

namespace tressil::host {

class QuietSoundLibrary {
 public:
  QuietSoundLibrary();
  ~QuietSoundLibrary();
  QuietSoundLibrary(const QuietSoundLibrary&) = delete;
  QuietSoundLibrary& operator=(const QuietSoundLibrary&) = delete;

 private:
  int saved_ = -1;
};

// Whether SDL plays and captures through a sound server (not straight to a device).
bool OnSoundServer();

}  // namespace tressil::host
