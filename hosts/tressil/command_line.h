#pragma once
// The command line: `tressil SUBCOMMAND [options]`, `tressil --help`, `--version`.

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "hosts/common/subcommand.h"

namespace tressil::host {

struct CommandLine {
  std::shared_ptr<CLI::App> parser;    // what the subcommand was declared on, kept for it
  std::unique_ptr<Subcommand> chosen;  // null: nothing to do but exit with exitCode
  int exitCode = 0;
};

// Parses the arguments. Help and the version go to `out`; an error is one line
// on `err` and exit code 2. An unset seed becomes `clockSeed`.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                             std::uint32_t clockSeed);

}  // namespace tressil::host
