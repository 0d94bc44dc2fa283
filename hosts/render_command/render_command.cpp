/*
 * Installs the interrupt handlers before the batch starts, then runs it with the options that
 * Conclude settled.
 */
#include "hosts/render_command/render_command.h"

#include <unistd.h>

#include <iostream>

#include "hosts/common/interrupt.h"
#include "hosts/render_command/batch.h"

namespace tressil::host {

int RenderCommand::Run() {
  InstallInterruptHandlers();
  return RunBatch(options_, std::cerr, isatty(STDERR_FILENO) != 0);
}

}  // namespace tressil::host
