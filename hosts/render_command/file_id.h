#pragma once
// A file as the system knows it, whatever name, hard link or symbolic link leads to it.

#include <sys/types.h>

#include <string>

namespace tressil::host {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The id of an existing file (following links); false if it cannot be seen.
bool IdOf(const std::string& path, FileId& id);

}  // namespace tressil::host
