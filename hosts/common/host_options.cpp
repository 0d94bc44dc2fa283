/*
 * Declares command-line options whose values stay text: CLI11 writes the text into the caller's
 * string, and a validator built by Check only tests whether it parses. The parsed value is thrown
 * away, so the caller parses the text again to use it. The strings and flags are bound by
 * reference and must outlive the parsing of the command line.
 */
#include "hosts/common/host_options.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>

#include "hosts/common/between_mode.h"
#include "hosts/common/option_values.h"

namespace tressil::host {
namespace {

// A check that passes the text when `parses` reads it, and says what was
// expected when not.
template <typename Parse>
CLI::Validator Check(Parse parses, std::string expected, const std::string& type) {
  // The validator runs later, when the command line is parsed, so it holds its own copies of the
  // parser and the wording.
  return CLI::Validator(
      [parses, expected](std::string& text) {
        // CLI11 takes an empty string as a pass and any other text as the error to report.
        return parses(text) ? std::string() : expected + ", got '" + text + "'";
      },
      type);
}

// "{clear,keep,fade}": the form in which the completions read an option's choices.
std::string BetweenChoices() {
  std::string names;
  // The first name gets the opening brace and each later one a comma, so the separator depends
  // only on whether names is still empty.
  for (const BetweenModeName& mode : kBetweenModes)
    names += std::string(names.empty() ? "{" : ",") + mode.name;
  return names + "}";
}

std::string BetweenList() {
  std::string names;
  for (std::size_t i = 0; i < kBetweenModes.size(); ++i) {
    // With three modes, i = 1 adds a comma and i = 2, the last, adds " or ", giving "clear, keep
    // or fade".
    if (i > 0) names += i + 1 == kBetweenModes.size() ? " or " : ", ";
    names += kBetweenModes[i].name;
  }
  return names;
}

}  // namespace

// capture_default_str reads the string at this moment for the help text, so the caller must set
// the default before the call.
CLI::Option* AddSizeOption(CLI::App& app, std::string& text, const std::string& help) {
  return app.add_option("--size", text, help)
      ->check(Check([](const std::string& t) { return ParseSize(t).has_value(); }, SizeExpected(), "WxH"))
      ->capture_default_str();
}

CLI::Option* AddFpsOption(CLI::App& app, std::string& text, const std::string& help) {
  return app.add_option("--fps", text, help)
      ->check(Check([](const std::string& t) { return ParseFrameRate(t).has_value(); }, FrameRateExpected(),
                    "FPS"))
      ->capture_default_str();
}

// No default is captured here, so the help shows none for the seed.
CLI::Option* AddSeedOption(CLI::App& app, std::string& text, const std::string& help) {
  return app.add_option("--seed", text, help)
      ->check(Check([](const std::string& t) { return ParseSeed(t).has_value(); }, SeedExpected(), "SEED"));
}

CLI::Option* AddBetweenOption(CLI::App& app, std::string& text, const std::string& help) {
  return app.add_option("--between", text, help)
      ->check(Check([](const std::string& t) { return ParseBetweenMode(t).has_value(); },
                    "expected " + BetweenList(), BetweenChoices()))
      ->capture_default_str();
}

CLI::Option* AddSecondsOption(CLI::App& app, const std::string& name, std::string& text, double least,
                              const std::string& help) {
  // The limit is captured by value because the check runs after this function has returned.
  return app.add_option(name, text, help)
      ->check(Check([least](const std::string& t) { return ParseSeconds(t, least).has_value(); },
                    SecondsExpected(least), "TIME"));
}

CLI::Option* AddWholeOption(CLI::App& app, const std::string& name, std::string& text, long long least,
                            long long most, const std::string& help) {
  return app.add_option(name, text, help)
      ->check(Check([least, most](const std::string& t) { return ParseWhole(t, least, most).has_value(); },
                    WholeExpected(least, most), "N"));
}

CLI::Option* AddOverwriteFlags(CLI::App& app, bool& replace, const std::string& replaceHelp, bool* keep,
                               const std::string& keepHelp) {
  CLI::Option* overwrite = app.add_flag("-y,--overwrite", replace, replaceHelp);
  // CLI11 applies an exclusion in both directions, so declaring it on one flag is enough. With a
  // null keep the second flag does not exist and the command line refuses it.
  if (keep != nullptr) app.add_flag("-n,--no-overwrite", *keep, keepHelp)->excludes(overwrite);
  return overwrite;
}

CLI::Option* AddQuietFlags(CLI::App& app, bool& quiet, const std::string& quietHelp, bool* verbose,
                           const std::string& verboseHelp) {
  CLI::Option* q = app.add_flag("-q,--quiet", quiet, quietHelp);
  if (verbose != nullptr) app.add_flag("-v,--verbose", *verbose, verboseHelp)->excludes(q);
  return q;
}

std::string SongFileProblem(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "cannot open '" + path + "': " + std::strerror(errno);
  // stat follows symbolic links, so a link to a folder is refused as well. Only folders are turned
  // away here: a pipe or a device passes.
  if (S_ISDIR(status.st_mode)) return "'" + path + "' is a folder, not an audio file";
  return std::string();
}

}  // namespace tressil::host
