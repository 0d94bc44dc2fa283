/*
 * Sets the module up, then expects one silent 64 x 48 frame to return 1.
 */
#include <gtest/gtest.h>
#include "plugin/module_api.h"
TEST(Smoke, Renders) {
  tressil::SetupModule(1);
  std::vector<std::uint32_t> px(64 * 48);
  std::vector<std::uint8_t> audio(1540);
  EXPECT_EQ(tressil::RenderFrame(px.data(), 64, 48, 64, audio.data()), 1);
}
