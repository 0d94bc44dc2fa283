#pragma once
// The options `render` and `play` share, declared once: each takes its text
// and checks it with the value parsers of option_values.h, so that both
// commands accept and refuse the same texts with the same words.

#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tressil::host {

// --size WxH.
CLI::Option* AddSizeOption(CLI::App& app, std::string& text, const std::string& help);
// --fps N, N/M or a decimal.
CLI::Option* AddFpsOption(CLI::App& app, std::string& text, const std::string& help);
// --seed N.
CLI::Option* AddSeedOption(CLI::App& app, std::string& text, const std::string& help);
// --between clear|keep|fade.
CLI::Option* AddBetweenOption(CLI::App& app, std::string& text, const std::string& help);
// An option of seconds from `least` (`name` as CLI11 takes it: "--start").
CLI::Option* AddSecondsOption(CLI::App& app, const std::string& name, std::string& text, double least,
                              const std::string& help);
// An option of a whole number from `least` to `most`.
CLI::Option* AddWholeOption(CLI::App& app, const std::string& name, std::string& text, long long least,
                            long long most, const std::string& help);
// -y/--overwrite, and -n/--no-overwrite when `keepHelp` is given; they exclude each other.
CLI::Option* AddOverwriteFlags(CLI::App& app, bool& replace, const std::string& replaceHelp,
                               bool* keep = nullptr, const std::string& keepHelp = "");
// -q/--quiet, and -v/--verbose when `verboseHelp` is given; they exclude each other.
CLI::Option* AddQuietFlags(CLI::App& app, bool& quiet, const std::string& quietHelp, bool* verbose = nullptr,
                           const std::string& verboseHelp = "");

// What is wrong with `path` as a song to read, in the words both commands use
// ("cannot open 'x': why", "'x' is a folder, ..."); empty when it can be read.
std::string SongFileProblem(const std::string& path);

}  // namespace tressil::host
