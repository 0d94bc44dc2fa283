/*
 * Starts programs with fork and execv, waits for them under a time limit and hands back exit code
 * and output as a Finished. Spawn and Collect are the two halves: Run calls them back to back,
 * while Running keeps the pid in between so that a test can signal the child. Output goes through
 * files rather than pipes, so a child that writes a lot cannot block on a full pipe. The rest
 * prepares and inspects what the runs work on: scratch folders, test audio and ffprobe's answers.
 */
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tressil::host::testing {
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
            const fs::path& outFile, const fs::path& errFile, bool interruptIgnored = false) {
  // The argv pointers point into these strings, so the vector must be complete before the first
  // one is taken.
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The capture files are opened before chdir, so a relative outFile is taken from the parent's
    // folder, while a relative program path is looked up from `folder`. _exit skips the exit
    // handlers and stdio buffers copied from the parent.
    if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // An ignored signal stays ignored across execv, whereas a handler would be reset to the
    // default.
    if (interruptIgnored) signal(SIGINT, SIG_IGN);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Polls with WNOHANG every 5 ms, because a blocking waitpid could not watch the deadline.
Finished Collect(pid_t pid, const fs::path& outFile, const fs::path& errFile, bool captureOut) {
  int status = 0;
  Finished f;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kRunTimeoutSeconds);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // The blocking wait reaps the killed child and fills in status, so a run ended by SIGKILL
      // gets exit code -1 as well as timedOut.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      f.timedOut = true;
      break;
    }
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (captureOut) f.out = Slurp(outFile);
  f.err = Slurp(errFile);
  return f;
}

// The pid keeps test processes apart and the counter keeps calls within one apart: process 4242
// gets tressil-capture-4242-1.out, then tressil-capture-4242-2.err.
fs::path CaptureFile(const char* kind) {
  static int counter = 0;
  return fs::temp_directory_path() /
         ("tressil-capture-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "." + kind);
}

}  // namespace

Finished Run(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
             const std::string& outFile) {
  // A file named by the caller is neither read back nor removed, so Finished::out stays empty for
  // it. Only the temporary capture is cleaned up.
  const fs::path out = outFile.empty() ? CaptureFile("out") : fs::path(outFile);
  const fs::path err = CaptureFile("err");
  const pid_t pid = Spawn(program, args, folder, out, err);
  Finished f = Collect(pid, out, err, outFile.empty());
  if (outFile.empty()) fs::remove(out);
  fs::remove(err);
  return f;
}

Finished RunTressil(const std::vector<std::string>& args, const fs::path& folder,
                    const std::string& outFile) {
  return Run(TRESSIL_BINARY, args, folder, outFile);
}

Running::Running(const std::vector<std::string>& args, const fs::path& folder, const std::string& outFile)
    : errFile_(CaptureFile("err")) {
  pid_ = Spawn(TRESSIL_BINARY, args, folder, outFile, errFile_);
}

Running::Running(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
                 bool interruptIgnored)
    : errFile_(CaptureFile("err")) {
  pid_ = Spawn(program, args, folder, "/dev/null", errFile_, interruptIgnored);
}

// A child that was never waited for is killed and reaped, so it cannot outlive the test. After
// Wait, pid_ is -1 and only the file is left to remove.
Running::~Running() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  fs::remove(errFile_);
}

// Call this before Wait: afterwards pid_ is -1, which kill takes to mean every process it may
// signal.
void Running::Signal(int signal) { kill(pid_, signal); }

std::string Running::ErrSoFar() const { return Slurp(errFile_); }

Finished Running::Wait() {
  Finished f = Collect(pid_, "/dev/null", errFile_, false);
  // The child has been reaped and its pid may be reused, so the destructor must no longer signal
  // it.
  pid_ = -1;
  return f;
}

std::map<std::string, std::string> ProbeStream(const fs::path& file, const std::string& selector) {
  const Finished probe =
      Run(FFPROBE_BINARY,
          {"-v", "error", "-select_streams", selector, "-show_entries",
           "stream=codec_name,codec_tag_string,width,height,pix_fmt,nb_frames,duration,sample_rate,channels",
           "-of", "default=noprint_wrappers=1", file.string()},
          fs::current_path());
  // Each line is cut at its first '=': "width=640" becomes fields["width"] = "640". If ffprobe
  // prints nothing the map stays empty, and ProbeNumber then yields NaN for each key.
  std::map<std::string, std::string> fields;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

double ProbeNumber(const std::map<std::string, std::string>& fields, const std::string& key) {
  const auto found = fields.find(key);
  // A field that is present but not numeric, such as "N/A", makes std::stod throw.
  return found == fields.end() ? std::nan("") : std::stod(found->second);
}

ScratchFolder::ScratchFolder() {
  // Test info exists only while a test is running, so a ScratchFolder has to be made inside one.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  path_ = fs::temp_directory_path() /
          ("tressil-cli-" + std::to_string(getpid()) + "-" + test->test_suite_name() + "-" + test->name());
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A test may have taken permissions away, and remove_all cannot empty a folder it may not enter
  // or write. Errors go to `ignored` because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& e : fs::recursive_directory_iterator(path_, ignored)) {
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::set<std::string> ScratchFolder::Entries() const {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.insert(e.path().filename().string());
  return names;
}

std::vector<unsigned char> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Complaints(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "tressil: seed 7\nbad\n" gives {"bad"}: the final newline adds no empty entry, blank lines in
  // between are kept, and a last line without a newline still counts.
  while (start < err.size()) {
    const std::size_t end = err.find('\n', start);
    const std::string line = err.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.rfind("tressil: seed ", 0) != 0) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

void WriteTestAudio(const fs::path& file, int format, int channels, int rate, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  if (out == nullptr)
    throw std::runtime_error("cannot write test audio: " + std::string(sf_strerror(nullptr)));
  const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
  // Samples are interleaved: 0.5 s at 48000 Hz in stereo is 24000 frames and 48000 floats.
  // sf_writef_float below counts in frames, not floats.
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // A bass note with a click every half second, and a different tone on each side.
    const double beat = std::fmod(t, 0.5);
    // The envelope jumps back to 1 every half second and has fallen to about 0.002 just before,
    // which makes the click. The peak is at most 0.6 + 0.2 = 0.8, so nothing clips.
    const double kick = std::sin(2.0 * std::numbers::pi * 60.0 * t) * std::exp(-beat / 0.08);
    for (int c = 0; c < channels; ++c) {
      const double tone = 0.2 * std::sin(2.0 * std::numbers::pi * (440.0 + 220.0 * c) * t);
      samples[i * channels + c] = static_cast<float>(0.6 * kick + tone);
    }
  }
  sf_writef_float(out, samples.data(), frames);
  sf_close(out);
}

}  // namespace tressil::host::testing
