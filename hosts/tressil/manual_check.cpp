/*
 * Searches man page source for each name in a command model, as a whole word. The source first
 * loses its roff escapes, then is split into sections keyed by upper-case title. Names are looked
 * up only in the section they belong to, so an option described under another heading still counts
 * as missing.
 */
#include "hosts/tressil/manual_check.h"

#include <cctype>
#include <map>
#include <sstream>

namespace tressil::host {
namespace {

// The page's text without roff's font changes, with "\-" as a plain hyphen.
std::string PlainText(std::string_view roff) {
  std::string text;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] != '\\' || i + 1 == roff.size()) {
      text += roff[i];
      continue;
    }
    const char escape = roff[i + 1];
    if (escape == '-') {
      text += '-';
      ++i;
    } else if (escape == '&') {
      ++i;
    } else if (escape == 'f' && i + 2 < roff.size()) {
      // The loop's own ++i passes the escape's last character: "\fB" moves i by 2 and then 1,
      // "\f(CW" by 4 and then 1.
      i += roff[i + 2] == '(' ? 4 : 2;  // \fB, or \f(CW
    } else {
      // Any other escape keeps its backslash, and the character after it is read on the next turn.
      text += roff[i];
    }
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each .SH section's text under its title, upper case and without quotes.
std::map<std::string, std::string> Sections(const std::string& text) {
  std::map<std::string, std::string> sections;
  // Points into the map, whose elements stay put while others are added. Null until the first .SH,
  // so lines before it are dropped; a repeated title appends to the same text.
  std::string* current = nullptr;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".SH", 0) == 0) {
      std::string title;
      for (const char c : line.substr(3)) {
        if (c != '"') title += c;
      }
      title.erase(0, title.find_first_not_of(' '));
      title.erase(title.find_last_not_of(' ') + 1);
      current = &sections[Upper(title)];
    } else if (current != nullptr) {
      *current += line + "\n";
    }
  }
  return sections;
}

// The hyphen belongs to names, which also keeps "-o" from matching inside "--output", where
// another hyphen stands before it.
bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; }

// `name` as a whole word: "--frames" is not found in "--frames-per-second".
bool Shows(const std::string& text, const std::string& name) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool startsWord = at == 0 || !NameChar(text[at - 1]);
    const std::size_t end = at + name.size();
    if (startsWord && (end == text.size() || !NameChar(text[end]))) return true;
  }
  return false;
}

// Each spelling is checked by itself: a page with "--output" but no "-o" still gets a line for
// "-o".
void CheckNames(const CommandModel& command, const std::string& section, const std::string& where,
                std::vector<std::string>& missing) {
  for (const auto* group : {&command.options, &command.positionals}) {
    for (const OptionModel& option : *group) {
      for (const std::string& name : option.names) {
        if (!Shows(section, name)) missing.push_back(name + " is not in " + where);
      }
    }
  }
}

}  // namespace

std::vector<std::string> MissingFromManual(const CommandModel& command, std::string_view manual) {
  const std::map<std::string, std::string> sections = Sections(PlainText(manual));
  std::vector<std::string> missing;
  const auto options = sections.find("OPTIONS");
  if (options == sections.end()) {
    missing.push_back("there is no OPTIONS section");
  } else {
    CheckNames(command, options->second, "OPTIONS", missing);
  }
  for (const CommandModel& subcommand : command.subcommands) {
    const std::string title = Upper(command.name + " " + subcommand.name);
    const auto section = sections.find(title);
    if (section == sections.end()) {
      missing.push_back("there is no section " + title);
    } else {
      CheckNames(subcommand, section->second, title, missing);
    }
  }
  return missing;
}

}  // namespace tressil::host
