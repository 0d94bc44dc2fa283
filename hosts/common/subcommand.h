#pragma once
// A subcommand of the tressil command, as the command line drives it: made
// before the arguments are parsed, when it declares itself and its options on
// the command's parser; concluded once a parse has chosen it; then run.

namespace CLI {
class App;
}

namespace tressil::host {

class Subcommand {
 public:
  virtual ~Subcommand() = default;
  // Its own parser, declared on the command's.
  virtual CLI::App& Parser() const = 0;
  // Checks what no single option can check and settles the values. Throws
  // OptionError (or the parser's own errors), reported like any parse error.
  virtual void Conclude() = 0;
  // Does the work; returns the exit status.
  virtual int Run() = 0;
};

}  // namespace tressil::host
