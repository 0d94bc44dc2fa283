#include "hosts/play/song_stream.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "hosts/common/analysis_track.h"
#include "hosts/common/audio_source.h"
#include "hosts/common/errors.h"
#include "hosts/common/path_names.h"
#include "hosts/common/stereo_fold.h"
#include "hosts/play/sound_format.h"

namespace tressil::host {
namespace {

constexpr std::int64_t kBlockFrames = 4096;
// Decoded ahead of the ear: enough for a loaded machine, and for a seek forward
// to land on decoded sound most of the time.
constexpr std::int64_t kAheadFrames = 6 * std::int64_t{kLiveRate};
// Kept behind the ear, so that seeking back stays in memory.
constexpr std::int64_t kBehindFrames = 60 * std::int64_t{kLiveRate};
constexpr std::int64_t kRingFrames = kAheadFrames + kBehindFrames + 4 * kBlockFrames;
// Silence given to the resamplers after the last sample, to draw their tail
// out; more than the widest reach of their taps at any rate a file can have.
constexpr std::int64_t kTailFrames = 2 * kBlockFrames;

// Turns the song, block by block, into the live rate: the analysis copy by the
// host library's channel rule and resampler, and for more than two channels
// what is heard, folded into stereo first.
struct Decoder {
  explicit Decoder(std::unique_ptr<AudioSource> opened)
      : source(std::move(opened)),
        channels(source->Channels()),
        analysis(source->SampleRate(), channels),
        heard(source->SampleRate(), kLiveChannels),
        block(static_cast<std::size_t>(kBlockFrames * channels)),
        folded(static_cast<std::size_t>(kBlockFrames * kLiveChannels)) {}

  // Reads one block (silence for the tail); false once the tail is out.
  bool Step() {
    if (tail >= kTailFrames) {
      Take(analysis, outLeft, outRight);
      return false;
    }
    std::int64_t got = 0;
    if (!sourceDone) {
      try {
        got = source->Read(block.data(), kBlockFrames);
      } catch (const UserError&) {
        got = 0;  // the song ends where it stops decoding
      }
      if (got <= 0) sourceDone = true;
      read += std::max<std::int64_t>(got, 0);
    }
    if (got <= 0) {
      got = kBlockFrames;
      tail += got;
      std::fill(block.begin(), block.end(), 0.0f);
    }
    analysis.Append(block.data(), got);
    Take(analysis, outLeft, outRight);
    if (channels > 2) {
      FoldToStereo(block.data(), got, channels, folded.data());
      heard.Append(folded.data(), got);
      Take(heard, outHeardLeft, outHeardRight);
    }
    return true;
  }

  // Moves what `track` made since the last call into `left` and `right`.
  static void Take(AnalysisTrack& track, std::vector<float>& left, std::vector<float>& right) {
    const std::int64_t first = track.End() - track.Held();
    left.resize(static_cast<std::size_t>(track.Held()));
    right.resize(left.size());
    track.Window(first, static_cast<int>(track.Held()), left.data(), right.data());
    track.ForgetBefore(track.End());
  }

  std::unique_ptr<AudioSource> source;
  int channels;
  AnalysisTrack analysis;
  AnalysisTrack heard;
  std::vector<float> block;
  std::vector<float> folded;
  std::vector<float> outLeft;
  std::vector<float> outRight;
  std::vector<float> outHeardLeft;
  std::vector<float> outHeardRight;
  bool sourceDone = false;
  std::int64_t read = 0;  // frames of the source
  std::int64_t tail = 0;
};

std::string SongName(const std::string& path) { return path.empty() ? "the demo track" : BaseName(path); }

}  // namespace

struct SongStream::Shared {
  std::string path;
  std::mutex mutex;
  std::condition_variable wake;
  State state = State::Loading;
  std::string error;
  std::string damage;
  std::int64_t frames = 0;
  bool separateHeard = false;
  // Rings of kRingFrames frames holding song frames [begin, end).
  std::vector<float> left;
  std::vector<float> right;
  std::vector<float> heardLeft;  // when separate
  std::vector<float> heardRight;
  std::int64_t ring = 1;  // frames each ring holds
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int64_t wanted = 0;
  bool restart = false;
  bool stop = false;
  bool opening = true;
  bool finished = false;  // decoded to the end of the resamplers' tail

  // Appends the decoder's latest output. Under the lock.
  void Append(const Decoder& decoder) {
    const std::int64_t made = std::min<std::int64_t>(static_cast<std::int64_t>(decoder.outLeft.size()),
                                                     static_cast<std::int64_t>(decoder.outRight.size()));
    const std::int64_t count = made;
    for (std::int64_t i = 0; i < count; ++i) {
      const auto at = static_cast<std::size_t>((end + i) % ring);
      left[at] = decoder.outLeft[static_cast<std::size_t>(i)];
      right[at] = decoder.outRight[static_cast<std::size_t>(i)];
      if (separateHeard) {
        heardLeft[at] = decoder.outHeardLeft[static_cast<std::size_t>(i)];
        heardRight[at] = decoder.outHeardRight[static_cast<std::size_t>(i)];
      }
    }
    end += count;
    begin = std::max(begin, end - ring);
  }
};

SongStream::SongStream(std::string path) : name_(SongName(path)), shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(path);
  thread_ = std::thread(&SongStream::Run, shared_);
}

SongStream::~SongStream() {
  bool opening = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    opening = shared_->opening;
  }
  shared_->wake.notify_all();
  // Opening reads a file through once to learn its length, which for a long
  // song takes seconds: the thread finishes that on its own and then stops.
  if (opening) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SongStream::Run(std::shared_ptr<Shared> shared) {
  const auto open = [&]() -> std::unique_ptr<Decoder> {
    std::string damage;
    std::unique_ptr<AudioSource> source =
        shared->path.empty() ? OpenDemoTrack() : OpenAudioFile(shared->path, damage);
    if (source->Channels() < 1) throw UserError("it holds no channels of sound");
    auto decoder = std::make_unique<Decoder>(std::move(source));
    std::lock_guard lock(shared->mutex);
    shared->damage = damage;
    return decoder;
  };
  std::unique_ptr<Decoder> decoder;
  try {
    decoder = open();
  } catch (const std::exception& e) {
    std::lock_guard lock(shared->mutex);
    shared->state = State::Failed;
    shared->error = e.what();
    shared->opening = false;
    return;
  }
  std::unique_lock lock(shared->mutex);
  shared->opening = false;
  if (shared->stop) return;
  const std::int64_t rate = decoder->source->SampleRate();
  const std::int64_t length = std::max<std::int64_t>(decoder->source->Length(), 0);
  shared->frames = (length * kLiveRate + rate - 1) / rate;
  shared->separateHeard = decoder->channels > 2;
  // A short song is held whole (with the resamplers' tail); a long one, a minute of it.
  shared->ring =
      std::min(kRingFrames, (length + kTailFrames + kBlockFrames) * kLiveRate / rate + kBlockFrames);
  const auto ring = static_cast<std::size_t>(shared->ring);
  shared->left.assign(ring, 0.0f);
  shared->right.assign(ring, 0.0f);
  if (shared->separateHeard) {
    shared->heardLeft.assign(ring, 0.0f);
    shared->heardRight.assign(ring, 0.0f);
  }
  shared->state = State::Ready;
  for (;;) {
    shared->wake.wait(lock, [&] {
      return shared->stop || shared->restart ||
             (!shared->finished && shared->end < shared->wanted + kAheadFrames);
    });
    if (shared->stop) return;
    if (shared->restart) {
      // A source reads front to back only: start it again.
      shared->restart = false;
      shared->begin = shared->end = 0;
      shared->finished = false;
      lock.unlock();
      std::unique_ptr<Decoder> again;
      try {
        again = open();
      } catch (const std::exception&) {
        again.reset();
      }
      lock.lock();
      if (!again) {
        shared->frames = 0;  // gone since it was opened: the song ends
        shared->finished = true;
        continue;
      }
      decoder = std::move(again);
      continue;
    }
    lock.unlock();
    const bool more = decoder->Step();
    lock.lock();
    if (shared->restart) continue;
    shared->Append(*decoder);
    if (!more) {
      // A file that stopped decoding early ends where its sound does.
      shared->finished = true;
      shared->frames = std::min(shared->frames, (decoder->read * kLiveRate + rate - 1) / rate);
    }
  }
}

SongStream::State SongStream::Status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

std::string SongStream::Error() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->error;
}

std::string SongStream::Damage() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->damage;
}

std::int64_t SongStream::Frames() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->frames;
}

void SongStream::Follow(std::int64_t frame) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->state != State::Ready) return;
    frame = std::max<std::int64_t>(frame, 0);
    // The analysed window reaches a little before the ear.
    if (frame - kBlockFrames < shared_->begin && shared_->begin > 0) shared_->restart = true;
    shared_->wanted = frame;
  }
  shared_->wake.notify_all();
}

std::int64_t SongStream::Heard(std::int64_t first, std::int64_t count, float* stereo) const {
  std::lock_guard lock(shared_->mutex);
  const Shared& s = *shared_;
  if (s.state != State::Ready || first < s.begin || first >= s.end) return 0;
  const std::int64_t n = std::min(count, s.end - first);
  const std::vector<float>& left = s.separateHeard ? s.heardLeft : s.left;
  const std::vector<float>& right = s.separateHeard ? s.heardRight : s.right;
  for (std::int64_t i = 0; i < n; ++i) {
    const auto at = static_cast<std::size_t>((first + i) % s.ring);
    stereo[2 * i] = left[at];
    stereo[2 * i + 1] = right[at];
  }
  return n;
}

bool SongStream::Analysed(std::int64_t start, int size, float* left, float* right) const {
  std::lock_guard lock(shared_->mutex);
  const Shared& s = *shared_;
  bool whole = true;
  for (int i = 0; i < size; ++i) {
    const std::int64_t frame = start + i;
    // The resamplers' tail reaches a little past the song's last frame, as in
    // `tressil render`'s analysis; past it, and before the start, is silence.
    const bool ready = s.state == State::Ready;
    const bool held = ready && frame >= 0 && frame >= s.begin && frame < s.end;
    if (ready && frame >= 0 && !held && (frame < s.begin ? frame < s.frames : !s.finished)) whole = false;
    const auto at = static_cast<std::size_t>(held ? frame % s.ring : 0);
    left[i] = held ? s.left[at] : 0.0f;
    right[i] = held ? s.right[at] : 0.0f;
  }
  return whole;
}

std::int64_t SongStream::HeldFrames() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->end - shared_->begin;
}

}  // namespace tressil::host
