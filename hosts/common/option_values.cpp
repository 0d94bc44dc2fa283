/*
 * Turns option text into numbers without throwing: text that cannot be taken whole, or that is out
 * of range, yields nullopt, and the Expected functions supply the wording for that case. Whole and
 * Decimal do the reading for the public parsers. Both accept only ASCII digits, with one point for
 * Decimal, so signs, spaces and exponents fail everywhere. The public functions add separators,
 * suffixes and ranges, and nothing is kept between calls.
 */
#include "hosts/common/option_values.h"

#include <charconv>
#include <cmath>
#include <numeric>
#include <system_error>

#include "hosts/common/seconds_text.h"

namespace tressil::host {
namespace {

bool AllDigits(std::string_view text) {
  // Empty text fails, which is how Whole turns down "x1080" as a size and "24." as a frame rate.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A whole number of digits only, up to `most`.
std::optional<std::int64_t> Whole(std::string_view text, std::int64_t most) {
  // Eighteen digits always fit in 64 bits, so from_chars cannot overflow and its result needs no
  // check. Leading zeros are accepted but count towards the 18.
  if (!AllDigits(text) || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > most) return std::nullopt;
  return value;
}

// "12", "12.5", ".5", "12.": digits with at most one point, read exactly as
// the nearest double.
std::optional<double> Decimal(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view integer = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // from_chars alone would also take "-1", "inf" and "nan", so both sides of the point are checked
  // first. Either side may be empty, but not both: "." fails. A second point lands in the fraction
  // and fails there.
  if ((!integer.empty() && !AllDigits(integer)) || (!fraction.empty() && !AllDigits(fraction)) ||
      integer.size() + fraction.size() == 0) {
    return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // Digits alone can still be too large for a double, which from_chars reports as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::optional<std::pair<int, int>> ParseSize(std::string_view text) {
  // Splits at the first 'x'; another one ends up in the height and fails as a non-digit.
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = Whole(text.substr(0, x), kMaxSide);
  const auto height = Whole(text.substr(x + 1), kMaxSide);
  if (!width || !height || *width < 1 || *height < 1) return std::nullopt;
  return std::pair{static_cast<int>(*width), static_cast<int>(*height)};
}

std::string SizeExpected() {
  return "expected WIDTHxHEIGHT with each side from 1 to " + std::to_string(kMaxSide);
}

std::optional<FrameRate> ParseFrameRate(std::string_view text) {
  constexpr std::int64_t kMostTerm = 1'000'000;
  FrameRate rate;
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    const auto num = Whole(text.substr(0, slash), kMostTerm);
    const auto den = Whole(text.substr(slash + 1), kMostTerm);
    if (!num || !den || *den == 0) return std::nullopt;
    rate = FrameRate(*num, *den);
  } else if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    // At most three decimals, and at least one, since Whole refuses an empty fraction. The rate
    // becomes a fraction without rounding: "12.5" gives integer 12, digits 5 and scale 10, so
    // 125/10, reduced below to 25/2.
    const std::string_view fraction = text.substr(dot + 1);
    const auto integer = dot == 0 ? std::optional<std::int64_t>(0) : Whole(text.substr(0, dot), kMostTerm);
    if (!integer || fraction.size() > 3) return std::nullopt;
    const auto digits = Whole(fraction, kMostTerm);
    if (!digits) return std::nullopt;
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    rate = FrameRate(*integer * scale + *digits, scale);
    // A television rate written as a decimal to some digits means N000/1001:
    // N000/1001 rounded to as many digits is what was written. A whole number
    // is never one, though 23.976 rounds to 24.0.
    if (*digits != 0) {
      for (const std::int64_t base : {24, 30, 60, 120}) {
        // Rounds base * 1000 / 1001 * scale to the nearest whole number in integers. For "29.97"
        // the scale is 100 and base 30 gives 6001001 / 2002 = 2997, equal to rate.num, so the rate
        // becomes 30000/1001. "29.96" gives 2996, matches no base and stays 2996/100.
        const std::int64_t rounded = (base * 1000 * scale * 2 + 1001) / 2002;
        if (rounded == rate.num) rate = FrameRate(base * 1000, 1001);
      }
    }
  } else {
    const auto num = Whole(text, kMostTerm);
    if (!num) return std::nullopt;
    rate = FrameRate(*num, 1);
  }
  if (rate.num == 0) return std::nullopt;
  const std::int64_t common = std::gcd(rate.num, rate.den);
  rate = FrameRate(rate.num / common, rate.den / common);
  // Compares by multiplying, so the limits are exact: 1/2 is below one frame a second, and 240/1
  // is the highest rate that passes.
  if (rate.num < rate.den || rate.num > kMostFps * rate.den) return std::nullopt;
  return rate;
}

std::string FrameRateExpected() {
  return "expected frames a second from 1 to " + std::to_string(kMostFps) +
         ", as N, N/M or a decimal such as 29.97";
}

std::optional<double> ParseSeconds(std::string_view text, double least) {
  std::optional<double> seconds;
  if (text.find(':') != std::string_view::npos) {
    // [HH:]MM:SS[.fraction]
    const std::size_t last = text.rfind(':');
    // Works from the right: "1:02:03.5" splits into "1:02" and "03.5", then "1:02" into hours 1
    // and minutes 2, giving 3600 + 120 + 3.5 = 3723.5. A fourth part leaves a colon in the hours,
    // which Whole refuses.
    const std::string_view before = text.substr(0, last);
    const std::size_t first = before.rfind(':');
    // Without hours the minutes may pass 59, so "90:00" is 5400 seconds; with hours they may not.
    const auto minutes = Whole(first == std::string_view::npos ? before : before.substr(first + 1),
                               first == std::string_view::npos ? 1'000'000 : 59);
    const auto hours = first == std::string_view::npos ? std::optional<std::int64_t>(0)
                                                       : Whole(before.substr(0, first), 1'000'000);
    const std::string_view secondsText = text.substr(last + 1);
    // Decimal would take ".5", but after a colon the seconds need a digit before the point: "1:.5"
    // fails, "1:0.5" is 60.5.
    const auto part = secondsText.empty() || secondsText.front() == '.' ? std::nullopt : Decimal(secondsText);
    if (!minutes || !hours || !part || !(*part < 60.0)) return std::nullopt;
    seconds = static_cast<double>(*hours * 3600 + *minutes * 60) + *part;
  } else if (EndsWith(text, "ms")) {
    const auto ms = Decimal(text.substr(0, text.size() - 2));
    if (ms) seconds = *ms / 1000.0;
  } else if (EndsWith(text, "s")) {
    seconds = Decimal(text.substr(0, text.size() - 1));
  } else {
    seconds = Decimal(text);
  }
  // Both limits are included. A branch that could not read its number leaves `seconds` empty and
  // is refused here.
  if (!seconds || !(*seconds >= least) || !(*seconds <= kMostSeconds)) return std::nullopt;
  return seconds;
}

std::string SecondsExpected(double least) {
  return "expected seconds from " + SecondsText(least) + " to " + SecondsText(kMostSeconds) +
         " (90, 1.5, 1:30, 1:02:03.5, 5s or 250ms)";
}

std::optional<int> ParseBitrate(std::string_view text) {
  // Only one suffix is dropped, so "128kk" fails, and it does not scale the value: "128" and
  // "128k" both give 128.
  if (EndsWith(text, "k") || EndsWith(text, "K")) text.remove_suffix(1);
  const auto kbps = Whole(text, 100'000);
  if (!kbps || *kbps == 0) return std::nullopt;
  return static_cast<int>(*kbps);
}

std::string BitrateExpected() { return "expected kb/s as a whole number, such as 128 or 128k"; }

// Both limits are included. As no sign is read, the result is never below 0, whatever `least` is.
std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t least, std::int64_t most) {
  const auto value = Whole(text, most);
  if (!value || *value < least) return std::nullopt;
  return value;
}

std::string WholeExpected(std::int64_t least, std::int64_t most) {
  return "expected a whole number from " + std::to_string(least) + " to " + std::to_string(most);
}

std::optional<std::uint32_t> ParseSeed(std::string_view text) {
  // The limit is the largest 32-bit value, so the cast loses nothing: 4294967296 is refused
  // instead of wrapping to 0.
  const auto seed = Whole(text, 0xFFFFFFFF);
  if (!seed) return std::nullopt;
  return static_cast<std::uint32_t>(*seed);
}

std::string SeedExpected() { return "expected a whole number from 0 to 4294967295"; }

}  // namespace tressil::host
