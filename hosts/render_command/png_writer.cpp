/*
 * Encodes frames of 32-bit pixels as 8-bit RGB PNGs through libpng, either into a stream the
 * caller opened or into numbered files in a folder. Both ways share one encoder, where a libpng
 * error jumps out and comes back as false with its text. The folder way turns that, or a failed
 * flush or close, into an exception, unless an interruption explains it first.
 */
#include "hosts/render_command/png_writer.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"

namespace tressil::host {
namespace {

struct PngFailure {
  char message[256] = {};
};

extern "C" void OnPngError(png_structp png, png_const_charp message) {
  // The text is copied before the jump, and the jump is required: libpng does not allow an error
  // handler to return.
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

// Writes one frame; returns false with failure->message set. Nothing here
// has a destructor, since an error leaves by longjmp.
bool WritePng(std::FILE* file, const std::uint32_t* pixels, int width, int height, int pitch,
              PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Later libpng errors land here. `info` is set before setjmp and not changed after it, so its
  // value still holds when the struct is destroyed.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // A frame is written once and thrown away often: speed over size.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_NO_FILTERS);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // Each pixel is the bytes B, G, R, A in memory: swapped to RGB, A dropped.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < height; ++y) {
    // `pitch` counts pixels, not bytes: with a pitch of 2000, row 2 starts at pixel 4000, byte
    // 16000.
    png_write_row(png, reinterpret_cast<png_const_bytep>(pixels + static_cast<std::size_t>(y) * pitch));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePngFrame(std::FILE* file, const std::uint32_t* pixels, int width, int height, int pitch,
                   std::string& error) {
  PngFailure failure;
  const bool written = WritePng(file, pixels, width, height, pitch, &failure);
  if (!written) error = failure.message;
  return written;
}

PngWriter::PngWriter(std::string folder, std::string name, int width, int height)
    : folder_(std::move(folder)), name_(std::move(name)), width_(width), height_(height) {}

void PngWriter::WriteFrame(const std::uint32_t* pixels, int pitch) {
  static_assert(std::endian::native == std::endian::little, "rows are written as they are in memory");
  char fileName[32];
  // Six digits are a minimum: 42 gives frame-000042.png, 1000000 gives seven digits.
  std::snprintf(fileName, sizeof fileName, "frame-%06ld.png", ++frame_);
  const std::string path = folder_ + "/" + fileName;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    ThrowIfInterrupted();
    ThrowSystemError("cannot write frames to '" + name_ + "'", errno);
  }
  PngFailure failure;
  errno = 0;
  const bool written = WritePng(file, pixels, width_, height_, pitch, &failure);
  const int writeErrno = errno;
  // stdio buffers the data, so a full disk may show only here or at the close. Each errno is saved
  // at once, before the next call can change it.
  const bool flushFailed = std::fflush(file) != 0 || std::ferror(file) != 0;
  const int flushErrno = errno;
  const bool closeFailed = std::fclose(file) != 0;
  const int closeErrno = errno;
  if (!written || flushFailed || closeFailed) {
    ThrowIfInterrupted();
    // With no errno to report, libpng's own message is used.
    const int error = flushFailed ? flushErrno : closeFailed ? closeErrno : writeErrno;
    throw UserError("cannot write frames to '" + name_ +
                    "': " + (error != 0 ? std::strerror(error) : failure.message));
  }
}

}  // namespace tressil::host
