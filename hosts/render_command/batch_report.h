#pragma once
// The report of a batch a machine can read: one JSON object a line for each
// song of this process's share, in the batch's order, then one with the
// summary. It is written under a temporary name and renamed into place, so a
// report that is there is whole.

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/render_command/options.h"
#include "hosts/render_command/render_job.h"

namespace tressil::host {

enum class SongState { NotStarted, Rendered, Skipped, Failed };

struct SongResult {
  std::size_t index = 0;
  std::string input;
  std::string output;
  SongState state = SongState::NotStarted;
  int status = 0;        // the song's exit status
  double seconds = 0.0;  // wall-clock time of its render
  bool interrupted = false;
  RenderOutcome outcome;
};

struct BatchCounts {
  std::int64_t rendered = 0;
  std::int64_t skipped = 0;
  std::int64_t failed = 0;
  std::int64_t notStarted = 0;
};

BatchCounts CountResults(const std::vector<SongResult>& results);

// "rendered", "skipped", "failed", "not started".
const char* StateName(SongState state);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// The report's lines.
std::string ReportText(const RenderOptions& options, const std::vector<SongResult>& results,
                       std::size_t total, int status);

// Writes the report to `path`; throws UserError if it cannot.
void WriteReport(const std::string& path, const std::string& text);

}  // namespace tressil::host
