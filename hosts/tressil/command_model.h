#pragma once
// The command's subcommands, options and arguments as plain records, read from
// the parser the command itself declares: what the shell completions and the
// manual's check are made from, so that neither can drift from the command.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tressil::host {

struct OptionModel {
  std::vector<std::string> names;  // "-o", "--output"; a positional's name ("AUDIO") alone
  std::string description;         // its first clause, as one line
  bool positional = false;
  bool takesValue = false;            // false: a flag
  bool valueOptional = false;         // given alone, it takes none
  bool repeats = false;               // a positional that takes any number of values
  bool path = false;                  // the value names a file or folder
  std::vector<std::string> choices;   // the only values it takes, if it checks for members
  std::vector<std::string> excludes;  // names of the options it cannot be given with
};

struct CommandModel {
  std::string name;
  std::string description;
  std::vector<OptionModel> options;  // named options and flags, help and version included
  std::vector<OptionModel> positionals;
  std::vector<CommandModel> subcommands;
};

// What `app` declares, its subcommands' too. Hidden options are left out.
// Names and choices are plain words (letters, digits, "-", "_", ".", "+"),
// which the scripts write unquoted; anything else throws std::invalid_argument.
CommandModel DescribeCommand(const CLI::App& app);

// The `tressil` command, from the same parser ParseCommandLine builds.
CommandModel DescribeTressil();

// The words with the separator between them.
std::string Join(const std::vector<std::string>& words, const char* separator);

// A shell function's name for a command or one of its subcommands:
// "_command_subcommand", with what a name may not hold made "_".
std::string FunctionName(const std::string& command, const std::string& subcommand);

}  // namespace tressil::host
