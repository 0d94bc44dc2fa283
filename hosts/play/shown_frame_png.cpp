#include "hosts/play/shown_frame_png.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hosts/common/errors.h"

namespace tressil::host {

void WriteShownFramePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
                        int height) {
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (file == nullptr) throw UserError("cannot write '" + path + "': " + std::strerror(errno));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  // volatile: it must hold its value across the error jump back into this frame.
  volatile bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        row[x * 3] = static_cast<unsigned char>(p >> 16);
        row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
        row[x * 3 + 2] = static_cast<unsigned char>(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temporary.c_str());
    throw UserError("cannot write '" + path + "': " + std::strerror(error));
  }
}

std::string FreeShotName(std::uint32_t seed, int& from) {
  for (;; ++from) {
    const std::string name = "tressil-" + std::to_string(seed) + "-" + std::to_string(from) + ".png";
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0 && errno == ENOENT) return name;
  }
}

}  // namespace tressil::host
