/*
 * Reports a render's progress as text blocks on one descriptor. The constructor settles where they
 * go, Update writes a block once enough time has passed, and Finish writes the closing one. Both
 * store the latest frame count, from which the destructor writes the closing block if Finish was
 * never called. A failed write throws nothing and drops the rest of that block.
 */
#include "hosts/render_command/progress_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hosts/common/errors.h"

namespace tressil::host {
namespace {

constexpr auto kEvery = std::chrono::milliseconds(500);

}  // namespace

ProgressFile::ProgressFile(const std::string& path, FrameRate fps, bool replace)
    : fps_(fps), start_(Clock::now()), last_(start_) {
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat status {};
  if (!replace && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    throw UserError("--progress: '" + path + "' exists; give -y to replace it");
  }
  // O_NONBLOCK makes opening a named pipe that has no reader fail at once instead of waiting for
  // one. The flag is cleared right after, so that later writes wait for a slow reader.
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd_ < 0) throw UserError("--progress: cannot write '" + path + "': " + std::strerror(errno));
  // Written as it comes: a reader of a pipe sees each block whole.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  ownsFile_ = true;
}

ProgressFile::~ProgressFile() {
  if (!ended_) Write(frames_, true);
  if (ownsFile_) close(fd_);
}

std::string ProgressFile::Block(std::int64_t frames, FrameRate fps, double seconds, bool end) {
  // The time the frames cover, in whole microseconds, exact for whole rates.
  // (Wide arithmetic: a hundred million frames at N/M rates overflow 64 bits.)
  const auto us = static_cast<std::int64_t>(
      std::floor(static_cast<long double>(frames) * 1'000'000.0L * static_cast<long double>(fps.den) /
                 static_cast<long double>(fps.num)));
  char text[256];
  // 100 frames at 30000/1001 fps give us = 3336666, printed as 00:00:03.336666. With zero seconds
  // elapsed both rates print as 0 rather than dividing by zero.
  std::snprintf(text, sizeof text,
                "frame=%" PRId64 "\nfps=%.2f\nout_time_us=%" PRId64 "\nout_time=%02" PRId64 ":%02" PRId64
                ":%02" PRId64 ".%06" PRId64 "\nspeed=%.3gx\nprogress=%s\n",
                frames, seconds > 0 ? static_cast<double>(frames) / seconds : 0.0, us, us / 3'600'000'000,
                us / 60'000'000 % 60, us / 1'000'000 % 60, us % 1'000'000,
                seconds > 0 ? static_cast<double>(us) / 1e6 / seconds : 0.0, end ? "end" : "continue");
  return text;
}

void ProgressFile::Write(std::int64_t frames, bool end) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const std::string block = Block(frames, fps_, seconds, end);
  // A reader that went away loses the report, not the render.
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t wrote = write(fd_, block.data() + done, block.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

void ProgressFile::Update(std::int64_t framesDone) {
  frames_ = framesDone;
  const Clock::time_point now = Clock::now();
  // last_ begins equal to start_, so the first block comes no sooner than half a second in. A
  // skipped call has still stored its count for the destructor.
  if (now - last_ < kEvery) return;
  last_ = now;
  Write(framesDone, false);
}

void ProgressFile::Finish(std::int64_t framesDone) {
  frames_ = framesDone;
  ended_ = true;
  Write(framesDone, true);
}

}  // namespace tressil::host
