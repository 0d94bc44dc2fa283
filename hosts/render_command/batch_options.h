#pragma once
// The options that make a render a batch: songs from a list, a share of them
// (--shard), outputs in a tree of folders, and a report a machine can read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/render_command/file_id.h"

namespace CLI {
class App;
}  // namespace CLI

namespace tressil::host {

inline constexpr std::int64_t kMostShards = 1'000'000;

// Every count-th song from the index-th (0-based), in the order given.
struct Shard {
  std::int64_t index = 0;
  std::int64_t count = 1;
};

struct BatchOptions {
  std::string listPath;        // --list: one song a line; "-": standard input
  std::string treeRoot;        // --tree: the songs' folders under it are kept under the output folder
  std::optional<Shard> shard;  // --shard I/N
  std::string reportPath;      // --report: one JSON object a song, then a summary
  bool outputFolder = false;   // --output names the folder the outputs go to, made as needed
  std::vector<FileId> inputs;  // every input of the batch, never written over by any of its renders

  // Whether these options ask for a batch whatever the number of songs.
  bool Asked() const { return !listPath.empty() || !treeRoot.empty() || shard || !reportPath.empty(); }
};

// Declares --list, --tree, --shard and --report on `render`, writing into `batch`.
void DeclareBatchOptions(CLI::App& render, BatchOptions& batch);

// "I/N" with 0 <= I < N; nullopt otherwise.
std::optional<Shard> ParseShard(std::string_view text);

// The songs a list names, one a line, in order; blank lines and lines that
// start with '#' are skipped, and a line's ending (LF or CRLF) is not part of
// its name. "-" reads standard input. Throws UserError if it cannot be read.
std::vector<std::string> ReadSongList(const std::string& path);

}  // namespace tressil::host
