// The value parsers every option and --like's comment go through, over one
// table each of texts users type, texts that must be refused, and the texts
// the hosts write back.

#include "hosts/common/option_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hosts/common/seconds_text.h"

namespace tressil::host {
namespace {

// A decimal is taken at its exact value and reduced, so 25.5 is 255/10, or 51/2. The familiar
// short forms of the rates over 1001 are the exception: 29.97 means 30000/1001, yet 29.9 stays
// 299/10 and 29.9999 is refused. Rates below 1 or above 240 are refused, as are signs, spaces,
// exponents and a dot or slash with nothing on one side.
TEST(OptionValues, FrameRatesReadAsWrittenAndNtscOnlyToItsDigits) {
  const struct {
    const char* text;
    std::int64_t num;  // 0: refused
    std::int64_t den;
  } cases[] = {
      {"30", 30, 1},
      {"1", 1, 1},
      {"240", 240, 1},
      {"24.0", 24, 1},
      {"30.0", 30, 1},
      {"30.00", 30, 1},
      {"25.5", 51, 2},
      {"12.125", 97, 8},
      {"23.976", 24000, 1001},
      {"23.98", 24000, 1001},
      {"29.97", 30000, 1001},
      {"59.94", 60000, 1001},
      {"119.88", 120000, 1001},
      {"29.9", 299, 10},
      {"30000/1001", 30000, 1001},
      {"60/2", 30, 1},
      {"1e3", 0, 0},
      {"abc", 0, 0},
      {"", 0, 0},
      {"0", 0, 0},
      {"241", 0, 0},
      {"240.5", 0, 0},
      {"0.5", 0, 0},
      {"1/2", 0, 0},
      {"30/0", 0, 0},
      {"-30", 0, 0},
      {"+30", 0, 0},
      {"30 ", 0, 0},
      {"29.9999", 0, 0},
      {"nan", 0, 0},
      {"inf", 0, 0},
      {"99999999999999999999", 0, 0},
      {"30.", 0, 0},
      {"1/", 0, 0},
      {"/1", 0, 0},
      {"30/1/1", 0, 0},
  };
  for (const auto& c : cases) {
    const auto rate = ParseFrameRate(c.text);
    if (c.num == 0) {
      EXPECT_FALSE(rate.has_value()) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(rate, FrameRate(c.num, c.den)) << "'" << c.text << "'";
    }
  }
}

// A rate with a finite decimal prints in full, as 97/8 does with 12.125. The rates over 1001 print
// in their familiar short form, and 50/3, which has no finite decimal, stays a fraction.
TEST(OptionValues, FrameRatesPrintAsTheyAreKnown) {
  const struct {
    FrameRate rate;
    const char* text;
  } cases[] = {
      {FrameRate(30), "30"},      {FrameRate(30000, 1001), "29.97"},      {FrameRate(24000, 1001), "23.976"},
      {FrameRate(51, 2), "25.5"}, {FrameRate(100001, 100000), "1.00001"}, {FrameRate(97, 8), "12.125"},
      {FrameRate(50, 3), "50/3"}, {FrameRate(120000, 1001), "119.88"},    {FrameRate(60, 2), "30"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rate.Text(), c.text) << c.rate.num << "/" << c.rate.den;
}

TEST(OptionValues, TimesAsSecondsClockAndUnits) {
  // Can stand for "refused" because no accepted time is negative.
  constexpr double kNo = -1.0;
  // With colons, each part after the first must stay below 60, and "1:02:03" is 3600 + 120 + 3 =
  // 3723 seconds. A unit goes with a plain number but not with a clock time. The largest time
  // accepted is 1000000 seconds itself; half a second more is refused.
  const struct {
    const char* text;
    double seconds;
  } cases[] = {
      {"0", 0.0},       {"90", 90.0},     {"1.5", 1.5},       {".5", 0.5},         {"1:30", 90.0},
      {"01:30", 90.0},  {"1:30.5", 90.5}, {"0:00.250", 0.25}, {"1:02:03", 3723.0}, {"01:02:03.25", 3723.25},
      {"5s", 5.0},      {"2.5s", 2.5},    {"250ms", 0.25},    {"1500ms", 1.5},     {"1000000", 1e6},
      {"1:60", kNo},    {"1:60:00", kNo}, {"1:", kNo},        {":30", kNo},        {"1::30", kNo},
      {"1:2:3:4", kNo}, {"-1", kNo},      {"+1", kNo},        {"1e3", kNo},        {"inf", kNo},
      {"nan", kNo},     {"1e308", kNo},   {"1000000.5", kNo}, {"", kNo},           {"s", kNo},
      {"ms", kNo},      {"5 s", kNo},     {"5m", kNo},        {"1:30s", kNo},      {"abc", kNo},
      {"1:.5", kNo},    {"0x10", kNo},
  };
  for (const auto& c : cases) {
    const auto seconds = ParseSeconds(c.text);
    if (c.seconds == kNo) {
      EXPECT_FALSE(seconds.has_value()) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(seconds, c.seconds) << "'" << c.text << "'";
    }
  }
  // The second argument is the smallest time accepted, and the bound itself passes.
  EXPECT_FALSE(ParseSeconds("0", 0.001).has_value());
  EXPECT_EQ(ParseSeconds("1ms", 0.001), 0.001);
}

// The values include the double just below 90, which a text with too few digits would turn into
// 90, and 0.1 + 0.2, which is not the same double as 0.3.
TEST(OptionValues, SecondsWrittenReadBackExactly) {
  for (const double seconds : {0.0, 1.123456, 1.1234567890123, 0.1 + 0.2, 1e-5, 12345.678901234567, 1e6,
                               std::nextafter(90.0, 0.0), 1.0 / 3.0}) {
    const std::string text = SecondsText(seconds);
    // ParseSeconds refuses exponents, so a text such as "1e-05" could not be read back.
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    EXPECT_EQ(ParseSeconds(text), seconds) << text;
  }
  EXPECT_EQ(SecondsText(1.123456), "1.123456");
  EXPECT_EQ(SecondsText(90.0), "90");
  EXPECT_EQ(SecondsText(0.00001), "0.00001");
}

// Each parser must use up its whole text: a stray space, sign or second suffix refuses it. The "k"
// of a bit rate is optional and changes nothing, in either case.
TEST(OptionValues, BitRatesSizesSeedsAndWholeNumbers) {
  EXPECT_EQ(ParseBitrate("128"), 128);
  EXPECT_EQ(ParseBitrate("128k"), 128);
  EXPECT_EQ(ParseBitrate("128K"), 128);
  for (const char* bad : {"", "k", "0", "0k", "128kk", "12.5k", "-128", "128 k", "128kb", "1e3"}) {
    EXPECT_FALSE(ParseBitrate(bad).has_value()) << "'" << bad << "'";
  }
  EXPECT_EQ(ParseSize("1x1"), std::make_pair(1, 1));
  // The largest side accepted; 16385 below is one too many.
  EXPECT_EQ(ParseSize("16384x16384"), std::make_pair(16384, 16384));
  for (const char* bad : {"", "x", "1x", "x1", "0x1", "1x0", "16385x1", "1X1", " 1x1", "+1x1", "1.5x2",
                          "99999999999x1", "1x1x1"}) {
    EXPECT_FALSE(ParseSize(bad).has_value()) << "'" << bad << "'";
  }
  EXPECT_EQ(ParseSeed("0"), 0u);
  // The largest 32-bit unsigned value. One more must be refused, not wrapped round to 0.
  EXPECT_EQ(ParseSeed("4294967295"), 4294967295u);
  for (const char* bad : {"4294967296", "99999999999", "-1", "", "1.0", " 1", "0x10"}) {
    EXPECT_FALSE(ParseSeed(bad).has_value()) << "'" << bad << "'";
  }
  // Both bounds are inclusive, and a fraction inside the range is still refused.
  EXPECT_EQ(ParseWhole("51", 0, 51), 51);
  EXPECT_FALSE(ParseWhole("52", 0, 51).has_value());
  EXPECT_FALSE(ParseWhole("20.5", 0, 51).has_value());
  EXPECT_FALSE(ParseWhole("0", 1, 64).has_value());
}

}  // namespace
}  // namespace tressil::host
