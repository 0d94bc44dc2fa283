#pragma once
// The zsh completion function of a command, made from its description.

#include <string>

#include "hosts/tressil/command_model.h"

namespace tressil::host {

// The file `_NAME` for a folder on $fpath (its first line is `#compdef NAME`);
// sourced instead, it registers itself with compdef.
std::string ZshCompletion(const CommandModel& command);

}  // namespace tressil::host
