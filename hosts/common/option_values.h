#pragma once
// The values the hosts' options take, read from their text the same way by
// every option, by `render` and `play` alike, and by what `--like` reads back
// from a video's comment. Each parser takes the whole text or nothing, and
// each comes with the sentence that says what it expected.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hosts/common/frame_rate.h"

namespace tressil::host {

inline constexpr int kMaxSide = 16384;
inline constexpr std::int64_t kMaxFrames = 100'000'000;
inline constexpr int kMostFps = 240;
inline constexpr double kMostSeconds = 1'000'000.0;

// "WxH" with both sides from 1 to kMaxSide.
std::optional<std::pair<int, int>> ParseSize(std::string_view text);
std::string SizeExpected();

// "30", "30000/1001", "29.97", from 1 to kMostFps frames a second. A decimal is
// read as it is written, except that one naming an NTSC rate to the digits
// given (23.976, 29.97, 59.94, 119.88, also 23.98) means N000/1001;
// a whole number written with a point ("24.0", "30.00") is that whole rate.
std::optional<FrameRate> ParseFrameRate(std::string_view text);
std::string FrameRateExpected();

// Seconds as "90", "1.5", "1:30", "1:30.5", "01:02:03.25", "5s" or "250ms",
// from `least` to kMostSeconds; minutes and seconds after a colon below 60. No
// signs, exponents, infinities or NaN.
std::optional<double> ParseSeconds(std::string_view text, double least = 0.0);
std::string SecondsExpected(double least = 0.0);

// A sound bit rate in kb/s: "128" or "128k".
std::optional<int> ParseBitrate(std::string_view text);
std::string BitrateExpected();

// A whole number of digits only, from `least` to `most`.
std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t least, std::int64_t most);
std::string WholeExpected(std::int64_t least, std::int64_t most);

// A seed: a whole number from 0 to 4294967295.
std::optional<std::uint32_t> ParseSeed(std::string_view text);
std::string SeedExpected();

}  // namespace tressil::host
