#pragma once
// A real X server for the viewer's tests: Xvfb on a free display of its own,
// started by the test and stopped by its process id.

#include <sys/types.h>

#include <string>

namespace tressil::host::testing {

class XServer {
 public:
  // A 1024x768 screen of 24-bit colour. Throws if Xvfb cannot be started.
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& Display() const { return display_; }
  static constexpr int kScreenWidth = 1024;
  static constexpr int kScreenHeight = 768;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace tressil::host::testing
