#include "hosts/render/output_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"

namespace tressil::host {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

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

// Whether a folder holds nothing but frames (so that replacing it loses nothing else).
bool HoldsOnlyFrames(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool onlyFrames = true;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!IsFrameName(entry->d_name)) onlyFrames = false;
  }
  closedir(dir);
  return onlyFrames;
}

}  // namespace

void RemoveFlatFolder(const std::string& path) noexcept {
  if (DIR* dir = opendir(path.c_str())) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    closedir(dir);
    for (const std::string& name : names) unlink((path + "/" + name).c_str());
  }
  rmdir(path.c_str());
}

OutputTarget::OutputTarget(std::string target, Kind kind) : target_(std::move(target)), kind_(kind) {
  while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
  struct stat status {};
  const bool exists = stat(target_.c_str(), &status) == 0;
  const std::string folder = FolderOf(target_);

  if (kind_ == Kind::File) {
    if (exists && S_ISDIR(status.st_mode)) {
      throw UserError("cannot write " + Quoted(target_) + ": it is a folder");
    }
    if (exists && !S_ISREG(status.st_mode)) {
      direct_ = true;
      writePath_ = target_;
      return;
    }
    std::string name = folder + "/." + NameOf(target_) + ".tmp-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) throw UserError("cannot write to folder " + Quoted(folder) + ": " + std::strerror(errno));
    fchmod(fd, 0666 & ~CurrentUmask());  // mkstemp makes it private; the result should not be
    close(fd);
    writePath_ = name;
    SetEmergencyCleanupPath(writePath_.c_str());
    return;
  }

  if (exists && !S_ISDIR(status.st_mode)) {
    throw UserError("cannot write frames to " + Quoted(target_) + ": it exists and is not a folder");
  }
  // '.', '..' and '/' cannot be renamed, so the finished frames could never take their place.
  const std::string last = NameOf(target_);
  if (last == "." || last == ".." || target_ == "/") {
    throw UserError("cannot write frames to " + Quoted(target_) +
                    ": it cannot be replaced; name a new folder");
  }
  if (exists) {
    if (!HoldsOnlyFrames(target_)) {
      throw UserError("will not replace " + Quoted(target_) +
                      ": the folder holds files other than frames; choose another --output");
    }
    replaceFolder_ = true;
  }
  std::string name = folder + "/." + NameOf(target_) + ".tmp-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    throw UserError("cannot write to folder " + Quoted(folder) + ": " + std::strerror(errno));
  }
  chmod(name.c_str(), 0777 & ~CurrentUmask());
  writePath_ = name;
}

OutputTarget::~OutputTarget() {
  if (!committed_) Remove();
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

void OutputTarget::Commit() {
  if (direct_) {
    committed_ = true;
    return;
  }
  std::string old;
  if (replaceFolder_) {
    // A folder cannot be renamed over a non-empty one: move the old frames aside first.
    old = FolderOf(target_) + "/." + NameOf(target_) + ".old-XXXXXX";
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
