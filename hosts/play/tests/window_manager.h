#pragma once
// A real window manager (Debian's openbox) on a test's X server, in a home of
// its own so that no one's settings change how it places windows; started by
// the test and stopped by its process id.

#include <memory>
#include <string>

#include "child_process.h"

namespace tressil::host::testing {

class WindowManager {
 public:
  // Returns once it manages the display. Throws if it does not start.
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  Scratch home_;
  std::unique_ptr<Child> manager_;
};

}  // namespace tressil::host::testing
