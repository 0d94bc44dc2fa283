#pragma once
// Where a render writes: a temporary name beside the target, renamed over it
// when the render succeeds and removed when it does not, so that a failed or
// interrupted render never leaves a half-written file or folder behind.
// A target that is a device or a pipe (/dev/null, /dev/full) is written directly.
//
// What exists is kept safe: an input is never written over, whatever name or
// link leads to it; an existing output is replaced only when asked; a replaced
// file keeps its mode, owner and hard links; a link is followed to its target;
// a frames folder that is a mount point or a link is filled in place, its old
// frames kept until the new ones are all written. Without -y, an output that
// appears while the render runs is not replaced either.
// Temporaries hold a lock while their render runs, so that a later render to
// the same target can tell those of a killed one and remove them.

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/common/errors.h"  // OutputKept
#include "hosts/render_command/file_id.h"
#include "hosts/render_command/options.h"

namespace tressil::host {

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
  // True when writing straight to the target: a device or a pipe.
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
  void MoveFramesIn();
  void Place();

  std::string target_;  // links resolved
  Kind kind_;
  std::string writePath_;
  int lock_ = -1;  // holds the temporary's lock
  bool direct_ = false;
  bool stream_ = false;
  bool replaceFolder_ = false;
  bool replaceFile_ = false;
  bool linkedFolder_ = false;
  bool inPlace_ = false;    // frames written to a folder inside the target, moved in at the end
  bool noReplace_ = false;  // the target was not there: it must not be by the rename either
  Overwrite overwrite_ = Overwrite::Replace;
  bool copyIn_ = false;  // write into the existing file, for its links and owner
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  bool committed_ = false;
};

// Removes a folder and the files in it (not deeper); ignores errors.
void RemoveFlatFolder(const std::string& path) noexcept;

// Removes the temporaries that renders to `target` which were killed left
// beside it (or inside it, for a frames folder filled in place).
void RemoveKilledTemporaries(const std::string& target) noexcept;

// Makes `folder` and those above it that are missing; returns those it made,
// deepest last. Fails silently: what cannot be made is reported by the writer.
std::vector<std::string> MakeFolders(const std::string& folder);
// Removes those of `made` that are still empty, deepest first.
void RemoveEmptyFolders(const std::vector<std::string>& made) noexcept;

// The longest name a file can have in `folder` (255 on most file systems).
std::size_t NameLimit(const std::string& folder);

// Throws UserError naming `song` when the output's own name is longer than
// its folder takes, before anything is rendered.
void CheckOutputName(const std::string& output, const std::string& song);

}  // namespace tressil::host
