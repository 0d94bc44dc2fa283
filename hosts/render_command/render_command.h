#pragma once
// `tressil render`: its options on the command's parser, and the render they ask for.

#include <cstdint>

#include "hosts/common/subcommand.h"
#include "hosts/render_command/options.h"

namespace tressil::host {

class RenderCommand final : public Subcommand {
 public:
  RenderCommand(CLI::App& command, std::uint32_t clockSeed) : arguments_(command, clockSeed) {}

  CLI::App& Parser() const override { return arguments_.Parser(); }
  void Conclude() override { options_ = arguments_.Options(); }
  // Renders with SIGINT and SIGTERM handled, messages on standard error.
  int Run() override;

  // What Conclude settled.
  const RenderOptions& Options() const { return options_; }

 private:
  RenderArguments arguments_;
  RenderOptions options_;
};

}  // namespace tressil::host
