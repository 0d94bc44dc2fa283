#pragma once
// Files the play tests make with Debian's ffmpeg and read with its ffprobe.

#include <filesystem>
#include <string>

namespace tressil::host::testing {

// A 440 Hz stereo tone at 48 kHz.
std::filesystem::path MakeTone(const std::filesystem::path& folder, const std::string& name, double seconds);

// One field of the first `stream` ("v", "a") of `file`, frames counted; empty if there is none.
std::string Probe(const std::filesystem::path& file, const std::string& stream, const std::string& field);

}  // namespace tressil::host::testing
