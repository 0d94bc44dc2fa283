/*
 * Checks a path with a single stat, which follows links and opens nothing: a failed stat, anything
 * but a regular file, and a size of zero each throw before the size in bytes is returned.
 */
#include "hosts/common/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "hosts/common/errors.h"

namespace tressil::host {

std::int64_t InputFileSize(const std::string& path, const std::string& kind) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    throw UserError("cannot open '" + path + "': " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) {
    throw UserError("'" + path + "' is not a regular file; give the " + kind + " as a file");
  }
  if (status.st_size == 0) throw UserError("'" + path + "' is empty");
  return status.st_size;
}

}  // namespace tressil::host
