#pragma once
// FFmpeg's error codes in the host's terms, for every caller of FFmpeg alike.

#include <string>

struct AVFormatContext;

namespace tressil::host {

// FFmpeg's words for an error code.
std::string FfmpegErrorText(int error);

// A fault of the process's own resources (too many open files, no memory).
bool IsFfmpegResourceFault(int error);

// For AVIOInterruptCB: a blocked read or write gives up once a signal arrived.
int FfmpegInterruptCallback(void*);

// The words for an error met reading an input. A demuxer says EIO or EPERM
// (FFmpeg's -1) of data it cannot make sense of; only an error that the file's
// own reads met (its I/O context's error) is the disk's or the device's.
std::string InputErrorText(int error, const AVFormatContext* format);

}  // namespace tressil::host
