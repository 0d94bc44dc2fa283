#include "hosts/tressil/command_model.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "hosts/tressil/command_line.h"

namespace tressil::host {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Up to the first "; " or ". " outside brackets: the rest is detail for --help
// and the manual.
std::string FirstClause(const std::string& text) {
  std::string clause;
  int depth = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '\n'; ++i) {
    const char c = text[i];
    depth += c == '(' || c == '[' ? 1 : c == ')' || c == ']' ? -1 : 0;
    if (depth <= 0 && (c == ';' || c == '.') && (i + 1 == text.size() || text[i + 1] == ' ')) break;
    clause += c;
  }
  return clause;
}

const std::string& PlainWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '+';
  });
  if (!plain) throw std::invalid_argument("not a plain word: '" + word + "'");
  return word;
}

std::vector<std::string> Names(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  if (names.empty()) names.push_back(option.get_single_name());
  for (const std::string& name : names) PlainWord(name);
  return names;
}

OptionModel DescribeOption(const CLI::Option& option) {
  OptionModel model;
  model.names = Names(option);
  model.description = FirstClause(option.get_description());
  model.positional = !option.nonpositional();
  model.takesValue = option.get_items_expected_max() > 0;  // a flag expects none
  model.valueOptional = model.takesValue && !model.positional && option.get_items_expected_min() == 0;
  model.repeats = model.positional && option.get_items_expected_max() > 1;
  if (model.takesValue) {
    // The type name is the value's type, then each check's own name:
    // "TEXT:{mp4,png,raw}" for a set of members, "TEXT:FILE" for an existing
    // file, plain "TEXT" for any text, which this command takes only for paths.
    const std::vector<std::string> parts = Split(option.get_type_name(), ':');
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::string& check = parts[i];
      if (check.size() >= 2 && check.front() == '{' && check.back() == '}') {
        model.choices = Split(check.substr(1, check.size() - 2), ',');
        for (const std::string& choice : model.choices) PlainWord(choice);
      } else if (check == "FILE" || check == "DIR" || check.rfind("PATH", 0) == 0) {
        model.path = true;
      }
    }
    if (parts.size() == 1 && parts.front() == "TEXT") model.path = true;
  }
  for (const CLI::Option* excluded : option.get_excludes()) {
    for (const std::string& name : Names(*excluded)) model.excludes.push_back(name);
  }
  return model;
}

}  // namespace

CommandModel DescribeCommand(const CLI::App& app) {
  CommandModel model;
  model.name = app.get_name().empty() ? std::string() : PlainWord(app.get_name());
  model.description = FirstClause(app.get_description());
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group().empty()) continue;  // hidden
    OptionModel described = DescribeOption(*option);
    (described.positional ? model.positionals : model.options).push_back(std::move(described));
  }
  for (const CLI::App* subcommand : app.get_subcommands([](const CLI::App*) { return true; })) {
    model.subcommands.push_back(DescribeCommand(*subcommand));
  }
  return model;
}

CommandModel DescribeTressil() {
  // A parse of --help declares every subcommand, as any parse does, and stops.
  // The values the subcommands held are gone once it returns: the parser is
  // only read here, never parsed again.
  const char* const argv[] = {"tressil", "--help"};
  std::ostringstream discarded;
  const CommandLine line = ParseCommandLine(2, argv, discarded, discarded, 0);
  return DescribeCommand(*line.parser);
}

std::string Join(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

std::string FunctionName(const std::string& command, const std::string& subcommand) {
  std::string name = "_" + command + (subcommand.empty() ? "" : "_" + subcommand);
  for (char& c : name) {
    if (c == '-' || c == '.' || c == '+') c = '_';
  }
  return name;
}

}  // namespace tressil::host
