/*
 * Runs a private PulseAudio as a child process and waits until clients can use it. The environment
 * built first is shared by the server and each `pactl` call, so they meet in the same scratch
 * folder.
 */
#include "sound_server.h"

#include <signal.h>

#include <stdexcept>
#include <thread>

namespace tressil::host::testing {

SoundServer::SoundServer() {
  environment_ = {{"XDG_RUNTIME_DIR", runtime_.Path().string()},
                  {"PULSE_RUNTIME_PATH", (runtime_.Path() / "pulse").string()},
                  {"HOME", runtime_.Path().string()}};
  server_ = std::make_unique<Child>("pulseaudio",
                                    std::vector<std::string>{"--daemonize=no", "--exit-idle-time=-1", "-n",
                                                             "--load=module-native-protocol-unix",
                                                             "--load=module-null-sink sink_name=test_sink",
                                                             "--disallow-exit", "--log-target=stderr"},
                                    environment_);
  // Up to 100 tries, 100 ms apart. Running out is not checked here: without a server the next
  // command fails, and that throws.
  for (int i = 0; i < 100 && !Ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto set = RunProgram("pactl", {"set-default-sink", "test_sink"}, environment_);
  if (set.exitCode != 0) throw std::runtime_error("pactl failed: " + set.err + server_->ErrSoFar());
}

// Waits for the exit before the members go, the runtime folder last.
SoundServer::~SoundServer() {
  server_->Signal(SIGTERM);
  server_->Wait(std::chrono::seconds(10));
}

bool SoundServer::Ready() { return RunProgram("pactl", {"info"}, environment_).exitCode == 0; }

}  // namespace tressil::host::testing
