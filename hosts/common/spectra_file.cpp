/*
 * Reads stored spectra one fixed-size record a frame, or all at once through ReadSpectraFile.
 * Reading is sequential and never seeks, so Next relies on being called once a frame, in order
 * from 0.
 */
#include "hosts/common/spectra_file.h"

#include <cerrno>
#include <cstring>

#include "hosts/common/errors.h"
#include "hosts/common/input_file.h"

namespace tressil::host {

SpectraFile::SpectraFile(const std::string& path) : path_(path) {
  // Records are counted by the size.
  const std::int64_t size = InputFileSize(path, "spectra");
  if (size % kSpectraRecordBytes != 0) {
    throw UserError("'" + path + "' is not a spectra file: its size, " + std::to_string(size) +
                    " bytes, is not a whole number of 512-byte frames");
  }
  records_ = size / kSpectraRecordBytes;
  file_ = std::fopen(path.c_str(), "rb");
  // Throwing here means the destructor does not run, so fclose never gets a null file.
  if (file_ == nullptr) ThrowSystemError("cannot read '" + path + "'", errno);
}

SpectraFile::~SpectraFile() { std::fclose(file_); }

void SpectraFile::Read(std::uint8_t* bytes, std::size_t size) {
  if (std::fread(bytes, 1, size, file_) != size) {
    // A short read without a stream error means the file ended before the size measured at
    // opening.
    throw UserError("cannot read '" + path_ +
                    "': " + (std::ferror(file_) ? std::strerror(errno) : "it got shorter"));
  }
}

void SpectraFile::Next(std::int64_t frame, AudioRecord& record) {
  // Frames past the last record keep these zeros, so a render may outlast the file.
  std::uint8_t bytes[kSpectraRecordBytes] = {};
  if (frame < records_) Read(bytes, sizeof bytes);
  PlaceSpectra(bytes, record);
}

std::vector<std::uint8_t> ReadSpectraFile(const std::string& path) {
  SpectraFile file(path);
  std::vector<std::uint8_t> spectra(static_cast<std::size_t>(file.Records()) * kSpectraRecordBytes);
  file.Read(spectra.data(), spectra.size());
  return spectra;
}

}  // namespace tressil::host
