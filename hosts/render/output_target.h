#pragma once
// Where a render writes: a temporary name beside the target, renamed over it
// when the render succeeds and removed when it does not, so that a failed or
// interrupted render never leaves a half-written file or folder behind.
// A target that is a device or a pipe (/dev/null, /dev/full) is written directly.
//
// What exists is kept safe: an input is never written over, whatever name or
// link leads to it; an existing output is replaced only when asked; a replaced
// file keeps its mode, owner and hard links; a link is followed to its target;
// a frames folder that is a mount point or a link is filled in place.
// Temporaries hold a lock while their render runs, so that a later render to
// the same target can tell those of a killed one and remove them.

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/common/errors.h"  // OutputKept
#include "hosts/render/options.h"

namespace tressil::host {

// A file as the system knows it, whatever its name.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// The id of an existing file (following links); false if it cannot be seen.
bool IdOf(const std::string& path, FileId& id);

class OutputTarget {
 public:
  enum class Kind { File, Folder };

  struct Rules {
    Overwrite overwrite = Overwrite::Replace;
    std::vector<FileId> inputs;  // never written over
  };

  // Reserves the temporary name. Throws UserError if the target's folder cannot
  // be written or the target is in the way (an input, an existing output not to
  // be replaced, a folder where a file should go, a folder that holds other
  // files than frames), OutputKept when -n keeps an existing output.
  OutputTarget(std::string target, Kind kind, const Rules& rules);
  OutputTarget(std::string target, Kind kind) : OutputTarget(std::move(target), kind, Rules{}) {}
  ~OutputTarget();  // removes the temporary output unless committed
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // The path to write to now.
  const std::string& Path() const { return writePath_; }
  // True when writing straight to the target: a device, a pipe, or a frames
  // folder filled in place.
  bool Direct() const { return direct_; }
  // True when the target is a pipe, socket or terminal: it cannot seek.
  bool Stream() const { return stream_; }

  // Moves the finished output to the target. Throws UserError on failure.
  void Commit();

 private:
  void ReserveFile(const std::string& folder, const Rules& rules);
  void ReserveFolder(const std::string& folder, const Rules& rules);
  void Remove() noexcept;
  void CopyIntoTarget();

  std::string target_;  // links resolved
  Kind kind_;
  std::string writePath_;
  int lock_ = -1;  // holds the temporary's lock
  bool direct_ = false;
  bool stream_ = false;
  bool replaceFolder_ = false;
  bool replaceFile_ = false;
  bool linkedFolder_ = false;
  bool copyIn_ = false;  // write into the existing file, for its links and owner
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  bool committed_ = false;
};

// Removes a folder and the files in it (not deeper); ignores errors.
void RemoveFlatFolder(const std::string& path) noexcept;

}  // namespace tressil::host
