#pragma once
// One render: from the audio (or spectra, or the demo) through the module to
// the output, with progress, clean-up on failure and the exit status.

#include <functional>
#include <iosfwd>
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
};

// A render's writer, and where the sound track goes (null: the format has none).
struct RenderWriter {
  std::unique_ptr<FrameWriter> frames;
  AudioSink* sound = nullptr;
};

// The writer of the options' format.
RenderWriter MakeWriter(const RenderOptions& options, const WriterPlace& place);

using WriterMaker = std::function<RenderWriter(const RenderOptions&, const WriterPlace&)>;

// Runs the render, with the writer `makeWriter` makes once the inputs are open
// and the output is reserved; messages go to `err`. Returns the exit status: 0,
// kExitUserError for an error the user can fix, kExitFailed for a render that
// could not finish.
int RunRender(const RenderOptions& options, std::ostream& err, bool errIsTerminal,
              const WriterMaker& makeWriter = MakeWriter);

}  // namespace tressil::host
