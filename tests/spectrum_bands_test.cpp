/*
 * Feeds ComputeBands synthetic 256-bin spectra and checks which bins each band sums and which
 * output entries it writes. Output arrays start out filled with a negative marker, which no sum of
 * bytes can equal, so a written zero differs from an entry left alone. The 15-band grouping is
 * pinned bin by bin; other counts are checked through totals and bounds.
 */
#include "scene/spectrum_bands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/records.h"

namespace tressil {
namespace {

using Spectrum = std::array<std::uint8_t, 256>;

// Left in entries that must not be written.
constexpr std::int32_t kUntouched = -7777;

SpectrumBands Unwritten() {
  SpectrumBands bands;
  bands.fill(kUntouched);
  return bands;
}

// First and last bin of each of the 15 standing bands.
struct BandBins {
  int first, last;
};
// The ranges are contiguous and cover bins 1 to 254 once each; the tests derive expected sums from
// them.
constexpr BandBins kFifteen[15] = {
    {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 6},    {7, 9},     {10, 13},   {14, 19},
    {20, 27}, {28, 40}, {41, 58}, {59, 84}, {85, 121}, {122, 176}, {177, 254},
};

TEST(ComputeBandsTest, FifteenBandsGroupTheBinsLogarithmically) {
  // One bin at a time: each lands in exactly the band the grouping gives it.
  for (int band = 0; band < 15; ++band) {
    for (int bin = kFifteen[band].first; bin <= kFifteen[band].last; ++bin) {
      Spectrum spectrum{};
      spectrum[bin] = 1;
      SpectrumBands bands = Unwritten();
      ComputeBands(spectrum.data(), bands.data(), 15);
      // Checking all 15 bands also catches a bin that is counted in a second band.
      for (int k = 0; k < 15; ++k) {
        ASSERT_EQ(bands[k], k == band ? 1 : 0) << "bin " << bin << ", band " << k;
      }
    }
  }
}

TEST(ComputeBandsTest, FullSpectrumGivesPlainSumsAndLeavesLaterEntries) {
  Spectrum spectrum;
  spectrum.fill(255);
  SpectrumBands bands = Unwritten();
  ComputeBands(spectrum.data(), bands.data(), 15);
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(bands[k], 255 * (kFifteen[k].last - kFifteen[k].first + 1)) << k;
  }
  // Bins 177 to 254 are 78 bins, so the sum is 19890, far beyond a byte.
  EXPECT_EQ(bands[14], 255 * 78);
  for (int k = 15; k < kBandCapacity; ++k) EXPECT_EQ(bands[k], kUntouched) << k;
}

TEST(ComputeBandsTest, SilenceOverwritesEveryBandWithZero) {
  Spectrum spectrum{};
  SpectrumBands bands = Unwritten();
  ComputeBands(spectrum.data(), bands.data(), 15);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(bands[k], 0) << k;
  EXPECT_EQ(bands[15], kUntouched);
}

TEST(ComputeBandsTest, OneBandSumsBinsOneTo254) {
  Spectrum spectrum;
  for (int i = 0; i < 256; ++i) spectrum[i] = static_cast<std::uint8_t>(i);
  SpectrumBands bands = Unwritten();
  ComputeBands(spectrum.data(), bands.data(), 1);
  // Each bin holds its own index, so the sum is 32385; including bin 255 would add 255.
  EXPECT_EQ(bands[0], 254 * 255 / 2);
  for (int k = 1; k < kBandCapacity; ++k) EXPECT_EQ(bands[k], kUntouched) << k;
}

TEST(ComputeBandsTest, EveryCountUpTo254WritesExactlyThatManyBands) {
  Spectrum spectrum;
  spectrum.fill(1);
  for (std::int32_t count = 1; count <= 254; ++count) {
    SpectrumBands bands = Unwritten();
    ComputeBands(spectrum.data(), bands.data(), count);
    std::int32_t total = 0;
    for (int k = 0; k < count; ++k) {
      // With every bin at 1, a band's value is its bin count: at least 1 means no band is empty.
      ASSERT_GE(bands[k], 1) << count << " bands, entry " << k;
      total += bands[k];
    }
    EXPECT_EQ(total, 254) << count;
    EXPECT_EQ(bands[count], kUntouched) << count;
  }
}

TEST(ComputeBandsTest, MoreThan255BandsGiveOneBinEachUpTo254) {
  Spectrum spectrum;
  for (int i = 0; i < 256; ++i) spectrum[i] = static_cast<std::uint8_t>(i);
  for (std::int32_t count : {255, 300}) {
    SpectrumBands bands = Unwritten();
    ComputeBands(spectrum.data(), bands.data(), count);
    // Band k holds bin k + 1 alone, whose value is k + 1.
    for (int k = 0; k < 254; ++k) ASSERT_EQ(bands[k], k + 1) << count << " bands, entry " << k;
    EXPECT_EQ(bands[254], kUntouched) << count;
    EXPECT_EQ(bands[255], kUntouched) << count;
  }
}

TEST(ComputeBandsTest, BinsZeroAnd255NeverContribute) {
  Spectrum spectrum{};
  spectrum[0] = 255;
  spectrum[255] = 255;
  for (std::int32_t count : {1, 15, 300}) {
    SpectrumBands bands = Unwritten();
    ComputeBands(spectrum.data(), bands.data(), count);
    // For 300 bands only the first 254 entries are written; later ones keep the marker and would
    // fail the comparison with 0.
    const int written = count > 254 ? 254 : count;
    for (int k = 0; k < written; ++k) EXPECT_EQ(bands[k], 0) << count << " bands, entry " << k;
  }
}

}  // namespace
}  // namespace tressil
