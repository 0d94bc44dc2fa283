#pragma once
// Seconds as a host writes them in its messages.

#include <string>

namespace tressil::host {

// The shortest text that reads back as the same number, without an exponent:
// "12.5", "1.123456", "0.00001";
// for a value the user gave, said back as given.
std::string SecondsText(double seconds);

// With `decimals` decimals: "3.25" for a measured time.
std::string SecondsText(double seconds, int decimals);

}  // namespace tressil::host
