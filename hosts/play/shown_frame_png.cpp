/*
 * Saves a pixel buffer as a PNG by writing beside the target and renaming into place, and finds an
 * unused name by probing the current folder. The probe creates nothing, so a name counts as taken
 * only once its file exists.
 */
#include "hosts/play/shown_frame_png.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hosts/common/errors.h"
#include "hosts/render_command/png_writer.h"

namespace tressil::host {

void WriteShownFramePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
                        int height) {
  const std::string temporary = path + ".tmp";
  // The x makes the open fail if the temporary name exists, so a file already there is not
  // truncated.
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (file == nullptr) throw UserError("cannot save the frame as '" + path + "': " + std::strerror(errno));
  std::string refused;
  errno = 0;
  bool ok = WritePngFrame(file, pixels.data(), width, height, width, refused);
  // Closing comes first so that it happens even after a failed write; its result counts because
  // buffered bytes may reach the disk only now.
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Kept before std::remove can change it; zero means the writer refused and left its reason in
    // `refused`.
    const int error = errno;
    std::remove(temporary.c_str());
    throw UserError("cannot save the frame as '" + path +
                    "': " + (error != 0 ? std::strerror(error) : refused));
  }
}

std::string FreeShotName(std::uint32_t seed, int& from) {
  for (;; ++from) {
    const std::string name = "tressil-" + std::to_string(seed) + "-" + std::to_string(from) + ".png";
    struct stat status {};
    // lstat does not follow links, so a dangling link also counts as a taken name.
    if (lstat(name.c_str(), &status) == 0) continue;
    if (errno == ENOENT) return name;
    // Any other answer (a folder that cannot be searched) holds for every name.
    throw UserError("cannot save the frame as '" + name + "': " + std::strerror(errno));
  }
}

}  // namespace tressil::host
