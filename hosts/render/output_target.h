#pragma once
// Where a render writes: a temporary name beside the target, renamed over it
// when the render succeeds and removed when it does not, so that a failed or
// interrupted render never leaves a half-written file or folder behind.
// A target that is a device or a pipe (/dev/null, /dev/full) is written directly.

#include <string>

namespace tressil::host {

class OutputTarget {
 public:
  enum class Kind { File, Folder };

  // Reserves the temporary name. Throws UserError if the target's folder cannot
  // be written or the target is in the way (a folder where a file should go, a
  // folder that holds other files than frames).
  OutputTarget(std::string target, Kind kind);
  ~OutputTarget();  // removes the temporary output unless committed
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // The path to write to now.
  const std::string& Path() const { return writePath_; }
  // True when writing straight to the target: a device or a pipe, not a regular file.
  bool Direct() const { return direct_; }

  // Moves the finished output to the target. Throws UserError on failure.
  void Commit();

 private:
  void Remove() noexcept;

  std::string target_;
  Kind kind_;
  std::string writePath_;
  bool direct_ = false;
  bool replaceFolder_ = false;
  bool committed_ = false;
};

// Removes a folder and the files in it (not deeper); ignores errors.
void RemoveFlatFolder(const std::string& path) noexcept;

}  // namespace tressil::host
