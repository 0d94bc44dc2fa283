#include <unistd.h>

#include <ctime>
#include <iostream>

#include "interrupt.h"
#include "options.h"
#include "render_job.h"

int main(int argc, char** argv) {
  using namespace tressil::host;
  const CommandLine line =
      ParseCommandLine(argc, argv, std::cout, std::cerr, static_cast<std::uint32_t>(std::time(nullptr)));
  if (!line.render) return line.exitCode;
  InstallInterruptHandlers();
  return RunRender(line.options, std::cerr, isatty(STDERR_FILENO) != 0);
}
