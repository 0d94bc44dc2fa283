/*
 * Registers the `web` subcommand and runs the page server behind it. The constructor binds the
 * parser's options to options_, so Run reads what parsing left there. Run finds the folder, starts
 * the server, announces its address, asks for a browser if wanted and then stays in the serving
 * loop until interrupted. An exception on the way becomes the exit code through ReportFailure.
 */
#include "hosts/web/web_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>

#include "hosts/common/failure.h"
#include "hosts/common/interrupt.h"
#include "hosts/common/message.h"
#include "hosts/web/site_folder.h"
#include "hosts/web/site_server.h"

extern char** environ;

namespace tressil::host {
namespace {

// The desktop's browser at `address`, through xdg-open, its output quieted;
// reaped when the server stops (it returns as soon as the browser is asked).
pid_t OpenInBrowser(const std::string& address, std::ostream& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-open";
  std::string url = address;
  char* argv[] = {program, url.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno. A failure is only
  // reported, and the 0 returned lets serving go on.
  const int error = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    Message(err) << "cannot open a browser (xdg-open: " << std::strerror(error) << "); open " << address
                 << " yourself";
    return 0;
  }
  return pid;
}

}  // namespace

WebCommand::WebCommand(CLI::App& command, std::uint32_t) {
  parser_ = command.add_subcommand(
      "web",
      "Serve the browser page (the scene in WebAssembly, for songs, the microphone and other tabs) on "
      "127.0.0.1 and print its address; Ctrl-C stops.");
  parser_->add_option("--port", options_.port, "Port on 127.0.0.1 (default 8000; 0 takes a free one)")
      ->check(CLI::Range(0, 65535))
      ->type_name("N");
  parser_->add_flag("--open", options_.open, "Also open the page in the desktop's browser (xdg-open)");
  parser_
      ->add_option("--site", options_.site,
                   "Serve the site in DIR (default: the installed one, else the build tree's)")
      ->type_name("DIR");
}

int WebCommand::Run() {
  InstallInterruptHandlers();
  try {
    const std::string folder = FindSiteFolder(options_.site);
    SiteServer server(folder, options_.port);
    // The port is read back from the server because port 0 asks for whichever one is free.
    const std::string address = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    Message(std::cerr) << "serving " << folder << " at " << address << " (Ctrl-C stops)";
    // Run's messages go to stderr and the bare address to stdout, flushed at once, so a script can
    // read it while the server runs.
    std::cout << address << std::endl;
    const pid_t browser = options_.open ? OpenInBrowser(address, std::cerr) : 0;
    server.ServeUntilInterrupted();
    // WNOHANG keeps a still-running xdg-open from delaying the exit. The guard matters because
    // waitpid takes a pid of 0 as any child in the process group.
    if (browser > 0) waitpid(browser, nullptr, WNOHANG);
    Say(std::cerr, "stopped");
    return 0;
  } catch (...) {
    return ReportFailure(std::cerr, std::current_exception(), Leftover{});
  }
}

}  // namespace tressil::host
