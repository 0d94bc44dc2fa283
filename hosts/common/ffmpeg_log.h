#pragma once
// FFmpeg's own messages: kept off standard error (the host says what went
// wrong in one message of its own) unless asked for, and its errors counted,
// since a damaged file is often only told of there (a page whose checksum
// fails, a frame that cannot be decoded).

namespace tressil::host {

// Routes FFmpeg's messages through the host; `verbose` lets them through to
// standard error at the level of information and above.
void RouteFfmpegLog(bool verbose);

// Errors FFmpeg has reported since the process started.
long FfmpegErrors();

}  // namespace tressil::host
