/*
 * Decodes a whole source into memory. Blocks are read until the source gives none, each is folded
 * to stereo as it arrives, and the joined result goes through one SDL conversion if its rate is
 * not the live one. The fold comes before the conversion, so the converter handles the same
 * channel layout whatever the source has.
 */
#include "hosts/play/song.h"

#include <SDL.h>

#include <algorithm>

#include "hosts/common/errors.h"
#include "hosts/common/path_names.h"
#include "hosts/common/stereo_fold.h"
#include "hosts/play/sound_format.h"

namespace tressil::host {
namespace {

constexpr std::int64_t kBlockFrames = 16384;

struct StreamFree {
  void operator()(SDL_AudioStream* stream) const { SDL_FreeAudioStream(stream); }
};

std::vector<float> ConvertRate(const std::vector<float>& stereo, int rate) {
  std::unique_ptr<SDL_AudioStream, StreamFree> stream(
      SDL_NewAudioStream(AUDIO_F32SYS, kLiveChannels, rate, AUDIO_F32SYS, kLiveChannels, kLiveRate));
  if (!stream) throw UserError(std::string("cannot convert the sample rate: ") + SDL_GetError());
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(stereo.size()) * kLiveRate / rate) + 4096);
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * kLiveChannels);
  const auto drain = [&] {
    for (;;) {
      // SDL counts in bytes and a float takes four, hence the factor here and got / 4 below.
      const int got = SDL_AudioStreamGet(stream.get(), block.data(), static_cast<int>(block.size() * 4));
      if (got <= 0) return;
      out.insert(out.end(), block.begin(), block.begin() + got / 4);
    }
  };
  const std::size_t step = block.size();
  for (std::size_t at = 0; at < stereo.size(); at += step) {
    const std::size_t count = std::min(step, stereo.size() - at);
    if (SDL_AudioStreamPut(stream.get(), stereo.data() + at, static_cast<int>(count * 4)) != 0)
      throw UserError(std::string("cannot convert the sample rate: ") + SDL_GetError());
    drain();
  }
  // The converter holds back its last samples until told that no more will come; without the flush
  // and a second drain the song would lose its end.
  SDL_AudioStreamFlush(stream.get());
  drain();
  // Drops a lone trailing float so that left and right stay paired: 7 floats become 6.
  out.resize(out.size() / 2 * 2);
  return out;
}

}  // namespace

Song DecodeSong(AudioSource& source, std::string name) {
  Song song;
  song.name = std::move(name);
  const int channels = source.Channels();
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * channels);
  // Only a reservation, with a negative length taken as zero; the loop below decides the real
  // length.
  song.stereo.reserve(static_cast<std::size_t>(std::max<std::int64_t>(source.Length(), 0)) * 2);
  for (;;) {
    const std::int64_t got = source.Read(block.data(), kBlockFrames);
    if (got <= 0) break;
    // Taken before the resize, as this block starts where the old data ended: with 200 floats
    // held, 100 new frames fill 200 to 399.
    const std::size_t at = song.stereo.size();
    song.stereo.resize(at + static_cast<std::size_t>(got) * 2);
    FoldToStereo(block.data(), got, channels, song.stereo.data() + at);
  }
  if (source.SampleRate() != kLiveRate) song.stereo = ConvertRate(song.stereo, source.SampleRate());
  return song;
}

Song LoadSong(const std::string& path, std::string& damage) {
  damage.clear();
  if (path.empty()) {
    const auto demo = OpenDemoTrack();
    return DecodeSong(*demo, "the demo track");
  }
  const auto source = OpenAudioFile(path, damage);
  return DecodeSong(*source, BaseName(path));
}

}  // namespace tressil::host
