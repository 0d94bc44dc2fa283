/*
 * Gathers frame rows in a fixed buffer and passes them to a file or standard output with write(2).
 * WriteFrame hands each row to Append, which flushes whenever the buffer is full, and Finish sends
 * the remainder and closes a file it opened. delivered_ grows only by what write accepted, so
 * Reached can be asked after a failure too. The destructor closes but does not flush, so a
 * complete output needs Finish.
 */
#include "hosts/render_command/raw_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"

namespace tressil::host {
namespace {

// 1 MiB, independent of the frame size: a 1920x1080 frame has 8294400 bytes, which fill it seven
// times and leave 954368 bytes.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

}  // namespace

RawWriter::RawWriter(const std::string& path, const std::string& name, int width, int height)
    : name_(name), width_(width), height_(height), buffer_(kBufferBytes) {
  if (path == "-") {
    if (isatty(STDOUT_FILENO)) {
      throw UserError("will not write raw frames to a terminal; redirect standard output to a file or pipe");
    }
    fd_ = STDOUT_FILENO;
  } else {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowSystemError("cannot write '" + name_ + "'", errno);
    ownsFile_ = true;
  }
  if constexpr (std::endian::native != std::endian::little) row_.resize(static_cast<std::size_t>(width) * 4);
}

RawWriter::~RawWriter() {
  if (ownsFile_ && fd_ >= 0) close(fd_);
}

void RawWriter::Fail(int error) {
  // Asked first, because a signal also makes write fail with EINTR, and that should be reported as
  // an interruption and not as a system error.
  ThrowIfInterrupted();
  if (error == EPIPE) throw OutputClosed();
  ThrowSystemError("cannot write '" + name_ + "'", error);
}

void RawWriter::Flush() {
  std::size_t done = 0;
  while (done < buffered_) {
    const ssize_t wrote = write(fd_, buffer_.data() + done, buffered_ - done);
    if (wrote < 0) {
      // What was taken stays counted; the rest goes with the render. A signal
      // ends the wait too: an interruption, or the writer thread's stop.
      const int error = errno;
      std::memmove(buffer_.data(), buffer_.data() + done, buffered_ - done);
      buffered_ -= done;
      Fail(error);
    }
    done += static_cast<std::size_t>(wrote);
    delivered_ += wrote;
  }
  buffered_ = 0;
}

void RawWriter::Append(const void* bytes, std::size_t size) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    // Flushes only when more bytes are waiting, so a buffer filled exactly stays until the next
    // Append or Finish.
    if (buffered_ == buffer_.size()) Flush();
    const std::size_t take = std::min(size, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, from, take);
    buffered_ += take;
    from += take;
    size -= take;
  }
}

void RawWriter::WriteFrame(const std::uint32_t* pixels, int pitch) {
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* source = pixels + static_cast<std::size_t>(y) * pitch;
    const void* bytes = source;
    if constexpr (std::endian::native != std::endian::little) {
      for (int x = 0; x < width_; ++x) {
        // Lowest byte first: 0x11223344 becomes 44 33 22 11.
        for (int b = 0; b < 4; ++b) row_[4 * x + b] = static_cast<unsigned char>(source[x] >> (8 * b));
      }
      bytes = row_.data();
    }
    Append(bytes, static_cast<std::size_t>(width_) * 4);
  }
}

void RawWriter::Finish() {
  Flush();
  if (ownsFile_) {
    const int fd = fd_;
    // Cleared before close, so that the destructor does not close the descriptor again when Fail
    // throws.
    fd_ = -1;
    if (close(fd) != 0) Fail(errno);
  }
}

FrameWriter::Delivered RawWriter::Reached() const {
  const std::int64_t frameBytes = static_cast<std::int64_t>(width_) * height_ * 4;
  // For 2x2 frames of 16 bytes, 40 delivered bytes are 2 whole frames and part of a third.
  return {delivered_ / frameBytes, delivered_ % frameBytes != 0};
}

}  // namespace tressil::host
