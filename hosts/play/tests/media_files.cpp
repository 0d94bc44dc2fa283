/*
 * Makes test sound files and reads back facts about media files by running ffmpeg and ffprobe to
 * their end through RunProgram.
 */
#include "media_files.h"

#include <gtest/gtest.h>

#include "child_process.h"

namespace tressil::host::testing {

namespace fs = std::filesystem;

fs::path MakeTone(const fs::path& folder, const std::string& name, double seconds) {
  const fs::path file = folder / name;
  const auto run =
      RunProgram(FFMPEG_BINARY, {"-v", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
                                 "-ac", "2", "-y", file.string()});
  // A failed run marks the test as failed but does not stop it; the path is returned either way.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return file;
}

std::string Probe(const fs::path& file, const std::string& stream, const std::string& field) {
  const auto run =
      RunProgram(FFPROBE_BINARY, {"-v", "error", "-select_streams", stream, "-count_frames", "-show_entries",
                                  "stream=" + field, "-of", "csv=p=0", file.string()});
  // The csv output ends in a newline, so "64,48\n" becomes "64,48"; commas between fields stay.
  std::string out = run.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

}  // namespace tressil::host::testing
