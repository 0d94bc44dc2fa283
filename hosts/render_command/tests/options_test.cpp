// Frame sizes as --size reads them. The options as a whole are parsed through
// the command line, and tested with it.

#include "hosts/render_command/options.h"

#include <gtest/gtest.h>

namespace tressil::host {
namespace {

TEST(ParseSize, AcceptsEachSideFromOneTo16384) {
  EXPECT_EQ(ParseSize("1x1"), std::make_pair(1, 1));
  EXPECT_EQ(ParseSize("16384x16384"), std::make_pair(16384, 16384));
  EXPECT_EQ(ParseSize("1920x1080"), std::make_pair(1920, 1080));
  for (const char* bad : {"", "x", "1x", "x1", "0x1", "1x0", "16385x1", "1x16385", "1X1", " 1x1", "1x1 ",
                          "+1x1", "1.5x2", "99999999999x1"}) {
    EXPECT_FALSE(ParseSize(bad).has_value()) << "'" << bad << "'";
  }
}

}  // namespace
}  // namespace tressil::host
