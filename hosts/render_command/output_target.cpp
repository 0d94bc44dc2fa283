#include "hosts/render_command/output_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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

// The start of the temporary names of `name`: ".NAME.tmp-", with NAME cut
// (at a character's start) so that the whole name, with its six random
// letters, fits in `limit` bytes.
std::string TemporaryPrefix(const std::string& name, const char* kind, std::size_t limit) {
  const std::size_t extra = 1 + std::strlen(kind) + 6;
  std::string visible = name;
  if (visible.size() + extra > limit) {
    visible.resize(limit > extra ? limit - extra : 0);
    while (!visible.empty() && (static_cast<unsigned char>(visible.back()) & 0xC0) == 0x80)
      visible.pop_back();
    if (!visible.empty() && static_cast<unsigned char>(visible.back()) >= 0xC0) visible.pop_back();
  }
  return "." + visible + kind;
}

volatile sig_atomic_t heldSignal = 0;
extern "C" void HoldSignal(int signal) { heldSignal = signal; }

// SIGINT and SIGTERM wait while a user's file is rewritten in place, so that
// a second one cannot end the process in the middle of it; the one that came
// is delivered afterwards, to the handler there was.
class SignalsHeld {
 public:
  SignalsHeld() {
    struct sigaction hold {};
    hold.sa_handler = HoldSignal;
    sigemptyset(&hold.sa_mask);
    heldSignal = 0;
    sigaction(SIGINT, &hold, &oldInt_);
    sigaction(SIGTERM, &hold, &oldTerm_);
  }
  ~SignalsHeld() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    if (heldSignal != 0) raise(heldSignal);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// Locks the temporary at `fd` for as long as the render runs.
int Locked(int fd) {
  if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

// Removes the temporaries of renders to `name` in `folder` that were killed
// before they could: theirs is no longer locked.
void RemoveDeadTemporaries(const std::string& folder, const std::string& name) {
  const std::string prefix = TemporaryPrefix(name, ".tmp-", NameLimit(folder));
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

// Renames `from` to `to` unless `to` exists, at the moment of the rename;
// false with errno EEXIST if it does. Where the file system lacks such a
// rename, a file is linked and unlinked (link fails on an existing name), and
// a folder is renamed, which fails on one that holds anything.
bool RenameIfAbsent(const std::string& from, const std::string& to, bool folder) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (!folder) {
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  }
  struct stat status {};
  if (lstat(to.c_str(), &status) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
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

std::vector<std::string> MakeFolders(const std::string& folder) {
  std::vector<std::string> missing;
  struct stat status {};
  for (std::string at = folder; !at.empty() && at != "." && at != "/" && stat(at.c_str(), &status) != 0;
       at = FolderOf(at)) {
    missing.push_back(at);
  }
  std::vector<std::string> made;
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (mkdir(at->c_str(), 0777) != 0) break;
    made.push_back(*at);
  }
  return made;
}

void RemoveEmptyFolders(const std::vector<std::string>& made) noexcept {
  for (auto at = made.rbegin(); at != made.rend(); ++at) rmdir(at->c_str());
}

std::size_t NameLimit(const std::string& folder) {
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

void CheckOutputName(const std::string& output, const std::string& song) {
  if (output == "-") return;
  std::string path = output;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string name = BaseName(path);
  const std::size_t limit = NameLimit(FolderOf(path));
  if (name.size() <= limit) return;
  throw UserError("the output of " + (song.empty() ? std::string("the render") : Quoted(song)) +
                  " would be named '" + name.substr(0, 40) + "...', " + std::to_string(name.size()) +
                  " bytes, longer than the " + std::to_string(limit) +
                  " a file name can have there; name a shorter one with --output");
}

void RemoveKilledTemporaries(const std::string& target) noexcept {
  std::string path = target;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  RemoveDeadTemporaries(FolderOf(path), BaseName(path));
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    RemoveDeadTemporaries(path, BaseName(path));
}

void RemoveFlatFolder(const std::string& path) noexcept {
  for (const std::string& name : Entries(path)) unlink((path + "/" + name).c_str());
  rmdir(path.c_str());
}

OutputTarget::OutputTarget(std::string target, Kind kind, const Rules& rules)
    : target_(std::move(target)), kind_(kind), overwrite_(rules.overwrite) {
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
  noReplace_ = !exists && rules.overwrite != Overwrite::Replace;
  RemoveDeadTemporaries(folder, BaseName(target_));
  std::string name = folder + "/" + TemporaryPrefix(BaseName(target_), ".tmp-", NameLimit(folder)) + "XXXXXX";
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
    // What a render filling it in place and killed left inside.
    RemoveDeadTemporaries(target_, last);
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
  // rename, nor can one its renderer does not own: those are filled in place,
  // from a folder inside them whose frames are moved in once all are written.
  std::string into = folder;
  if (exists &&
      (linkedFolder_ || IsMountPoint(target_, status) || (status.st_uid != geteuid() && geteuid() != 0))) {
    if (access(target_.c_str(), W_OK) != 0) {
      throw UserError("cannot write frames to " + Quoted(target_) + ": " + std::strerror(errno));
    }
    inPlace_ = true;
    into = target_;
  } else if (last == "." || last == ".." || target_ == "/") {
    // '.', '..' and '/' cannot be renamed, so the finished frames could never take their place.
    throw UserError("cannot write frames to " + Quoted(target_) +
                    ": it cannot be replaced; name a new folder");
  } else if (exists) {
    replaceFolder_ = true;
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
  }
  noReplace_ = !exists && rules.overwrite != Overwrite::Replace;
  if (!inPlace_) RemoveDeadTemporaries(folder, last);
  std::string name = into + "/" + TemporaryPrefix(last, ".tmp-", NameLimit(into)) + "XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    ThrowSystemError("cannot write to folder " + Quoted(into), errno);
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
  if (direct_) return;
  SetEmergencyCleanupPath(nullptr);
  if (kind_ == Kind::File) {
    unlink(writePath_.c_str());
  } else {
    RemoveFlatFolder(writePath_);
  }
}

void OutputTarget::CopyIntoTarget() {
  const int in = open(writePath_.c_str(), O_RDONLY | O_CLOEXEC);
  // Not truncated yet: the old content stays until the new one surely fits.
  const int out = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  int failure = in < 0 || out < 0 ? errno : 0;
  struct stat newer {
  }, older{};
  if (failure == 0 && (fstat(in, &newer) != 0 || fstat(out, &older) != 0)) failure = errno;
  if (failure == 0 && newer.st_size > 0) {
    failure = posix_fallocate(out, 0, newer.st_size);
    // A failed reservation may have grown the file: give it its old length back.
    if (failure != 0 && ftruncate(out, older.st_size) != 0) {
    }
  }
  if (failure != 0) {
    if (out >= 0) close(out);
    if (in >= 0) close(in);
    throw UserError("cannot write " + Quoted(target_) + ": " + std::strerror(failure) +
                    "; it was kept as it was");
  }
  {
    const SignalsHeld held;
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
    if (failure == 0 && ftruncate(out, newer.st_size) != 0) failure = errno;
    if (close(out) != 0 && failure == 0) failure = errno;
    close(in);
    if (failure == 0) {
      unlink(writePath_.c_str());
      committed_ = true;
      SetEmergencyCleanupPath(nullptr);
    }
  }
  if (failure != 0) throw UserError("cannot write " + Quoted(target_) + ": " + std::strerror(failure));
}

void OutputTarget::MoveFramesIn() {
  // Each new frame takes its old one's place by a rename; then the old frames
  // the new render did not make go. Signals wait: a second one must not stop
  // this half way.
  const SignalsHeld held;
  std::set<std::string> moved;
  for (const std::string& name : Entries(writePath_)) {
    if (rename((writePath_ + "/" + name).c_str(), (target_ + "/" + name).c_str()) != 0) {
      const int saved = errno;
      for (const std::string& back : moved) unlink((target_ + "/" + back).c_str());
      throw UserError("cannot move the frames into " + Quoted(target_) + ": " + std::strerror(saved));
    }
    moved.insert(name);
  }
  for (const std::string& name : Entries(target_)) {
    if (IsFrameName(name.c_str()) && moved.count(name) == 0) unlink((target_ + "/" + name).c_str());
  }
  rmdir(writePath_.c_str());
  committed_ = true;
  SetEmergencyCleanupPath(nullptr);
}

void OutputTarget::Commit() {
  if (direct_) {
    committed_ = true;
    return;
  }
  if (copyIn_) {
    CopyIntoTarget();
    return;
  }
  if (inPlace_) {
    MoveFramesIn();
    return;
  }
  Place();
}

void OutputTarget::Place() {
  // A second signal must not remove the new frames while the old are moved aside.
  const SignalsHeld held;
  const bool folder = kind_ == Kind::Folder;
  if (noReplace_) {
    if (!RenameIfAbsent(writePath_, target_, folder)) {
      const int saved = errno;
      if (saved == EEXIST || saved == ENOTEMPTY) {
        // Another render (or the user) made it while this one ran.
        if (overwrite_ == Overwrite::Keep) throw OutputKept(Quoted(target_) + " exists; kept it (-n)");
        throw UserError(Quoted(target_) + " exists; give -y to replace it");
      }
      throw UserError("cannot move the output to " + Quoted(target_) + ": " + std::strerror(saved));
    }
    committed_ = true;
    SetEmergencyCleanupPath(nullptr);
    return;
  }
  std::string old;
  if (replaceFolder_) {
    // A folder cannot be renamed over a non-empty one: move the old frames aside first.
    old = FolderOf(target_) + "/" +
          TemporaryPrefix(BaseName(target_), ".old-", NameLimit(FolderOf(target_))) + "XXXXXX";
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
