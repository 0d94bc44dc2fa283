#pragma once
// What a batch will do, settled before anything is written: every song of the
// command line and the list in order, each one's output, and this process's
// share of them. Whatever the batch would destroy is refused here: an output
// that is any input of the batch, or two songs that would share an output.

#include <cstddef>
#include <string>
#include <vector>

#include "hosts/render_command/file_id.h"
#include "hosts/render_command/options.h"

namespace tressil::host {

struct BatchSong {
  std::size_t index = 0;  // in the whole batch, from 0
  std::string input;
  std::string output;
};

struct BatchPlan {
  std::vector<BatchSong> songs;  // this process's share (all of them without --shard)
  std::size_t total = 0;         // songs in the whole batch
  std::vector<FileId> inputs;    // of the whole batch
};

// Throws UserError, with the names involved, for a batch that would write over
// one of its inputs or write two songs to one output, for a song outside the
// --tree folder, for a report that is an input or an output, and for a batch
// with no song.
BatchPlan PlanBatch(const RenderOptions& options);

// The output of `input` in a batch of `options`: its name with the format's
// extension, in the output folder, under its folder below --tree.
std::string BatchOutput(const RenderOptions& options, const std::string& input);

}  // namespace tressil::host
