/*
 * Declares the batch options, so that parsing the command line fills a BatchOptions, and reads the
 * list of songs one of them names. A shard's text goes through the same parser twice: in the
 * option's check, which answers bad text with a message, and in its callback, which stores the
 * result. Parsing stores only the list's path; its songs are read when ReadSongList is called.
 */
#include "hosts/render_command/batch_options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "hosts/common/errors.h"
#include "hosts/common/option_values.h"

namespace tressil::host {

std::optional<Shard> ParseShard(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto count = ParseWhole(text.substr(slash + 1), 1, kMostShards);
  if (!count) return std::nullopt;
  // The count is parsed first because it bounds the index: "3/4" gives index 3, while "4/4" is
  // refused, the highest index being 3.
  const auto index = ParseWhole(text.substr(0, slash), 0, *count - 1);
  if (!index) return std::nullopt;
  return Shard{*index, *count};
}

void DeclareBatchOptions(CLI::App& render, BatchOptions& batch) {
  render.add_option("--list", batch.listPath,
                    "Also render the songs FILE names, one a line ('-': standard input; blank lines and "
                    "lines starting with # are skipped)");
  render
      .add_option("--tree", batch.treeRoot,
                  "Keep each song's folder under ROOT as a folder under --output: A/x.flac becomes "
                  "OUT/A/x.mp4")
      ->check(CLI::ExistingDirectory);
  render
      .add_option_function<std::string>(
          "--shard", [&batch](const std::string& text) { batch.shard = ParseShard(text); },
          "Render only every N-th song from the I-th (0-based) of all those given, for N processes that "
          "share one list")
      ->type_name("I/N")
      ->check(CLI::Validator(
          [](std::string& text) {
            return ParseShard(text) ? std::string()
                                    : "expected I/N with 0 <= I < N <= " + std::to_string(kMostShards) +
                                          ", got '" + text + "'";
          },
          "I/N"));
  render.add_option("--report", batch.reportPath,
                    "Write one JSON object a song and a closing summary to FILE (one file per process)");
}

std::vector<std::string> ReadSongList(const std::string& path) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) throw UserError("cannot read the list '" + path + "': " + std::strerror(errno));
    in = &file;
  }
  std::vector<std::string> songs;
  for (std::string line; std::getline(*in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The blank test comes first, so front() is never called on an empty line. Only a '#' in the
    // first column skips a line, and spaces around a name stay part of it.
    if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
    songs.push_back(line);
  }
  // The end of the input also ends the loop; bad() tells a read error from a finished list.
  if (in->bad()) throw UserError("cannot read the list '" + path + "': " + std::strerror(errno));
  return songs;
}

}  // namespace tressil::host
