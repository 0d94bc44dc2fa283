#pragma once
// One render: from the audio (or spectra, or the demo) through the module to
// the output, with progress, clean-up on failure and the exit status; and a
// batch of them, one per song.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "hosts/common/audio_feed.h"
#include "hosts/render/frame_writer.h"
#include "hosts/render/options.h"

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

// Runs the render of options.audioPath (or the spectra, or the demo), with the
// writer `makeWriter` makes once the inputs are open and the output is
// reserved; messages go to `err`. Returns the exit status: 0 (also when the
// reader of a pipe closed it early, or -n kept an existing output),
// kExitUserError for an error the user can fix, kExitFailed for a render that
// could not finish, 128 + the signal when interrupted.
int RunRender(const RenderOptions& options, std::ostream& err, bool errIsTerminal,
              const WriterMaker& makeWriter = MakeWriter);

// Renders every song of options.audioPaths to its own output, options.jobs at
// once, and sums up; one that fails does not stop the others. Returns 0 if all
// succeeded, else the status of the gravest failure (an interruption, then a
// failed render, then an error of the user's).
int RunBatch(const RenderOptions& options, std::ostream& err, bool errIsTerminal);

}  // namespace tressil::host
