#pragma once
// What a host says to the user on standard error: one line each, after the
// command's name, so that a line from a script's tressil reads as such.
//
//   Message(err) << "seed " << seed;   // "tressil: seed 7\n", flushed

#include <ostream>
#include <string_view>

namespace tressil::host {

inline constexpr std::string_view kMessagePrefix = "tressil: ";

// One line: the prefix when made, the end of the line and a flush when done.
class Message {
 public:
  explicit Message(std::ostream& out) : out_(out) { out_ << kMessagePrefix; }
  ~Message() { out_ << '\n' << std::flush; }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  template <class T>
  Message& operator<<(const T& value) {
    out_ << value;
    return *this;
  }

 private:
  std::ostream& out_;
};

// One line of `text`.
inline void Say(std::ostream& out, std::string_view text) { Message(out) << text; }

}  // namespace tressil::host
