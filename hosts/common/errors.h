#pragma once
// The ways a host's work ends early, each with its exit status.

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

// SIGINT or SIGTERM arrived.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

}  // namespace tressil::host
