#pragma once
// The ways a host's work ends early, each with its exit status. What a host
// says and returns for each is decided once, in failure.h.

#include <stdexcept>
#include <string>

namespace tressil::host {

// Something the user can fix: a bad option, an unreadable file, an unwritable folder.
inline constexpr int kExitUserError = 2;
// The work could not finish: the encoder failed, a signal arrived, memory ran out.
inline constexpr int kExitFailed = 1;

// Something the user can fix.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value of an option, or options together, that cannot be used: reported
// like a parse error, naming the option ("--size: ...").
class OptionError : public UserError {
 public:
  OptionError(const std::string& option, const std::string& why) : UserError(option + ": " + why) {}
};

// The system ran out of something the process holds: memory, open files.
class ResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encoder or muxer refused to go on.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reader of a pipe closed it: it has what it wanted, as a filter's reader may.
class OutputClosed : public std::runtime_error {
 public:
  OutputClosed() : std::runtime_error("the reader closed the pipe") {}
};

// An existing output was kept as asked (-n): nothing to do, and no failure.
class OutputKept : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// SIGINT or SIGTERM arrived.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// A fault of the process's own resources (EMFILE, ENFILE, ENOMEM), as against
// the user's files or devices: those stop the work alike in every host and
// every output.
bool IsResourceFault(int error);

// Throws ResourceError for a resource fault, else UserError, with
// "<what>: <the system's words for error>".
[[noreturn]] void ThrowSystemError(const std::string& what, int error);

}  // namespace tressil::host
