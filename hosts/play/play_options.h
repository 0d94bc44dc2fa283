#pragma once
// The options of `tressil play [AUDIO...] [options]`.

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/frame_buffer.h"
#include "hosts/render_command/options.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tressil::host {

enum class PlaySource { Files, Capture, Spectra, ListDevices };

struct PlayOptions {
  PlaySource source = PlaySource::Files;
  std::vector<std::string> audioPaths;  // empty: the demo track
  std::string spectraPath;
  std::int64_t frames = 0;    // with spectra: frames to show
  bool hold = false;          // with spectra: keep the last frame up
  std::string captureDevice;  // empty: the monitor of the default output
  bool noSound = false;       // files play silently, on the system clock
  double avOffsetMs = 0.0;
  int fps = 30;
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  int display = 0;
  std::uint32_t seed = 0;
  Between between = Between::Clear;
  std::string recordPath;  // empty: no recording
  bool overwriteRecording = false;
  RenderOptions recording;  // the recording's container and encoders, as `render` takes them
  bool quiet = false;
};

// The `play` subcommand on the command's parser; holds what the parser writes.
class PlayArguments {
 public:
  PlayArguments(CLI::App& command, std::uint32_t clockSeed);
  PlayArguments(const PlayArguments&) = delete;
  PlayArguments& operator=(const PlayArguments&) = delete;

  CLI::App& Parser() const { return *play_; }
  // After a parse that chose `play`. Throws OptionError.
  PlayOptions Options() const;

 private:
  std::uint32_t clockSeed_;
  PlayOptions parsed_;
  std::string sizeText_ = "1280x720";
  std::string fpsText_ = "30";
  std::string betweenText_ = "clear";
  std::string seedText_;
  std::string framesText_;
  bool listDevices_ = false;
  EncoderArguments encoders_;
  CLI::Option* recordOption_ = nullptr;
  CLI::App* play_ = nullptr;
  CLI::Option* seedOption_ = nullptr;
  CLI::Option* captureOption_ = nullptr;
  CLI::Option* spectraOption_ = nullptr;
  CLI::Option* framesOption_ = nullptr;
  CLI::Option* listOption_ = nullptr;
  CLI::Option* sizeOption_ = nullptr;
  CLI::Option* fpsOption_ = nullptr;
};

}  // namespace tressil::host
