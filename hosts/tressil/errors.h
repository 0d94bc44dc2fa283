#pragma once
// The three ways a render ends early, each with its exit status.

#include <stdexcept>
#include <string>

namespace tressil::host {

inline constexpr int kExitUserError = 2;
inline constexpr int kExitEncodeFailed = 1;

// Something the user can fix: a bad option, an unreadable file, an unwritable folder.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encoder or muxer refused to go on.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// SIGINT or SIGTERM arrived.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

}  // namespace tressil::host
