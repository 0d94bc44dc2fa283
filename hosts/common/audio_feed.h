#pragma once
// Reads a source once, front to back, serving two readers at their own pace:
// the analysis, which wants a window of samples around each frame's time from
// the analysis copy (channels 0 and 1 at kAnalysisRate), and the sound track,
// which takes every sample of the source once, in order, at the source's rate.
// Only what the current window needs is held, so memory does not grow with the
// song's length.

#include <cstdint>
#include <vector>

#include "hosts/common/analysis_track.h"
#include "hosts/common/audio_source.h"

namespace tressil::host {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Interleaved frames with the source's channel count and rate.
  virtual void WriteAudio(const float* interleaved, std::int64_t frames) = 0;
};

class AudioFeed {
 public:
  // trackLength: frames the sound track gets, cut from the source or padded
  // with silence after its end. sink may be null (no sound track).
  AudioFeed(AudioSource& source, std::int64_t trackLength, AudioSink* sink);

  // Fills left and right with `size` samples of the analysis copy's channels 0
  // and 1 (a mono source feeds both) starting at its sample `start`, which may
  // lie before 0 or past the end (silence there). Starts must not decrease
  // from call to call.
  void Window(std::int64_t start, int size, float* left, float* right);

  // Passes the rest of the sound track to the sink.
  void Finish();

  // Samples of the analysis copy held for the windows: a few blocks, however
  // long the source.
  std::int64_t BufferedFrames() const { return track_.Held(); }

 private:
  // Reads one block from the source (or silence after its end), sends it on,
  // and, if asked, adds it to the analysis copy.
  void ReadBlock(bool analyse);
  void Send(const float* interleaved, std::int64_t firstFrame, std::int64_t frames);

  AudioSource& source_;
  AudioSink* sink_;
  const int channels_;
  const std::int64_t trackLength_;
  AnalysisTrack track_;
  std::int64_t readEnd_ = 0;  // frames taken from the source so far
  std::int64_t sent_ = 0;     // frames passed to the sink
  bool sourceDone_ = false;
  std::vector<float> block_;
};

}  // namespace tressil::host
