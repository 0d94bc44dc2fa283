#pragma once
// The checks an input file passes before it is read.

#include <cstdint>
#include <string>

namespace tressil::host {

// The size of an input that must be a regular file and not empty: a pipe would
// block until written to and cannot be read twice, and a device may never end.
// `kind` names what the file should hold in the message ("audio", "spectra").
// Throws UserError naming the file otherwise.
std::int64_t InputFileSize(const std::string& path, const std::string& kind);

}  // namespace tressil::host
