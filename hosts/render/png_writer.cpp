/*
 * Writes each frame as a numbered PNG in one folder, through libpng's simplified API. WriteFrame
 * repacks the pixels into a buffer that is allocated once and reused from frame to frame, then
 * opens, writes and closes one file. A failure at one of these steps throws, but a pending
 * interrupt is reported ahead of the error.
 */
#include "hosts/render/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"

namespace tressil::host {

PngWriter::PngWriter(std::string folder, std::string name, int width, int height)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      width_(width),
      height_(height),
      rgb_(static_cast<std::size_t>(width) * height * 3) {}

void PngWriter::WriteFrame(const std::uint32_t* pixels, int pitch) {
  unsigned char* out = rgb_.data();
  for (int y = 0; y < height_; ++y) {
    // The pitch counts pixels, not bytes; what lies beyond the width in a row is skipped.
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
    for (int x = 0; x < width_; ++x) {
      // 0xFF102030 becomes the bytes 10, 20, 30 (hex): the top byte is dropped.
      const std::uint32_t p = row[x];
      *out++ = static_cast<unsigned char>(p >> 16);
      *out++ = static_cast<unsigned char>(p >> 8);
      *out++ = static_cast<unsigned char>(p);
    }
  }
  char fileName[32];
  std::snprintf(fileName, sizeof fileName, "frame-%06ld.png", ++frame_);
  const std::string path = folder_ + "/" + fileName;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    ThrowIfInterrupted();
    throw UserError("cannot write frames to '" + name_ + "': " + std::strerror(errno));
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;  // a frame is written once and thrown away often: speed over size
  const int written = png_image_write_to_stdio(&image, file, 0, rgb_.data(), 0, nullptr);
  // A later call may change errno, so it is saved after each step; the file is closed even when
  // the write failed.
  const int writeErrno = errno;
  const bool flushFailed = std::fflush(file) != 0 || std::ferror(file) != 0;
  const int flushErrno = errno;
  const bool closeFailed = std::fclose(file) != 0;
  const int closeErrno = errno;
  if (!written || flushFailed || closeFailed) {
    ThrowIfInterrupted();
    // With errno at zero, libpng's own message gives the reason.
    const int error = flushFailed ? flushErrno : closeFailed ? closeErrno : writeErrno;
    const std::string reason = error != 0 ? std::strerror(error) : image.message;
    png_image_free(&image);
    throw UserError("cannot write frames to '" + name_ + "': " + reason);
  }
  png_image_free(&image);
}

}  // namespace tressil::host
