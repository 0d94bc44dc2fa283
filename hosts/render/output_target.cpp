#include "hosts/render/output_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"
#include "hosts/common/path_names.h"

namespace tressil::host {
namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A frame file of an earlier render: frame-NNNNNN.png.
bool IsFrameName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < 11 || std::strncmp(name, "frame-", 6) != 0) return false;
  if (std::strcmp(name + length - 4, ".png") != 0) return false;
  for (std::size_t i = 6; i < length - 4; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  return names;
}

// Whether a folder holds nothing but frames (so that replacing it loses nothing else).
bool HoldsOnlyFrames(const std::string& folder, bool& empty) {
  const auto names = Entries(folder);
  empty = names.empty();
  for (const auto& name : names) {
    if (!IsFrameName(name.c_str())) return false;
  }
  return true;
}

// Locks the temporary at `fd` for as long as the render runs.
int Locked(int fd) {
  if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

// Removes the temporaries of renders to `name` in `folder` that were killed
// before they could: theirs is no longer locked.
void RemoveDeadTemporaries(const std::string& folder, const std::string& name) {
  const std::string prefix = "." + name + ".tmp-";
  for (const std::string& entry : Entries(folder)) {
    if (entry.rfind(prefix, 0) != 0 || entry.size() != prefix.size() + 6) continue;
    const std::string path = folder + "/" + entry;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat status {};
    const bool dead = fstat(fd, &status) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (dead && S_ISDIR(status.st_mode)) RemoveFlatFolder(path);
    if (dead && S_ISREG(status.st_mode)) unlink(path.c_str());
    close(fd);
  }
}

// A folder on a device of its own, or the root of one: it cannot be renamed.
bool IsMountPoint(const std::string& folder, const struct stat& status) {
  struct stat parent {};
  if (stat((folder + "/..").c_str(), &parent) != 0) return false;
  return parent.st_dev != status.st_dev || parent.st_ino == status.st_ino;
}

void RefuseInput(const std::string& target, const struct stat& status, const std::vector<FileId>& inputs) {
  for (const FileId& input : inputs) {
    if (input.device == status.st_dev && input.inode == status.st_ino) {
      throw UserError("will not write over " + Quoted(target) +
                      ": it is an input of this render; choose another --output");
    }
  }
}

bool IsTerminal(const std::string& path, const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const bool terminal = fd >= 0 && isatty(fd);
  if (fd >= 0) close(fd);
  return terminal;
}

}  // namespace

bool IdOf(const std::string& path, FileId& id) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  id = FileId{status.st_dev, status.st_ino};
  return true;
}

void RemoveFlatFolder(const std::string& path) noexcept {
  for (const std::string& name : Entries(path)) unlink((path + "/" + name).c_str());
  rmdir(path.c_str());
}

OutputTarget::OutputTarget(std::string target, Kind kind, const Rules& rules)
    : target_(std::move(target)), kind_(kind) {
  while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
  // Writing through a link writes its target: the link stays as it is.
  struct stat link {};
  if (lstat(target_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    struct stat status {};
    if (realpath(target_.c_str(), resolved) != nullptr) {
      linkedFolder_ = kind_ == Kind::Folder;
      target_ = resolved;
    } else if (stat(target_.c_str(), &status) != 0) {
      throw UserError("cannot write " + Quoted(target_) + ": it is a link to nothing (" +
                      std::strerror(errno) + ")");
    }
    // Else a link to what has no name (/dev/stdout to a pipe): written through the link.
  }
  const std::string folder = FolderOf(target_);
  if (kind_ == Kind::File) {
    ReserveFile(folder, rules);
  } else {
    ReserveFolder(folder, rules);
  }
}

void OutputTarget::ReserveFile(const std::string& folder, const Rules& rules) {
  struct stat status {};
  const bool exists = stat(target_.c_str(), &status) == 0;
  if (exists) RefuseInput(target_, status, rules.inputs);
  if (exists && S_ISDIR(status.st_mode))
    throw UserError("cannot write " + Quoted(target_) + ": it is a folder");
  if (exists && !S_ISREG(status.st_mode)) {
    direct_ = true;
    stream_ = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || IsTerminal(target_, status);
    writePath_ = target_;
    return;
  }
  if (exists) {
    if (rules.overwrite == Overwrite::Keep) throw OutputKept(Quoted(target_) + " exists; kept it (-n)");
    if (rules.overwrite == Overwrite::Refuse) {
      throw UserError(Quoted(target_) + " exists; give -y to replace it");
    }
    replaceFile_ = true;
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
    // A rename would leave the other names of the file with the old content,
    // and only root can give the new file another's owner.
    copyIn_ = status.st_nlink > 1 || (status.st_uid != geteuid() && geteuid() != 0);
  }
  RemoveDeadTemporaries(folder, BaseName(target_));
  std::string name = folder + "/." + BaseName(target_) + ".tmp-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) ThrowSystemError("cannot write to folder " + Quoted(folder), errno);
  fchmod(fd, replaceFile_ ? mode_ : 0666 & ~CurrentUmask());  // mkstemp makes it private
  if (replaceFile_ && geteuid() == 0) {
    if (fchown(fd, owner_, group_) != 0) copyIn_ = true;
  }
  lock_ = Locked(fd);
  writePath_ = name;
  SetEmergencyCleanupPath(writePath_.c_str());
}

void OutputTarget::ReserveFolder(const std::string& folder, const Rules& rules) {
  struct stat status {};
  const bool exists = stat(target_.c_str(), &status) == 0;
  if (exists && !S_ISDIR(status.st_mode)) {
    throw UserError("cannot write frames to " + Quoted(target_) + ": it exists and is not a folder");
  }
  const std::string last = BaseName(target_);
  bool empty = true;
  if (exists) {
    if (!HoldsOnlyFrames(target_, empty)) {
      throw UserError("will not replace " + Quoted(target_) +
                      ": the folder holds files other than frames; choose another --output");
    }
    if (!empty && rules.overwrite == Overwrite::Keep)
      throw OutputKept(Quoted(target_) + " exists; kept it (-n)");
    if (!empty && rules.overwrite == Overwrite::Refuse) {
      throw UserError(Quoted(target_) + " holds frames already; give -y to replace them");
    }
  }
  // A mount point or a linked folder cannot take the new frames' place by a
  // rename, nor can one its renderer does not own: those are filled in place.
  if (exists &&
      (linkedFolder_ || IsMountPoint(target_, status) || (status.st_uid != geteuid() && geteuid() != 0))) {
    if (access(target_.c_str(), W_OK) != 0) {
      throw UserError("cannot write frames to " + Quoted(target_) + ": " + std::strerror(errno));
    }
    for (const std::string& name : Entries(target_)) unlink((target_ + "/" + name).c_str());
    direct_ = true;
    writePath_ = target_;
    return;
  }
  // '.', '..' and '/' cannot be renamed, so the finished frames could never take their place.
  if (last == "." || last == ".." || target_ == "/") {
    throw UserError("cannot write frames to " + Quoted(target_) +
                    ": it cannot be replaced; name a new folder");
  }
  if (exists) {
    replaceFolder_ = true;
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
  }
  RemoveDeadTemporaries(folder, last);
  std::string name = folder + "/." + last + ".tmp-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    ThrowSystemError("cannot write to folder " + Quoted(folder), errno);
  }
  chmod(name.c_str(), replaceFolder_ ? mode_ : 0777 & ~CurrentUmask());
  if (replaceFolder_ && geteuid() == 0 && chown(name.c_str(), owner_, group_) != 0) {
    // Left as it is: the frames are still the user's to read.
  }
  lock_ = Locked(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  writePath_ = name;
  SetEmergencyCleanupPath(writePath_.c_str(), true);
}

OutputTarget::~OutputTarget() {
  if (!committed_) Remove();
  if (lock_ >= 0) close(lock_);
}

void OutputTarget::Remove() noexcept {
  if (direct_) {
    // Frames written in place are the unfinished render's: take them out again.
    if (kind_ == Kind::Folder) {
      for (const std::string& name : Entries(writePath_)) {
        if (IsFrameName(name.c_str())) unlink((writePath_ + "/" + name).c_str());
      }
    }
    return;
  }
  SetEmergencyCleanupPath(nullptr);
  if (kind_ == Kind::File) {
    unlink(writePath_.c_str());
  } else {
    RemoveFlatFolder(writePath_);
  }
}

void OutputTarget::CopyIntoTarget() {
  const int in = open(writePath_.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  int failure = in < 0 || out < 0 ? errno : 0;
  std::vector<char> block(1 << 20);
  while (failure == 0) {
    const ssize_t got = read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = errno;
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && failure == 0;) {
      const ssize_t put = write(out, block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno != EINTR) failure = errno;
      if (put > 0) done += put;
    }
  }
  if (out >= 0 && close(out) != 0 && failure == 0) failure = errno;
  if (in >= 0) close(in);
  if (failure != 0) throw UserError("cannot write " + Quoted(target_) + ": " + std::strerror(failure));
  unlink(writePath_.c_str());
}

void OutputTarget::Commit() {
  if (direct_) {
    committed_ = true;
    return;
  }
  if (copyIn_) {
    CopyIntoTarget();
    committed_ = true;
    SetEmergencyCleanupPath(nullptr);
    return;
  }
  std::string old;
  if (replaceFolder_) {
    // A folder cannot be renamed over a non-empty one: move the old frames aside first.
    old = FolderOf(target_) + "/." + BaseName(target_) + ".old-XXXXXX";
    if (mkdtemp(old.data()) == nullptr) {
      throw UserError("cannot replace " + Quoted(target_) + ": " + std::strerror(errno));
    }
    if (rename(target_.c_str(), old.c_str()) != 0) {
      const int saved = errno;
      rmdir(old.c_str());
      throw UserError("cannot replace " + Quoted(target_) + ": " + std::strerror(saved));
    }
  }
  if (rename(writePath_.c_str(), target_.c_str()) != 0) {
    const int saved = errno;
    if (!old.empty()) rename(old.c_str(), target_.c_str());
    throw UserError("cannot move the output to " + Quoted(target_) + ": " + std::strerror(saved));
  }
  committed_ = true;
  SetEmergencyCleanupPath(nullptr);
  if (!old.empty()) RemoveFlatFolder(old);
}

}  // namespace tressil::host
