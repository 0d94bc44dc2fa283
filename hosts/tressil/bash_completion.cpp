/*
 * Builds the script as text in three layers: two helpers that fill COMPREPLY, a function for the
 * top level and one per subcommand, and the registered entry function. When the user presses Tab,
 * the entry function works out `cur`, `option` and the subcommand from COMP_WORDS, then calls the
 * matching function, which reads those variables through bash's dynamic scope.
 */
#include "hosts/tressil/bash_completion.h"

#include <sstream>

namespace tressil::host {
namespace {

// One command's completion: the values of the option before the cursor, else
// its options after a "-", else what its arguments take.
// Helpers and the top level are "_" + main, so that no subcommand's name can
// collide with them.
void WriteCommandFunction(std::ostream& out, const std::string& main, const std::string& name,
                          const CommandModel& command) {
  // `main` already starts with an underscore: for "tressil" it is "_tressil", so the helper is
  // "__tressil_words", while a subcommand named "words" would get "_tressil_words".
  const std::string words = "_" + main + "_words", paths = "_" + main + "_paths";
  std::vector<std::string> pathOptions, otherOptions, names;
  std::ostringstream values;
  for (const OptionModel& option : command.options) {
    names.insert(names.end(), option.names.begin(), option.names.end());
    if (!option.takesValue) continue;
    // Fixed choices need an arm of their own, such as `-f|--format) __tressil_words "mp4 png";
    // return ;;`. Options without choices are collected and share one arm for paths and one for
    // the rest.
    if (!option.choices.empty()) {
      values << "    " << Join(option.names, "|") << ") " << words << " \"" << Join(option.choices, " ")
             << "\"; return ;;\n";
    } else {
      std::vector<std::string>& group = option.path ? pathOptions : otherOptions;
      group.insert(group.end(), option.names.begin(), option.names.end());
    }
  }
  // An arm with no names before its ")" would be a syntax error in bash, hence the checks for
  // empty groups.
  if (!pathOptions.empty()) values << "    " << Join(pathOptions, "|") << ") " << paths << "; return ;;\n";
  // Nothing can be suggested for these values; returning leaves COMPREPLY empty instead of
  // offering options or arguments in the value's place.
  if (!otherOptions.empty()) values << "    " << Join(otherOptions, "|") << ") return ;;\n";

  out << name << "() {\n";
  if (!values.str().empty()) out << "  case $option in\n" << values.str() << "  esac\n";
  out << "  if [[ $cur == -* ]]; then\n    " << words << " \"" << Join(names, " ") << "\"\n";
  std::vector<std::string> subcommands;
  for (const CommandModel& subcommand : command.subcommands) subcommands.push_back(subcommand.name);
  // One positional that takes a path is enough to offer files, but subcommand names take
  // precedence. With neither, no `else` is written, as bash rejects an empty one.
  bool argumentPaths = false;
  for (const OptionModel& positional : command.positionals) argumentPaths |= positional.path;
  if (!subcommands.empty()) {
    out << "  else\n    " << words << " \"" << Join(subcommands, " ") << "\"\n";
  } else if (argumentPaths) {
    out << "  else\n    " << paths << "\n";
  }
  out << "  fi\n}\n\n";
}

}  // namespace

std::string BashCompletion(const CommandModel& command) {
  std::ostringstream out;
  const std::string main = FunctionName(command.name, "");
  out << "# bash completion for " << command.name
      << ", generated from the command's own parser when it is built.\n\n"
         "# Dynamic scope: these read the caller's `cur`.\n_"
      << main
      << "_words() {\n"
         "  mapfile -t COMPREPLY < <(compgen -W \"$1\" -- \"$cur\")\n"
         "}\n\n_"
      << main
      << "_paths() {\n"
         "  compopt -o filenames 2>/dev/null\n"
         "  mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "}\n\n";
  WriteCommandFunction(out, main, "_" + main + "_top", command);
  for (const CommandModel& subcommand : command.subcommands) {
    WriteCommandFunction(out, main, FunctionName(command.name, subcommand.name), subcommand);
  }

  // Only the top level's options matter here, because the loop in the script stops at the
  // subcommand.
  std::vector<std::string> valueOptions, subcommands;
  for (const OptionModel& option : command.options) {
    if (option.takesValue) valueOptions.insert(valueOptions.end(), option.names.begin(), option.names.end());
  }
  out << main
      << "() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} option=\"\" command=\"\" i\n"
         "  COMPREPLY=()\n"
         "  # The option whose value is at the cursor: \"--format p\", or \"--format=p\",\n"
         "  # which bash splits into three words.\n"
         "  if [[ $cur == \"=\" ]]; then\n"
         "    option=${COMP_WORDS[COMP_CWORD - 1]} cur=\"\"\n"
         "  elif ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == \"=\" ]]; then\n"
         "    option=${COMP_WORDS[COMP_CWORD - 2]}\n"
         "  elif ((COMP_CWORD >= 1)); then\n"
         "    option=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  fi\n"
         "  # The subcommand: the first word that is neither an option nor its value.\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n";
  // Steps over the option's value, so that it is not mistaken for a subcommand: with `-x render
  // play`, where -x takes a value, i goes from 1 to 3 and `play` is chosen.
  if (!valueOptions.empty()) out << "      " << Join(valueOptions, "|") << ") ((i++)) ;;\n";
  for (const CommandModel& subcommand : command.subcommands) subcommands.push_back(subcommand.name);
  if (!subcommands.empty()) {
    out << "      " << Join(subcommands, "|") << ") command=${COMP_WORDS[i]}; break ;;\n";
  }
  out << "    esac\n  done\n  case $command in\n";
  for (const CommandModel& subcommand : command.subcommands) {
    out << "    " << subcommand.name << ") " << FunctionName(command.name, subcommand.name) << " ;;\n";
  }
  // `command` stays empty until a subcommand stands before the cursor, so a name still being typed
  // is completed by the top function.
  out << "    *) _" << main << "_top ;;\n  esac\n}\n\ncomplete -F " << main << " " << command.name << "\n";
  return out.str();
}

}  // namespace tressil::host
