#pragma once
// Runs a program for the end-to-end tests, without a shell, and captures what
// it writes; plus the scratch folders the runs work in.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tressil::host::testing {

struct Finished {
  int exitCode = -1;  // -1 if killed by a signal
  bool timedOut = false;
  std::string out;
  std::string err;
};

// How long a run may take before it counts as hung and is killed: far beyond
// any run of the tests, even under the sanitizers.
inline constexpr int kRunTimeoutSeconds = 90;

// Runs `program` with `args` in `folder`; standard output goes to `outFile` if
// given (else it is captured). Standard input is /dev/null. A run that outlasts
// kRunTimeoutSeconds is killed and marked timedOut.
Finished Run(const std::string& program, const std::vector<std::string>& args,
             const std::filesystem::path& folder, const std::string& outFile = "");

Finished RunTressil(const std::vector<std::string>& args, const std::filesystem::path& folder,
                    const std::string& outFile = "");

// A run left going, for signals; standard output goes to `outFile` (a pipe
// can be given as /proc/self/fd/N of a descriptor the child inherits).
class Running {
 public:
  Running(const std::vector<std::string>& args, const std::filesystem::path& folder,
          const std::string& outFile = "/dev/null");
  // `program` with SIGINT ignored, as a script's job in the background starts.
  Running(const std::string& program, const std::vector<std::string>& args,
          const std::filesystem::path& folder, bool interruptIgnored);
  ~Running();
  void Signal(int signal);
  // What it has written to standard error so far.
  std::string ErrSoFar() const;
  Finished Wait();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path errFile_;
};

// ffprobe's view of one stream: codec_name, width, nb_frames, duration, ...
std::map<std::string, std::string> ProbeStream(const std::filesystem::path& file,
                                               const std::string& selector);

// One of its fields as a number; not a number if it is missing.
double ProbeNumber(const std::map<std::string, std::string>& fields, const std::string& key);

// A fresh folder for one test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& Path() const { return path_; }
  std::set<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

std::vector<unsigned char> ReadBytes(const std::filesystem::path& file);

// Lines of standard error other than the opening one that names the seed.
std::vector<std::string> Complaints(const std::string& err);

// Writes a sine sweep with clicks as an audio file in the given libsndfile format.
void WriteTestAudio(const std::filesystem::path& file, int format, int channels, int rate, double seconds);

}  // namespace tressil::host::testing
