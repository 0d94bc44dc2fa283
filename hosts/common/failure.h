#pragma once
// How a host's work that stopped early is reported: one exit status and one
// line for each way it can stop (errors.h), the same in every host, so that the
// same cause reads the same in `render`, a batch, `play` and the live viewer.

#include <exception>
#include <ostream>
#include <string>

namespace tressil::host {

// What the work was writing, for the words of the report.
struct Leftover {
  // What a failure loses, as in "no output was kept": "output", "recording";
  // empty when the work writes nothing.
  std::string output;
  // What an interruption leaves where the output went straight to its place
  // (a pipe): "standard output got the first 12 frames". Empty for none.
  std::string sofar;
};

struct Failure {
  int status = 0;
  std::string message;  // without the prefix; empty: nothing to say
  bool notice = false;  // not a failure: a quiet run does not say it
};

// The status and line for `error`.
Failure FailureOf(const std::exception_ptr& error, const Leftover& leftover);

// Says the line for `error` on `err` (a notice only when not quiet) and
// returns its status.
int ReportFailure(std::ostream& err, const std::exception_ptr& error, const Leftover& leftover,
                  bool quiet = false);

}  // namespace tressil::host
