// From samples to the spectrum bytes the scene reads: the scale, the analysis
// window, the channel routing and the streaming feed behind them.

#include "hosts/common/source_spectra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include "hosts/common/audio_feed.h"
#include "hosts/common/audio_source.h"
#include "hosts/common/channel_spectrum.h"
#include "scene/spectrum_bands.h"
#include "test_audio.h"

namespace tressil::host {
namespace {

using testing::BinHz;
using testing::Interleave;
using testing::MemorySource;
using testing::Sine;

// Inverts 20 * log10(amplitude): FromDb(0) is 1.0 and FromDb(-20) is 0.1, so the scale tests can
// state their inputs in decibels.
double FromDb(double db) { return std::pow(10.0, db / 20.0); }

// Only the data pointer reaches the analyser, so the vector must hold a full kWindowSize samples;
// its length is not checked here. A new analyser for each call keeps one window from influencing
// the next.
std::array<std::uint8_t, kSpectrumBins> Analyze(const std::vector<float>& window) {
  ChannelSpectrum analyzer;
  std::array<std::uint8_t, kSpectrumBins> out{};
  analyzer.Analyze(window.data(), out.data());
  return out;
}

// On a tie max_element returns the first, so equal bins report the lowest one and an all-zero
// spectrum reports bin 0. Callers need a sine quiet enough that its neighbours do not reach 255
// along with it.
int Loudest(const std::array<std::uint8_t, kSpectrumBins>& spectrum) {
  return static_cast<int>(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
}

// The two middle cases pin rounding to the nearest byte: a quarter of the range is 0.25 * 255 =
// 63.75 and must give 64, where truncation would give 63. Zero has no finite decibel value and NaN
// fails every ordered comparison, so both need a defined result of 0.
TEST(SpectrumScale, MapsDecibelsLinearlyFromFloorToCeiling) {
  const double floor = kDefaultScale.floorDb, ceiling = kDefaultScale.ceilingDb;
  const struct {
    double amplitude;
    int expected;
  } cases[] = {
      {0.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {FromDb(floor - 20.0), 0},
      {FromDb(floor), 0},
      {FromDb(floor + (ceiling - floor) / 4.0), 64},  // 63.75
      {FromDb((floor + ceiling) / 2.0), 128},         // 127.5
      {FromDb(ceiling), 255},
      {1.0, 255},
      {1000.0, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleAmplitude(c.amplitude), c.expected) << "amplitude " << c.amplitude;
  }
}

TEST(SpectrumScale, NeverFallsAsTheAmplitudeGrows) {
  int previous = 0;
  // Steps of 0.05 dB are finer than one byte step as long as the range exceeds about 13 dB, so a
  // dip between neighbouring values shows up. The sweep ends near 60 dB, an amplitude of about
  // 1000, where the byte must have reached 255.
  for (double db = -140.0; db <= 60.0; db += 0.05) {
    const int value = ScaleAmplitude(FromDb(db));
    ASSERT_GE(value, previous) << db << " dB";
    previous = value;
  }
  EXPECT_EQ(previous, 255);
}

// BinHz(k, rate) is k * rate / kWindowSize, so the sine makes exactly k cycles in a window at
// whatever rate is tried, and the expected bin stays k. The list covers both ends of the spectrum,
// where an index off by one would show first.
TEST(ChannelSpectrum, SineAtTheCentreOfBinKPeaksInBinK) {
  for (const int rate : {44100, 48000, 22050}) {
    for (const int k : {1, 2, 3, 4, 5, 9, 17, 64, 127, 200, 254, 255}) {
      // A phase that is not a whole number of periods from the window's start.
      auto samples = Sine(BinHz(k, rate), 0.3, rate, kWindowSize + 37);
      // Dropping the first 37 samples leaves exactly kWindowSize of them, now starting 37 * k /
      // kWindowSize cycles into the sine.
      samples.erase(samples.begin(), samples.begin() + 37);
      EXPECT_EQ(Loudest(Analyze(samples)), k) << "bin " << k << " at " << rate << " Hz";
    }
  }
}

TEST(ChannelSpectrum, SilenceAndAnInaudibleHissGiveZeros) {
  std::vector<float> silence(kWindowSize, 0.0f);
  std::vector<float> hiss(kWindowSize);
  std::uint32_t state = 12345;
  for (float& s : hiss) {
    // Unsigned arithmetic wraps modulo 2^32, and the fixed seed makes the same noise on each run.
    // The shift below keeps the upper 24 bits, which vary better than the low ones of such a
    // generator, and dividing by 2^24 brings them into [0, 1).
    state = state * 1664525u + 1013904223u;
    s = static_cast<float>((state >> 8) / 16777216.0 - 0.5) * 2e-5f;  // about -100 dBFS
  }
  for (const auto& window : {silence, hiss}) {
    const auto spectrum = Analyze(window);
    EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](std::uint8_t v) { return v == 0; }));
  }
}

TEST(ChannelSpectrum, LoudnessBeyondFullScaleStaysAt255) {
  // Float files can hold samples past full scale: the byte must saturate, not wrap.
  const int k = 3;
  int previous = 0;
  // About fifty steps of 1.25 climb from 0.001 to 64, far beyond full scale. A byte that wrapped
  // would drop below its predecessor and trip the ASSERT_GE.
  for (double amplitude = 0.001; amplitude <= 64.0; amplitude *= 1.25) {
    const int value = Analyze(Sine(BinHz(k, 44100), amplitude, 44100, kWindowSize))[k];
    ASSERT_GE(value, previous) << "amplitude " << amplitude;
    previous = value;
  }
  EXPECT_EQ(previous, 255);

  const auto fullScale = Analyze(Sine(BinHz(k, 44100), 1.0, 44100, kWindowSize));
  EXPECT_EQ(fullScale[k], 255);
  std::vector<float> square(kWindowSize);
  // 32 samples up and 32 down make a period of 64, which fits 512 / 64 = 8 times into the window.
  // The fundamental of a square wave is 4/pi, about 1.27 times its height, so bin 8 gets more than
  // a full-scale sine would give it.
  for (int i = 0; i < kWindowSize; ++i) square[i] = (i / 32) % 2 == 0 ? 1.0f : -1.0f;  // bin 8
  EXPECT_EQ(Analyze(square)[8], 255);
  EXPECT_EQ(Analyze(std::vector<float>(kWindowSize, 1.0f))[0], 255);  // full-scale DC
}

// Runs the frames in order from 0 and returns the record of the last one, because the source can
// only be read forwards. Frame 10 at 30 fps lies a third of a second in, so its window falls well
// inside the one-second sounds used below. The source has been read from afterwards and cannot
// serve a second analysis from its start.
AudioRecord FirstRecord(AudioSource& source, std::int64_t frame = 10) {
  SourceSpectra analysis(source, 30, 0, nullptr);
  AudioRecord record{};
  for (std::int64_t n = 0; n <= frame; ++n) analysis.Next(n, record);
  return record;
}

// Both helpers return pointers into the record itself, so it must outlive them; kSpectrumBins
// bytes can be read from each.
const std::uint8_t* First(const AudioRecord& r) { return r.data() + tressil::kFirstSpectrumOffset; }
const std::uint8_t* Second(const AudioRecord& r) { return r.data() + tressil::kSecondSpectrumOffset; }

// Each channel carries its own bin, so swapped channels would fail the high limits and mixed ones
// the low limits.
TEST(SourceSpectra, LeftFeedsTheFirstSpectrumAndRightTheSecond) {
  const int rate = 44100;
  MemorySource source(
      Interleave({Sine(BinHz(10, rate), 0.5, rate, rate), Sine(BinHz(40, rate), 0.5, rate, rate)}), 2, rate);
  const AudioRecord record = FirstRecord(source);
  EXPECT_GE(First(record)[10], 200);
  EXPECT_LT(First(record)[40], 20);
  EXPECT_GE(Second(record)[40], 200);
  EXPECT_LT(Second(record)[10], 20);
}

TEST(SourceSpectra, MonoFeedsBothSpectra) {
  const int rate = 48000;
  // The tone is placed with kAnalysisRate, not the file's 48000 Hz, because bins are counted at
  // the rate of the resampled copy. BinHz(20, rate) would be another frequency and miss bin 20.
  MemorySource source(Sine(BinHz(20, kAnalysisRate), 0.5, rate, rate), 1, rate);
  const AudioRecord record = FirstRecord(source);
  EXPECT_GE(First(record)[20], 200);
  EXPECT_TRUE(std::equal(First(record), First(record) + kSpectrumBins, Second(record)));
}

TEST(SourceSpectra, MoreThanTwoChannelsUseTheFirstTwo) {
  const int rate = 44100;
  MemorySource source(
      Interleave({Sine(BinHz(10, rate), 0.5, rate, rate), Sine(BinHz(40, rate), 0.5, rate, rate),
                  Sine(BinHz(70, rate), 0.5, rate, rate), Sine(BinHz(100, rate), 0.5, rate, rate)}),
      4, rate);
  const AudioRecord record = FirstRecord(source);
  EXPECT_GE(First(record)[10], 200);
  EXPECT_GE(Second(record)[40], 200);
  // Channels three and four carry bins 70 and 100, so a downmix of all four would leave traces
  // there in one spectrum or both.
  for (const int k : {70, 100}) {
    EXPECT_LT(First(record)[k], 20);
    EXPECT_LT(Second(record)[k], 20);
  }
}

TEST(SourceSpectra, BytesTheSceneDoesNotReadStayZero) {
  const int rate = 44100;
  // One second of interleaved stereo noise in [-1, 1), so that sound is present across the whole
  // spectrum.
  std::vector<float> noise(static_cast<std::size_t>(rate) * 2);
  std::uint32_t state = 99;
  for (float& s : noise) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<float>((state >> 8) / 16777216.0 * 2.0 - 1.0);
  }
  MemorySource source(noise, 2, rate);
  const AudioRecord record = FirstRecord(source);
  for (int i = 0; i < kAudioRecordBytes; ++i) {
    // FirstRecord starts from a zeroed record, so a nonzero byte outside this range was written by
    // the analysis. The range runs unbroken from the start of the first spectrum to the end of the
    // second.
    const bool inSpectra =
        i >= tressil::kFirstSpectrumOffset && i < tressil::kSecondSpectrumOffset + kSpectrumBins;
    if (!inSpectra) {
      ASSERT_EQ(record[i], 0) << "byte " << i;
    }
  }
  // An average above 100 over the 256 bins shows that the analysis really ran; otherwise an
  // untouched record would pass the loop above.
  EXPECT_GT(std::accumulate(First(record), First(record) + kSpectrumBins, 0), 256 * 100);
}

TEST(SourceSpectra, EachFrameHearsTheSoundAtItsOwnTime) {
  // A 2 ms burst at 1.0 s: frame 30 of a 30 fps video is centred on it, its
  // neighbours a frame away (33 ms) are out of reach of a 512-sample window.
  const int rate = 44100;
  std::vector<float> samples(static_cast<std::size_t>(rate) * 2, 0.0f);
  // The burst covers samples 44056 to 44143. Frame 30's window is 44100 - 256 to 44100 + 255 and
  // holds all of it, while frame 29's ends at 42885 and frame 31's begins at 45314. Comparing the
  // remainder with 0 also works for negative i, where -43 % 2 is -1.
  for (int i = -44; i < 44; ++i) samples[rate + i] = (i % 2 == 0) ? 0.8f : -0.8f;
  MemorySource source(samples, 1, rate);
  SourceSpectra analysis(source, 30, 0, nullptr);
  AudioRecord record{};
  for (std::int64_t n = 0; n < 60; ++n) {
    analysis.Next(n, record);
    const int total = std::accumulate(First(record), First(record) + kSpectrumBins, 0);
    if (n == 30) {
      EXPECT_GT(total, 1000) << "frame " << n;
    } else {
      EXPECT_EQ(total, 0) << "frame " << n;
    }
  }
}

// A long ramp computed on the fly: value = frame number (exact in float up to 2^24).
class RampSource final : public AudioSource {
 public:
  RampSource(std::int64_t length, int channels, int rate)
      : length_(length), channels_(channels), rate_(rate) {}
  int Channels() const override { return channels_; }
  int SampleRate() const override { return rate_; }
  std::int64_t Length() const override { return length_; }
  // Reads carry on from position_, so each source serves a single pass. The last read may return
  // fewer frames than asked for, and later ones return 0. Channel c is offset by 0.5 * c to tell
  // the channels apart, which a float holds exactly only below 2^23.
  std::int64_t Read(float* out, std::int64_t frames) override {
    const std::int64_t count = std::min(frames, length_ - position_);
    for (std::int64_t i = 0; i < count; ++i) {
      for (int c = 0; c < channels_; ++c)
        out[i * channels_ + c] = static_cast<float>((position_ + i) % 16777216) + 0.5f * c;
    }
    position_ += count;
    return count;
  }

 private:
  std::int64_t length_;
  int channels_;
  int rate_;
  std::int64_t position_ = 0;
};

// Copies what it is given, because the caller's buffer need not outlive the call. A frame is
// channels_ floats, hence the multiplication.
class CollectingSink final : public AudioSink {
 public:
  explicit CollectingSink(int channels) : channels_(channels) {}
  void WriteAudio(const float* interleaved, std::int64_t frames) override {
    samples.insert(samples.end(), interleaved, interleaved + frames * channels_);
  }
  std::vector<float> samples;

 private:
  int channels_;
};

TEST(AudioFeed, WindowsHoldTheSourceSamplesAndSilenceOutsideIt) {
  RampSource source(20000, 2, 44100);
  AudioFeed feed(source, 0, nullptr);
  std::vector<float> left(512), right(512);
  // The starts only go forward. -600 lies wholly before the source and 20500 wholly after it;
  // -256, -1, 19800 and 19999 straddle an edge; 3900 and 4095 make windows that cross frame 4096.
  // From 19999 a single real sample is followed by 511 of silence.
  for (const std::int64_t start :
       {-600L, -256L, -1L, 0L, 1000L, 3900L, 4095L, 8000L, 19800L, 19999L, 20500L}) {
    feed.Window(start, 512, left.data(), right.data());
    for (int i = 0; i < 512; ++i) {
      const std::int64_t frame = start + i;
      const bool inside = frame >= 0 && frame < 20000;
      // The equality is exact, so at 44100 Hz the samples must arrive without any resampling or
      // gain.
      ASSERT_EQ(left[i], inside ? static_cast<float>(frame) : 0.0f) << "start " << start << " + " << i;
      ASSERT_EQ(right[i], inside ? static_cast<float>(frame) + 0.5f : 0.0f)
          << "start " << start << " + " << i;
    }
  }
}

TEST(AudioFeed, SoundTrackIsCutOrPaddedToItsLength) {
  const std::int64_t sourceLength = 10000;
  // The four lengths are no track, one cut short, one that fits and one padded with 5000 frames of
  // silence.
  for (const std::int64_t track : {std::int64_t{0}, std::int64_t{6000}, sourceLength, std::int64_t{15000}}) {
    RampSource source(sourceLength, 2, 8000);
    CollectingSink sink(2);
    AudioFeed feed(source, track, &sink);
    std::vector<float> left(512), right(512);
    // The last window starts at 4544, so the windows alone do not carry the longer tracks to their
    // end; Finish must write the rest before the sink is checked.
    for (std::int64_t start = -256; start < 5000; start += 800)
      feed.Window(start, 512, left.data(), right.data());
    feed.Finish();
    ASSERT_EQ(static_cast<std::int64_t>(sink.samples.size()), 2 * track) << "track " << track;
    for (std::int64_t i = 0; i < track; ++i) {
      // The source runs at 8000 Hz and the sink must get its samples unchanged, not the copy made
      // for the analysis.
      const float expected = i < sourceLength ? static_cast<float>(i) : 0.0f;
      ASSERT_EQ(sink.samples[2 * i], expected) << "track " << track << " frame " << i;
    }
  }
}

TEST(AudioFeed, HoldsOnlyAFewBlocksHoweverLongTheSource) {
  // Ten minutes at a rate the analysis copy is resampled from.
  const int rate = 48000, fps = 30;
  const std::int64_t length = std::int64_t{600} * rate;
  RampSource source(length, 2, rate);
  AudioFeed feed(source, length, nullptr);
  std::vector<float> left(512), right(512);
  std::int64_t most = 0;
  for (std::int64_t n = 0; n < 600 * fps; ++n) {
    // Multiplying before dividing keeps each start within one frame of its true time, with no
    // error building up over the 18000 frames. Subtracting 256 centres the window on that time.
    feed.Window(n * kAnalysisRate / fps - 256, 512, left.data(), right.data());
    most = std::max(most, feed.BufferedFrames());
  }
  // The limit is 16384 + 1600 = 17984 frames, against 28.8 million in the source.
  EXPECT_LT(most, 4 * 4096 + rate / fps);
}

// A song-like sound as a function of time, so that it can be sampled at any
// rate: a decaying kick on every beat, a bass line, a chord and a bright hat.
double SongAt(double t, int channel) {
  // Time since the last beat, from 0 up to 0.5 s. The kick's sine is 0 when beat is 0, so it
  // starts without a jump, and its envelope has decayed to under 2% by the next beat.
  const double beat = std::fmod(t, 0.5);
  const double kick = std::sin(2.0 * std::numbers::pi * (50.0 + 80.0 * std::exp(-beat / 0.03)) * beat) *
                      std::exp(-beat / 0.12);
  // Only the bass differs between the channels; everything else is common to both.
  const double bass = 0.25 * std::sin(2.0 * std::numbers::pi * (channel == 0 ? 82.4 : 110.0) * t);
  double chord = 0.0;
  for (const double hz : {261.6, 329.6, 392.0, 1046.5})
    chord += 0.06 * std::sin(2.0 * std::numbers::pi * hz * t);
  const double hat =
      0.05 * std::sin(2.0 * std::numbers::pi * 9000.0 * t) * std::exp(-std::fmod(t, 0.25) / 0.02);
  const double air = 0.02 * std::sin(2.0 * std::numbers::pi * 15500.0 * t);
  return 0.5 * kick + bass + chord + hat + air;
}

// Returns two spectra per video frame, left at 2 * n and right at 2 * n + 1. The count depends on
// seconds and not on rate, 180 for 3 s, so results for different rates can be compared entry by
// entry.
std::vector<std::vector<std::uint8_t>> SongSpectra(int rate, double seconds) {
  const auto frames = static_cast<std::int64_t>(seconds * rate);
  std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    samples[2 * i] = static_cast<float>(SongAt(t, 0));
    samples[2 * i + 1] = static_cast<float>(SongAt(t, 1));
  }
  MemorySource source(std::move(samples), 2, rate);
  SourceSpectra analysis(source, 30, 0, nullptr);
  std::vector<std::vector<std::uint8_t>> spectra;
  AudioRecord record{};
  for (std::int64_t n = 0; n < static_cast<std::int64_t>(seconds * 30); ++n) {
    analysis.Next(n, record);
    spectra.emplace_back(First(record), First(record) + kSpectrumBins);
    spectra.emplace_back(Second(record), Second(record) + kSpectrumBins);
  }
  return spectra;
}

TEST(SourceSpectra, ASongLooksTheSameWhateverItsFilesRate) {
  // Made at the analysis rate itself, the reference shows the spectra without resampling; one byte
  // step of difference is allowed below. The bytes are promoted to int before subtraction, so a
  // negative difference does not wrap.
  const auto reference = SongSpectra(kAnalysisRate, 3.0);
  for (const int rate : {48000, 88200, 96000, 192000}) {
    const auto spectra = SongSpectra(rate, 3.0);
    ASSERT_EQ(spectra.size(), reference.size());
    int most = 0;
    for (std::size_t s = 0; s < spectra.size(); ++s) {
      // Bins past 20 kHz hold nothing but the resampler's own traces.
      for (int k = 0; k < 232; ++k) most = std::max(most, std::abs(spectra[s][k] - reference[s][k]));
    }
    EXPECT_LE(most, 1) << rate << " Hz";
  }
}

// The demo stands in for ordinary mastered music: the scale must make its kicks
// drive the bass bins and its bands cross the scene's thresholds some of the
// time, neither always nor never.
class DemoAnalysis : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so the whole track is analysed a
  // single time. The tests share spectra_ and must not change it.
  static void SetUpTestSuite() {
    auto source = OpenDemoTrack();
    SourceSpectra analysis(*source, 30, 0, nullptr);
    AudioRecord record{};
    const std::int64_t frames = source->Length() * 30 / source->SampleRate();
    for (std::int64_t n = 0; n < frames; ++n) {
      analysis.Next(n, record);
      spectra_.emplace_back(First(record), First(record) + kSpectrumBins);
      spectra_.emplace_back(Second(record), Second(record) + kSpectrumBins);
    }
  }
  static std::vector<std::vector<std::uint8_t>> spectra_;  // first, second, first, ...
};
std::vector<std::vector<std::uint8_t>> DemoAnalysis::spectra_;

TEST_F(DemoAnalysis, KicksDriveTheBassBinsHigh) {
  // The demo runs at 120 beats a minute with a kick on every beat from 2 s on
  // (a beat every 15 frames at 30 fps) until the break at 12 s.
  for (int frame = 60; frame < 360; frame += 15) {
    const auto& left = spectra_[2 * frame];
    // Looks at bins 1 to 4, as the end iterator is exclusive, and leaves out bin 0, the constant
    // part of the signal.
    EXPECT_GE(*std::max_element(left.begin() + 1, left.begin() + 5), 220) << "kick at frame " << frame;
  }
}

TEST_F(DemoAnalysis, BandsCrossTheSceneThresholdsWithTheMusic) {
  constexpr int kBands = 15;
  std::array<int, kBands> flashes{}, swells{};
  // Both channels count separately, so the shares below are of all spectra, two for each frame,
  // and not of frames.
  for (const auto& spectrum : spectra_) {
    std::array<std::int32_t, 256> bands{};
    tressil::ComputeBands(spectrum.data(), bands.data(), kBands);
    for (int b = 0; b < kBands; ++b) {
      if (bands[b] > 120) ++flashes[b];
      if (bands[b] > 300) ++swells[b];
    }
  }
  const double total = static_cast<double>(spectra_.size());
  for (int b = 0; b < kBands; ++b) {
    EXPECT_GT(flashes[b] / total, 0.05) << "band " << b << " almost never flashes";
    EXPECT_LT(flashes[b] / total, 0.95) << "band " << b << " almost always flashes";
    // Bands 0 to 3 are single bins: at most 255, they cannot swell. The narrow
    // bands above swell only while a note sits in them, so the floor is low.
    if (b >= 4) {
      EXPECT_GT(swells[b] / total, 0.002) << "band " << b << " never swells";
      EXPECT_LT(swells[b] / total, 0.90) << "band " << b << " almost always swells";
    }
  }
}

}  // namespace
}  // namespace tressil::host
