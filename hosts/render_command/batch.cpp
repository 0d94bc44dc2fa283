#include "hosts/render_command/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"
#include "hosts/common/message.h"
#include "hosts/render_command/batch_plan.h"
#include "hosts/render_command/batch_report.h"
#include "hosts/render_command/output_target.h"
#include "hosts/render_command/render_job.h"

namespace tressil::host {
namespace {

using Clock = std::chrono::steady_clock;

// How long the songs' processes have to stop after the first signal, and after
// the second, before they are killed: a render stops between two frames and
// removes its temporary output.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr auto kLastGrace = std::chrono::seconds(1);

// The graver of two statuses: an interruption, a failed render, a user's error, success.
int Graver(int a, int b) {
  const auto rank = [](int status) {
    return status == 0 ? 0 : status == kExitUserError ? 1 : status == kExitFailed ? 2 : 3;
  };
  return rank(b) > rank(a) ? b : a;
}

std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A finished render's outcome, handed from its process to the batch's over a
// pipe: one "key value" line each; the values are single lines.
std::string OutcomeText(const RenderOutcome& outcome) {
  std::ostringstream text;
  const auto line = [&](const char* key, std::string value) {
    for (char& c : value) c = c == '\n' ? ' ' : c;
    text << key << ' ' << value << '\n';
  };
  line("frames", std::to_string(outcome.frames));
  line("kept", outcome.kept ? "1" : "0");
  line("interrupted", outcome.interrupted ? "1" : "0");
  line("damage", outcome.damage);
  line("error", outcome.error);
  line("comment", outcome.comment);
  return text.str();
}

RenderOutcome ParseOutcome(const std::string& text) {
  RenderOutcome outcome;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space), value = line.substr(space + 1);
    if (key == "frames") outcome.frames = std::strtoll(value.c_str(), nullptr, 10);
    if (key == "kept") outcome.kept = value == "1";
    if (key == "interrupted") outcome.interrupted = value == "1";
    if (key == "damage") outcome.damage = value;
    if (key == "error") outcome.error = value;
    if (key == "comment") outcome.comment = value;
  }
  return outcome;
}

void WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  return text;
}

// Whether -n finds the output finished: it only ever appears by a rename once
// complete, so being there is being complete. A frames folder counts when it
// holds anything.
bool Finished(const RenderOptions& o, const std::string& output) {
  struct stat status {};
  if (stat(output.c_str(), &status) != 0) return false;
  if (o.format != Format::Png || !S_ISDIR(status.st_mode)) return true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(output, error)) {
    if (entry.path().filename().string().front() != '.') return true;
  }
  return false;
}

// Standard error for a song's process among others: each line goes out in one
// write, so that lines of songs rendered at once never cut into each other.
class WholeLines final : public std::streambuf {
 public:
  explicit WholeLines(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    line_ += static_cast<char>(c);
    if (c == '\n') Send();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
    return count;
  }
  int sync() override {
    Send();
    return 0;
  }

 private:
  void Send() {
    if (line_.empty()) return;
    WriteAll(fd_, line_);
    line_.clear();
  }
  int fd_;
  std::string line_;
};

struct Child {
  pid_t pid = -1;
  int results = -1;  // read end of the pipe the outcome comes through
  std::size_t slot = 0;
  Clock::time_point started;
};

class Batch {
 public:
  Batch(const RenderOptions& o, std::ostream& err, bool errIsTerminal, BatchPlan plan)
      : o_(o), err_(err), errIsTerminal_(errIsTerminal), plan_(std::move(plan)) {
    for (const BatchSong& song : plan_.songs) {
      SongResult result;
      result.index = song.index;
      result.input = song.input;
      result.output = song.output;
      results_.push_back(result);
    }
  }

  int Run() {
    // Signals and ended children are taken here, in turn, from the one loop.
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGINT);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGCHLD);
    sigprocmask(SIG_BLOCK, &wanted, &oldMask_);
    err_ << std::flush;
    std::size_t next = 0;
    for (;;) {
      while (stopSignal_ == 0 && running_.size() < static_cast<std::size_t>(o_.jobs) &&
             next < results_.size()) {
        Start(next++);
      }
      if (Reap()) continue;
      if (running_.empty() && (stopSignal_ != 0 || next >= results_.size())) break;
      Wait(wanted);
    }
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    return Conclude();
  }

 private:
  void Start(std::size_t slot) {
    SongResult& result = results_[slot];
    if (o_.overwrite == Overwrite::Keep && Finished(o_, result.output)) {
      RemoveKilledTemporaries(result.output);
      result.state = SongState::Skipped;
      result.outcome.kept = true;
      if (!o_.quiet) Message(err_) << "'" << result.output << "' exists; kept it (-n)";
      return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      Failed(result, "cannot start a render of '" + result.input + "': " + std::strerror(errno));
      return;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      // In the batch's process group, so that a terminal's Ctrl-C and Ctrl-Z
      // reach it as they reach the batch; and it ends with the batch, however
      // that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(SignalExitStatus(SIGTERM));
      sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
      RenderOptions song = o_;
      song.audioPaths = {result.input};
      song.audioPath = result.input;
      song.output = result.output;
      song.batch.inputs = plan_.inputs;
      RenderOutcome outcome;
      // One song at a time may draw its bar; several write whole lines.
      WholeLines lines(STDERR_FILENO);
      std::ostream shared(&lines);
      std::ostream& err = o_.jobs == 1 ? err_ : shared;
      const int status = RunRender(song, err, errIsTerminal_ && o_.jobs == 1, MakeWriter, &outcome);
      // Whatever it failed of (a blocked call cut short), the batch's signal stopped it.
      outcome.interrupted = status != 0 && InterruptRequested();
      err << std::flush;
      WriteAll(ends[1], OutcomeText(outcome));
      _exit(status);
    }
    close(ends[1]);
    if (pid < 0) {
      close(ends[0]);
      Failed(result, "cannot start a render of '" + result.input + "': " + std::strerror(errno));
      return;
    }
    running_.push_back(Child{pid, ends[0], slot, Clock::now()});
  }

  void Failed(SongResult& result, const std::string& message) {
    Say(err_, message);
    result.state = SongState::Failed;
    result.status = kExitFailed;
    result.outcome.error = message;
  }

  // Collects the songs whose processes have ended; false if none had.
  bool Reap() {
    bool any = false;
    for (std::size_t i = 0; i < running_.size();) {
      int wstatus = 0;
      const pid_t pid = waitpid(running_[i].pid, &wstatus, WNOHANG);
      if (pid == 0 || (pid < 0 && errno == EINTR)) {
        ++i;
        continue;
      }
      any = true;
      const Child child = running_[i];
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      SongResult& result = results_[child.slot];
      result.seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
      result.outcome = ParseOutcome(ReadAll(child.results));
      close(child.results);
      const bool signalled = pid > 0 && WIFSIGNALED(wstatus);
      result.status = pid < 0              ? kExitFailed
                      : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus)
                                           : SignalExitStatus(WTERMSIG(wstatus));
      // A process that was killed could not remove its temporary output.
      if (signalled) RemoveKilledTemporaries(result.output);
      // A second signal ends a song's process in its handler, with no outcome sent.
      const bool stopped = signalled || result.outcome.interrupted ||
                           result.status == SignalExitStatus(SIGINT) ||
                           result.status == SignalExitStatus(SIGTERM);
      if (stopSignal_ != 0 && result.status != 0 && stopped) {
        // Stopped by the batch's signal: it will be rendered by a rerun.
        result.state = SongState::NotStarted;
        result.interrupted = true;
        if (result.outcome.error.empty()) result.outcome.error = "interrupted";
      } else if (result.status == 0) {
        result.state = result.outcome.kept ? SongState::Skipped : SongState::Rendered;
      } else {
        result.state = SongState::Failed;
        if (signalled) {
          result.outcome.error =
              std::string("its process was ended by signal ") + strsignal(WTERMSIG(wstatus));
          Message(err_) << "the render of '" << result.input << "' was ended by signal "
                        << strsignal(WTERMSIG(wstatus)) << "; no output was kept";
        }
      }
    }
    return any;
  }

  // Waits for a signal or a child's end; passes a signal on to every song.
  void Wait(const sigset_t& wanted) {
    const auto now = Clock::now();
    auto wait = std::chrono::nanoseconds(std::chrono::seconds(1));
    if (stopSignal_ != 0) {
      if (now >= deadline_) {
        // Hung, or deaf to signals: ended for sure.
        for (const Child& child : running_) kill(child.pid, SIGKILL);
        deadline_ = now + kLastGrace;
      }
      wait = std::min<std::chrono::nanoseconds>(wait, deadline_ - now);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
    siginfo_t info{};
    const int signal = sigtimedwait(&wanted, &info, &timeout);
    if (signal != SIGINT && signal != SIGTERM) return;
    ++signals_;
    if (stopSignal_ == 0) stopSignal_ = signal;
    // One from the terminal (Ctrl-C) went to the whole process group, the
    // songs too; one sent to this process (kill, a scheduler) is passed on.
    if (info.si_code != SI_KERNEL) {
      for (const Child& child : running_) {
        kill(child.pid, signal);
        kill(child.pid, SIGCONT);  // a stopped one too
      }
    }
    deadline_ = Clock::now() + (signals_ == 1 ? kStopGrace : kLastGrace);
  }

  int Conclude() {
    int status = 0;
    for (const SongResult& r : results_) {
      if (r.state == SongState::Failed) status = Graver(status, r.status);
    }
    if (stopSignal_ != 0) status = Graver(status, SignalExitStatus(stopSignal_));
    const BatchCounts counts = CountResults(results_);
    if (!o_.batch.reportPath.empty()) {
      try {
        WriteReport(o_.batch.reportPath, ReportText(o_, results_, plan_.total, status));
      } catch (const UserError& e) {
        Say(err_, e.what());
        status = Graver(status, kExitUserError);
      }
    }
    if (!o_.quiet || counts.failed > 0 || counts.notStarted > 0) {
      Message(err_) << Plural(counts.rendered, "song", "songs") << " rendered, " << counts.skipped
                    << " skipped, " << counts.failed << " failed, " << counts.notStarted << " not started";
    }
    return status;
  }

  const RenderOptions& o_;
  std::ostream& err_;
  bool errIsTerminal_;
  BatchPlan plan_;
  std::vector<SongResult> results_;
  std::vector<Child> running_;
  sigset_t oldMask_{};
  int stopSignal_ = 0;
  int signals_ = 0;
  Clock::time_point deadline_;
};

}  // namespace

int RunBatch(const RenderOptions& o, std::ostream& err, bool errIsTerminal) {
  if (!o.outputIsFolderForMany) return RunRender(o, err, errIsTerminal);
  BatchPlan plan;
  try {
    plan = PlanBatch(o);
  } catch (const UserError& e) {
    Say(err, e.what());
    return kExitUserError;
  }
  // A folder that cannot be made fails each song with its reason.
  const std::vector<std::string> made =
      o.batch.outputFolder && !o.output.empty() ? MakeFolders(o.output) : std::vector<std::string>{};
  const int status = Batch(o, err, errIsTerminal, std::move(plan)).Run();
  RemoveEmptyFolders(made);
  return status;
}

}  // namespace tressil::host
