#pragma once
// One render: from the audio (or spectra, or the demo) through the module to
// the output, with progress, clean-up on failure and the exit status.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "hosts/common/audio_feed.h"
#include "hosts/render_command/frame_writer.h"
#include "hosts/render_command/options.h"

namespace tressil::host {

// Where a render's writer writes, and the sound it is given.
struct WriterPlace {
  std::string path;       // to write to now: a temporary name, a device or "-"
  std::string name;       // how messages call the output
  bool direct = false;    // path is the target itself: a device, a pipe or standard output
  int audioChannels = 0;  // of the sound track; 0: none
  int audioRate = 0;
  std::int64_t frames = 0;                      // to be rendered
  std::map<std::string, std::string> metadata;  // the song's tags and the comment
};

// A render's writer, and where the sound track goes (null: the format has none).
struct RenderWriter {
  std::unique_ptr<FrameWriter> frames;
  AudioSink* sound = nullptr;
  std::string settings;  // the encoders and their settings, for --verbose
};

// The writer of the options' format.
RenderWriter MakeWriter(const RenderOptions& options, const WriterPlace& place);

using WriterMaker = std::function<RenderWriter(const RenderOptions&, const WriterPlace&)>;

// What became of a render, for a batch's report.
struct RenderOutcome {
  std::int64_t frames = 0;   // written
  bool kept = false;         // -n kept an existing output
  bool interrupted = false;  // a signal stopped it
  std::string damage;        // the note on damaged audio, if any
  std::string error;         // the message of a render that failed
  std::string comment;       // the settings to make it again, as the video's comment has them
};

// Runs the render of options.audioPath (or the spectra, or the demo), with the
// writer `makeWriter` makes once the inputs are open and the output is
// reserved; messages go to `err`. Returns the exit status: 0 (also when the
// reader of a pipe closed it early, or -n kept an existing output),
// kExitUserError for an error the user can fix, kExitFailed for a render that
// could not finish, 128 + the signal when interrupted.
// `outcome`, if given, is filled in.
int RunRender(const RenderOptions& options, std::ostream& err, bool errIsTerminal,
              const WriterMaker& makeWriter = MakeWriter, RenderOutcome* outcome = nullptr);

}  // namespace tressil::host
