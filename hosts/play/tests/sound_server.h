#pragma once
// A real sound server for the play tests: PulseAudio in a runtime folder of
// its own with a null sink as its default output, stopped by its process id.

#include <memory>

#include "child_process.h"

namespace tressil::host::testing {

class SoundServer {
 public:
  // Throws if the server does not start.
  SoundServer();
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // The variables a client needs to find this server.
  const Environment& Env() const { return environment_; }

 private:
  bool Ready();

  Scratch runtime_;
  Environment environment_;
  std::unique_ptr<Child> server_;
};

}  // namespace tressil::host::testing
