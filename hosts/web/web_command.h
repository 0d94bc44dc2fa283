#pragma once
// `tressil web`: serves the browser page's site on 127.0.0.1, prints its
// address, opens it in the desktop's browser if asked, and stops on Ctrl-C.

#include <cstdint>
#include <string>

#include "hosts/common/subcommand.h"

namespace tressil::host {

struct WebOptions {
  int port = 8000;
  bool open = false;
  std::string site;  // empty: the installed site, else the build tree's
};

class WebCommand final : public Subcommand {
 public:
  WebCommand(CLI::App& command, std::uint32_t clockSeed);

  CLI::App& Parser() const override { return *parser_; }
  void Conclude() override {}
  int Run() override;

  const WebOptions& Options() const { return options_; }

 private:
  CLI::App* parser_;
  WebOptions options_;
};

}  // namespace tressil::host
