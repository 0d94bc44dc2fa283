#pragma once
// Whether the manual page shows every option and argument the command takes.

#include <string>
#include <string_view>
#include <vector>

#include "hosts/tressil/command_model.h"

namespace tressil::host {

// What the man page source `manual` leaves out, one line each: a subcommand
// without its section (`.SH "TRESSIL RENDER"`), or a name missing from where it
// belongs, a subcommand's in its section and the command's own in OPTIONS.
// Empty when nothing is missing.
std::vector<std::string> MissingFromManual(const CommandModel& command, std::string_view manual);

}  // namespace tressil::host
