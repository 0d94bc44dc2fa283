#pragma once
// `tressil play`: its options on the command's parser, and the live session they ask for.

#include <cstdint>
#include <iosfwd>

#include "hosts/common/subcommand.h"
#include "hosts/play/play_options.h"

namespace tressil::host {

class PlayCommand final : public Subcommand {
 public:
  PlayCommand(CLI::App& command, std::uint32_t clockSeed) : arguments_(command, clockSeed) {}

  CLI::App& Parser() const override { return arguments_.Parser(); }
  void Conclude() override { options_ = arguments_.Options(); }
  int Run() override;

  const PlayOptions& Options() const { return options_; }

 private:
  PlayArguments arguments_;
  PlayOptions options_;
};

// Runs a session: the device list, or the viewer until it is closed. Messages
// go to `err`, the device list to `out`. Returns the exit status: 0, or
// kExitUserError for what the user can fix (no display, no sound device, no
// capture device, a file that cannot be played), kExitFailed otherwise.
int RunPlay(const PlayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tressil::host
