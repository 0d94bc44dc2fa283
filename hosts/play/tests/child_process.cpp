/*
 * Starts a program with its output piped back, gathers what it writes and sees that it is ended
 * and reaped. The constructor spawns it; after that Pump is the one place that reads the pipes,
 * and WaitForError and Wait call it in a loop against a deadline. Text once read stays in the
 * object, so Wait returns the whole output, including what WaitForError already went through.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace tressil::host::testing {
namespace {

std::vector<std::string> MergedEnvironment(const Environment& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    // Splits at the first equals sign: A=b=c gives the name A and the value b=c.
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value == kUnset) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args, const Environment& environment,
             const std::filesystem::path& folder) {
  int out[2];
  int err[2];
  // Close-on-exec keeps the pipe ends out of the started program; the copies that dup2 makes as 1
  // and 2 lose the flag and stay open there.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argStrings, which must stay unchanged until the spawn.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = MergedEnvironment(environment);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The error number is returned, not left in errno, so strerror gets this result.
  const int failed = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, read never reports the end of the stream, and Wait would
  // drain forever.
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  if (failed != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
  }
}

Child::~Child() {
  // Once reaped, the process id may belong to another process, so it must not be signalled.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

void Child::Pump(int timeoutMs) {
  // A stream already closed has descriptor -1, which poll skips; with both closed the call just
  // sleeps for the timeout.
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // A hang-up can come without POLLIN, and the read of 0 bytes that follows is what closes the
    // stream.
    if ((fds[i].revents & (POLLIN | POLLHUP)) == 0 || fds[i].fd < 0) continue;
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    if (got == 0) {
      close(fds[i].fd);
      (i == 0 ? outFd_ : errFd_) = -1;
    }
  }
}

bool Child::WaitForError(const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (err_.find(text) == std::string::npos) {
    if (errFd_ < 0 || std::chrono::steady_clock::now() > deadline) return false;
    Pump(100);
  }
  return true;
}

void Child::Signal(int signal) {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

Finished Child::Wait(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
      status_ = -1;
      break;
    }
    // Reading while waiting matters: a child blocked on a full pipe would never exit.
    Pump(50);
  }
  while (outFd_ >= 0 || errFd_ >= 0) Pump(1000);
  Finished finished;
  finished.exitCode = status_ != -1 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  finished.out = out_;
  finished.err = err_;
  return finished;
}

Finished RunProgram(const std::string& program, const std::vector<std::string>& args,
                    const Environment& environment, const std::filesystem::path& folder,
                    std::chrono::seconds limit) {
  Child child(program, args, environment, folder);
  return child.Wait(limit);
}

Scratch::Scratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tressil-play-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

Scratch::~Scratch() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<unsigned char> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tressil::host::testing
