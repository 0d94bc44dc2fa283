/*
 * Drains standard input in blocks of up to 64 KiB into a temporary file that loses its name as
 * soon as it is open, and hands the descriptor to the caller, who then owns it. An input that ends
 * without a single byte is an error.
 */
#include "hosts/common/stdin_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"

namespace tressil::host {

int SpoolStandardInput() {
  if (isatty(STDIN_FILENO)) {
    throw UserError("will not read audio from a terminal; pipe a file into standard input");
  }
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/.tressil-input-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) ThrowSystemError("cannot keep standard input in '" + name + "'", errno);
  // The data lives on as long as the descriptor is open. mkostemp has written the real name over
  // the X's in `name`, so this removes the file just made.
  unlink(name.c_str());
  std::vector<char> block(1 << 16);
  std::int64_t total = 0;
  for (;;) {
    ThrowIfInterrupted();
    const ssize_t got = read(STDIN_FILENO, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int saved = errno;
      close(fd);
      throw UserError("cannot read standard input: " + std::string(std::strerror(saved)));
    }
    if (got == 0) break;
    // A write may take fewer bytes than asked: if 40000 of 65536 go out, the next turn sends the
    // remaining 25536.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(fd, block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        const int saved = errno;
        close(fd);
        throw UserError("cannot keep standard input in a temporary file: " +
                        std::string(std::strerror(saved)));
      }
      done += put;
    }
    total += got;
  }
  if (total == 0) {
    close(fd);
    throw UserError("standard input is empty");
  }
  // The descriptor's offset stands at the end of the data; opening /proc/self/fd/N starts again at
  // 0.
  return fd;
}

}  // namespace tressil::host
