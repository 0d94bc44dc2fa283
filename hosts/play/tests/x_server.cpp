/*
 * Runs an Xvfb of its own for a test and, on request, an openbox on it. The constructor learns the
 * display number through a pipe from the server, and only then can it start the window manager,
 * which needs that number. The destructor takes the two down in the opposite order.
 */
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "child_process.h"

namespace tressil::host::testing {

XServer::XServer(bool windowManager) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Xvfb writes the display it chose to fd 3 once it takes connections.
    dup2(ready[1], 3);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    // Reached only if exec failed. Exiting closes the child's end of the pipe, which the parent
    // sees as end of input.
    _exit(127);
  }
  // With its own write end open, the parent would never read end of input from a server that died,
  // and would wait out the timeout.
  close(ready[1]);
  std::string number;
  pollfd fd{ready[0], POLLIN, 0};
  // The number may arrive in pieces, so the newline marks it complete. The 20 seconds apply to
  // each wait, not to the whole loop.
  while (number.find('\n') == std::string::npos && poll(&fd, 1, 20000) > 0) {
    char buffer[32];
    const ssize_t got = read(ready[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  // "99\n" becomes ":99".
  display_ = ":" + number.substr(0, number.find('\n'));
  if (!windowManager) return;
  // Its own home, so that no one's settings change how it places windows.
  char home[] = "/tmp/tressil-wm-XXXXXX";
  // mkdtemp writes the final name over the X's, so `home` has to be a writable array.
  if (mkdtemp(home) == nullptr) throw std::runtime_error("mkdtemp failed");
  managerHome_ = home;
  const Environment environment = {
      {"DISPLAY", display_}, {"HOME", managerHome_}, {"XDG_CONFIG_HOME", managerHome_}};
  manager_ = fork();
  if (manager_ < 0) throw std::runtime_error("fork failed");
  if (manager_ == 0) {
    // Set after the fork, so the test's own environment stays as it was.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Ready once it has said so on the root window.
  for (int i = 0; i < 200; ++i) {
    const auto probe = RunProgram("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, environment);
    if (probe.exitCode == 0 && probe.out.find("window id") != std::string::npos) return;
    usleep(50'000);
  }
  // No destructor runs for a constructor that throws, so both processes and the home are cleared
  // away here.
  kill(manager_, SIGKILL);
  waitpid(manager_, nullptr, 0);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  std::filesystem::remove_all(managerHome_);
  throw std::runtime_error("the window manager did not start");
}

XServer::~XServer() {
  if (manager_ > 0) {
    kill(manager_, SIGTERM);
    // Waiting first means openbox has exited before its home is deleted.
    waitpid(manager_, nullptr, 0);
    std::filesystem::remove_all(managerHome_);
  }
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace tressil::host::testing
