#pragma once
// The bash completion script of a command, made from its description.

#include <string>

#include "hosts/tressil/command_model.h"

namespace tressil::host {

// A script that defines the completion function and registers it for
// `command.name` with `complete -F`. It uses bash's builtins alone.
std::string BashCompletion(const CommandModel& command);

}  // namespace tressil::host
