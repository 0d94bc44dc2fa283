#pragma once
// Standard input kept for reading twice: a song piped in is decoded once to
// learn its length and again to render.

namespace tressil::host {

// Copies standard input to a file that has no name (it is gone whatever ends
// the process) and returns its descriptor, to be read through
// /proc/self/fd/N. Throws UserError for a terminal, an empty input, or one
// that cannot be read or kept.
int SpoolStandardInput();

}  // namespace tressil::host
