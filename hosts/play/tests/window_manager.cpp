/*
 * Runs openbox as a child process on the given display and holds the constructor back until the
 * root window names a window manager, so windows opened afterwards are managed.
 */
#include "window_manager.h"

#include <signal.h>

#include <stdexcept>
#include <thread>

namespace tressil::host::testing {

WindowManager::WindowManager(const std::string& display) {
  const Environment environment = {
      {"DISPLAY", display}, {"HOME", home_.Path().string()}, {"XDG_CONFIG_HOME", home_.Path().string()}};
  manager_ = std::make_unique<Child>("openbox", std::vector<std::string>{"--sm-disable"}, environment);
  // Ready once it has said so on the root window.
  for (int i = 0; i < 200; ++i) {
    const auto probe = RunProgram("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, environment);
    // xprop can exit with 0 while the property is still unset, so its output must name a window
    // too.
    if (probe.exitCode == 0 && probe.out.find("window id") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the window manager did not start");
}

WindowManager::~WindowManager() {
  manager_->Signal(SIGTERM);
  manager_->Wait(std::chrono::seconds(10));
}

}  // namespace tressil::host::testing
