/*
 * Streams frames through stdio to a file or to standard output, without header or padding.
 * WriteFrame appends row by row, and Finish must follow the last frame: buffered bytes can still
 * fail to reach the output, and the destructor ignores such errors.
 */
#include "hosts/render/raw_writer.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"

namespace tressil::host {

RawWriter::RawWriter(const std::string& path, const std::string& name, int width, int height)
    : name_(name), width_(width), height_(height) {
  if (path == "-") {
    if (isatty(STDOUT_FILENO)) {
      throw UserError("will not write raw frames to a terminal; redirect standard output to a file or pipe");
    }
    file_ = stdout;
  } else {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) ThrowSystemError("cannot write '" + name_ + "'", errno);
    ownsFile_ = true;
  }
  // Has to come before the first write to the stream.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  if constexpr (std::endian::native != std::endian::little) row_.resize(static_cast<std::size_t>(width) * 4);
}

RawWriter::~RawWriter() {
  if (ownsFile_ && file_ != nullptr) std::fclose(file_);
}

void RawWriter::Fail(int error) {
  ThrowIfInterrupted();
  // A pipe whose reader has gone gets its own exception type, apart from other write errors.
  if (error == EPIPE) throw OutputClosed();
  ThrowSystemError("cannot write '" + name_ + "'", error);
}

void RawWriter::WriteFrame(const std::uint32_t* pixels, int pitch) {
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* source = pixels + static_cast<std::size_t>(y) * pitch;
    const void* bytes = source;
    if constexpr (std::endian::native != std::endian::little) {
      for (int x = 0; x < width_; ++x) {
        // Low byte first: 0x11223344 is stored as 44 33 22 11.
        for (int b = 0; b < 4; ++b) row_[4 * x + b] = static_cast<unsigned char>(source[x] >> (8 * b));
      }
      bytes = row_.data();
    }
    if (std::fwrite(bytes, 4, width_, file_) != static_cast<std::size_t>(width_)) Fail(errno);
  }
}

void RawWriter::Finish() {
  if (std::fflush(file_) != 0) Fail(errno);
  if (ownsFile_) {
    std::FILE* file = file_;
    // fclose releases the stream even when it fails; clearing file_ first keeps the destructor
    // from closing it twice.
    file_ = nullptr;
    if (std::fclose(file) != 0) Fail(errno);
  }
}

}  // namespace tressil::host
