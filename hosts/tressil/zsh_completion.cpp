/*
 * Builds the text of a zsh completion script from a CommandModel. Options and positionals become
 * quoted _arguments entries; each subcommand gets a function of its own, and the main function
 * hands over to it by the first word. Text passes through two layers of quoting, first for
 * _arguments and then for the shell, and the helpers must be applied in that order.
 */
#include "hosts/tressil/zsh_completion.h"

#include <sstream>

namespace tressil::host {
namespace {

// Inside '...': a quote ends the string, so it is closed, escaped and reopened.
std::string SingleQuoted(const std::string& text) {
  std::string quoted;
  // don't becomes don'\''t; the caller supplies the outer quotes.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted;
}

// A description or message inside an _arguments entry, where brackets and
// colons delimit the fields.
std::string FieldText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // The shell removes its quoting before _arguments parses the entry, so the field escapes go on
  // first. The other way round, the backslashes added by SingleQuoted would be escaped too.
  return SingleQuoted(escaped);
}

// Fixed choices win over path completion. The lone space makes zsh show the message without
// offering matches.
std::string Action(const OptionModel& option) {
  if (!option.choices.empty()) return "(" + Join(option.choices, " ") + ")";
  return option.path ? "_files" : " ";
}

// What an exclusion list calls an argument: its position, or "*" for the rest.
std::string ExclusionName(const CommandModel& command, const std::string& name) {
  // The count has to follow the numbering in Entries: with positionals IN and OUT, "OUT" becomes
  // "2". A name that matches no positional is taken as an option's and returned unchanged.
  int position = 1;
  for (const OptionModel& positional : command.positionals) {
    if (positional.names.front() == name) return positional.repeats ? "*" : std::to_string(position);
    if (!positional.repeats) ++position;
  }
  return name;
}

// "(-o --output)"{-o,--output}"[Output file]:output:_files", quoted for the script.
std::string OptionEntry(const CommandModel& command, const OptionModel& option) {
  std::vector<std::string> exclusive;
  for (const std::string& name : option.excludes) exclusive.push_back(ExclusionName(command, name));
  // The spellings of one option exclude each other, so --output is no longer offered once -o is
  // given.
  if (option.names.size() > 1) exclusive.insert(exclusive.begin(), option.names.begin(), option.names.end());
  std::string entry;
  if (!exclusive.empty()) entry += "'(" + Join(exclusive, " ") + ")'";
  // The braces stay outside the quotes so that the shell expands them into one entry per spelling.
  entry += option.names.size() > 1 ? "{" + Join(option.names, ",") + "}" : option.names.front();
  entry += "'[" + FieldText(option.description) + "]";
  if (option.takesValue) {
    // The last name without its dashes labels the value: --output gives "output". Two colons
    // instead of one mark the value as optional.
    std::string value = option.names.back();
    value.erase(0, value.find_first_not_of('-'));
    entry += (option.valueOptional ? "::" : ":") + FieldText(value) + ":" + SingleQuoted(Action(option));
  }
  return entry + "'";
}

std::vector<std::string> Entries(const CommandModel& command) {
  std::vector<std::string> entries;
  for (const OptionModel& option : command.options) entries.push_back(OptionEntry(command, option));
  int position = 1;
  for (const OptionModel& positional : command.positionals) {
    const std::string place = positional.repeats ? "*" : std::to_string(position++);
    entries.push_back("'" + place + ":" + FieldText(positional.names.front()) + ":" +
                      SingleQuoted(Action(positional)) + "'");
  }
  return entries;
}

void WriteArguments(std::ostream& out, const char* flags, const std::vector<std::string>& entries) {
  out << "  _arguments " << flags;
  for (const std::string& entry : entries) out << " \\\n    " << entry;
  out << "\n";
}

}  // namespace

std::string ZshCompletion(const CommandModel& command) {
  std::ostringstream out;
  const std::string main = FunctionName(command.name, "");
  out << "#compdef " << command.name << "\n# zsh completion for " << command.name
      << ", generated from the command's own parser when it is built.\n\n";
  for (const CommandModel& subcommand : command.subcommands) {
    out << FunctionName(command.name, subcommand.name) << "() {\n";
    WriteArguments(out, "-s -S", Entries(subcommand));
    out << "}\n\n";
  }

  std::vector<std::string> entries = Entries(command);
  if (!command.subcommands.empty()) {
    // The first word sets the state to `command`, the later ones to `argument`. The double colon
    // in '*::' narrows $words to those arguments, which is why $words[1] is the subcommand in the
    // case below.
    entries.push_back("'1: :->command'");
    entries.push_back("'*:: :->argument'");
  }
  out << main << "() {\n  local curcontext=$curcontext state line\n  typeset -A opt_args\n";
  WriteArguments(out, "-C", entries);
  if (!command.subcommands.empty()) {
    out << "  case $state in\n    command)\n      local -a commands=(\n";
    for (const CommandModel& subcommand : command.subcommands) {
      // Only shell quoting is needed here: _describe splits at the first colon, so later ones in
      // the description do no harm.
      out << "        '" << subcommand.name << ":" << SingleQuoted(subcommand.description) << "'\n";
    }
    out << "      )\n      _describe -t commands '" << command.name
        << " command' commands\n      ;;\n    argument)\n"
           "      curcontext=${curcontext%:*:*}:"
        << command.name << "-$words[1]:\n      case $words[1] in\n";
    for (const CommandModel& subcommand : command.subcommands) {
      out << "        " << subcommand.name << ") " << FunctionName(command.name, subcommand.name) << " ;;\n";
    }
    out << "      esac\n      ;;\n  esac\n";
  }
  // On the first autoloaded call the file's body runs in place of the function, so it must also
  // call the function it has just defined, or that first completion would offer nothing.
  out << "}\n\n"
         "# Autoloaded from $fpath, the file is the function's body: define, then complete.\n"
         "if [[ $funcstack[1] == "
      << main << " ]]; then\n  " << main << " \"$@\"\nelse\n  compdef " << main << " " << command.name
      << "\nfi\n";
  return out.str();
}

}  // namespace tressil::host
