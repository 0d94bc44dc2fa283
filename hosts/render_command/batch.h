#pragma once
// A batch: many songs, each an independent render in a process of its own, so
// that each starts from the module as loaded and its frames are those of
// `tressil render SONG` whatever the other songs, their order and --jobs.

#include <iosfwd>

#include "hosts/render_command/options.h"

namespace tressil::host {

// Renders one song in this process, or, for a batch (several songs, --list,
// --shard, --tree or --report), every song of this process's share to its own
// output, options.jobs at once, and sums up; one that fails does not stop the
// others. SIGINT or SIGTERM (once or twice) ends every song's process before
// this returns; finished outputs stay. Returns 0 if all succeeded, else the
// status of the gravest failure (an interruption, then a failed render, then
// an error of the user's).
int RunBatch(const RenderOptions& options, std::ostream& err, bool errIsTerminal);

}  // namespace tressil::host
