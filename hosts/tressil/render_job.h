#pragma once
// One render: from the audio (or spectra, or the demo) through the module to
// the output, with progress, clean-up on failure and the exit status.

#include <cstdint>
#include <iosfwd>

#include "options.h"

namespace tressil::host {

// What the host does to the frame buffer before a frame (the module never clears it).
void PrepareBuffer(Between between, std::uint32_t* pixels, int width, int height, int pitch);

// Runs the render; messages go to `err`. Returns the exit status: 0, 2 for an
// error the user can fix, 1 for a failed or interrupted encode.
int RunRender(const RenderOptions& options, std::ostream& err, bool errIsTerminal);

}  // namespace tressil::host
