#pragma once
// Programs the play tests start and stop themselves, each by its own process
// id: the viewer, an X server, a sound server's tools.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tressil::host::testing {

struct Finished {
  int exitCode = -1;  // -1: killed by a signal, or still running at the deadline
  std::string out;
  std::string err;
};

// Environment changes for a child, by name: the value to set, or kUnset.
using Environment = std::map<std::string, std::string>;
// A value of kUnset removes the variable.
inline const std::string kUnset = "\x01unset";

class Child {
 public:
  // Starts `program` with `args` in `folder` (empty: here), standard input from
  // /dev/null, standard output and error kept.
  Child(const std::string& program, const std::vector<std::string>& args, const Environment& environment = {},
        const std::filesystem::path& folder = {});
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Reads standard error until it holds `text`; false if the child ends or the time runs out first.
  bool WaitForError(const std::string& text, std::chrono::seconds limit);
  const std::string& ErrSoFar() const { return err_; }
  void Signal(int signal);
  // Waits for the end (killing the child after `limit`) and collects what it wrote.
  Finished Wait(std::chrono::seconds limit);

 private:
  void Pump(int timeoutMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a program to its end.
Finished RunProgram(const std::string& program, const std::vector<std::string>& args,
                    const Environment& environment = {}, const std::filesystem::path& folder = {},
                    std::chrono::seconds limit = std::chrono::seconds(60));

// A fresh folder, removed afterwards.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::vector<unsigned char> ReadBytes(const std::filesystem::path& file);

}  // namespace tressil::host::testing
