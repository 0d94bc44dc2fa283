#pragma once
// Spectra files: kSpectraRecordBytes a frame, the first spectrum then the
// second, nothing else. Read by the hosts, the tests, the fuzz target and the
// benchmarks alike, so this reader needs nothing beyond the standard library.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/spectra_input.h"

namespace tressil::host {

// A spectra file, read one record at a time; silence after its last record.
class SpectraFile final : public SpectraInput {
 public:
  // Throws UserError naming the file if it is missing, not a regular file,
  // empty, not a whole number of records or cannot be opened.
  explicit SpectraFile(const std::string& path);
  ~SpectraFile() override;
  SpectraFile(const SpectraFile&) = delete;
  SpectraFile& operator=(const SpectraFile&) = delete;

  std::int64_t Records() const { return records_; }

  // Throws UserError if the file cannot be read or got shorter since it was opened.
  void Next(std::int64_t frame, AudioRecord& record) override;

 private:
  friend std::vector<std::uint8_t> ReadSpectraFile(const std::string& path);
  void Read(std::uint8_t* bytes, std::size_t size);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::int64_t records_ = 0;
};

// The records of a whole spectra file, one after another. Throws UserError as
// SpectraFile does.
std::vector<std::uint8_t> ReadSpectraFile(const std::string& path);

}  // namespace tressil::host
