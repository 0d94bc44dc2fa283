// The tables of what render writes and of the between modes: every name reads
// back to its own entry, and the lookups by extension take any case.

#include "hosts/render_command/output_kinds.h"

#include <gtest/gtest.h>

#include "hosts/common/between_mode.h"

namespace tressil::host {
namespace {

// Lookups are compared by address, so a kind must lead back to the table's own element; an equal
// copy or an earlier entry with the same name would fail.
TEST(OutputKinds, NamesAndExtensionsLeadToTheirOwnEntry) {
  for (const OutputKind& kind : kOutputKinds) {
    EXPECT_EQ(KindNamed(kind.name), &kind) << kind.name;
    EXPECT_EQ(&KindOf(kind.format, kind.container), &kind) << kind.name;
    // Only video kinds need a muxer and a default codec that the container can hold.
    if (kind.format == Format::Video) {
      EXPECT_TRUE(Holds(kind, kind.defaultCodec)) << kind.name;
      EXPECT_NE(kind.muxer, nullptr) << kind.name;
    }
  }
  // Extensions match in any case but only as a whole: "M4V" finds mp4, while "mp" finds nothing.
  const struct {
    const char* extension;
    const char* kind;  // nullptr: none
  } cases[] = {{"mp4", "mp4"}, {"M4V", "mp4"},  {"mov", "mov"},   {"MKV", "mkv"}, {"webm", "webm"},
               {"raw", "raw"}, {"BGRA", "raw"}, {"png", nullptr}, {"", nullptr},  {"mp", nullptr}};
  for (const auto& c : cases) {
    const OutputKind* kind = KindOfExtension(c.extension);
    EXPECT_EQ(kind, c.kind ? KindNamed(c.kind) : nullptr) << c.extension;
  }
  EXPECT_EQ(OutputExtensions(), ".mp4, .m4v, .mov, .mkv, .webm, .raw and .bgra");
  EXPECT_EQ(VideoCodecNames(", ", " or "), "h264, hevc, vp9 or av1");
}

// Defaults must lie within each encoder's own limits, since a render without a crf or preset
// option uses them unchanged.
TEST(OutputKinds, EncodersTakeTheirOwnDefaults) {
  for (const VideoEncoder& encoder : kVideoEncoders) {
    EXPECT_EQ(VideoEncoderNamed(encoder.name), &encoder);
    EXPECT_EQ(&EncoderOf(encoder.codec), &encoder);
    EXPECT_GE(encoder.defaultCrf, encoder.leastCrf) << encoder.name;
    EXPECT_LE(encoder.defaultCrf, encoder.mostCrf) << encoder.name;
    // An empty preset list means there is no default to look up.
    if (encoder.presets[0] != '\0') EXPECT_TRUE(ListHolds(encoder.presets, encoder.defaultPreset));
    EXPECT_LE(encoder.leastSide, encoder.mostHeight) << encoder.name;
  }
  EXPECT_EQ(VideoEncoderNamed("x264"), nullptr);
  // Presets match as whole words: "fas" begins both entries but is neither.
  EXPECT_FALSE(ListHolds("fast faster", "fas"));
  EXPECT_FALSE(ListHolds("fast faster", ""));
}

TEST(BetweenModes, NamesPositionsAndTheCycleFollowOneTable) {
  for (std::size_t i = 0; i < kBetweenModes.size(); ++i) {
    const BetweenModeName& entry = kBetweenModes[i];
    EXPECT_EQ(ParseBetweenMode(entry.name), entry.mode);
    EXPECT_STREQ(BetweenModeText(entry.mode), entry.name);
    EXPECT_EQ(BetweenModeAt(static_cast<int>(i)), entry.mode);
    // The cycle wraps at the end: of three entries, index 2 leads to (2 + 1) % 3 = 0.
    EXPECT_EQ(NextBetweenMode(entry.mode), kBetweenModes[(i + 1) % kBetweenModes.size()].mode);
  }
  // The page's bridge passes these numbers.
  EXPECT_EQ(BetweenModeAt(0), Between::Clear);
  EXPECT_EQ(BetweenModeAt(1), Between::Keep);
  EXPECT_EQ(BetweenModeAt(2), Between::Fade);
  EXPECT_EQ(BetweenModeAt(3), std::nullopt);
  EXPECT_EQ(BetweenModeAt(-1), std::nullopt);
  // Unlike extensions, mode names must match exactly, including case and spaces.
  for (const char* bad : {"", "Clear", "KEEP", "fade ", "none"})
    EXPECT_EQ(ParseBetweenMode(bad), std::nullopt);
}

}  // namespace
}  // namespace tressil::host
