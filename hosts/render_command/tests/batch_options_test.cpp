// The share a --shard value names.

#include "hosts/render_command/batch_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tressil::host {
namespace {

// An index counts from 0 and must be below the count, so 3/4 is the last of four shares and 4/4 is
// refused. The count runs from 1 to 1000000. Signs, spaces, fractions and trailing parts give
// nullopt.
TEST(BatchOptions, ShardValues) {
  const struct {
    const char* text;
    std::optional<Shard> shard;
  } cases[] = {
      {"0/1", Shard{0, 1}},   {"3/4", Shard{3, 4}},        {"0/1000000", Shard{0, 1000000}},
      {"4/4", std::nullopt},  {"0/0", std::nullopt},       {"-1/4", std::nullopt},
      {"1/", std::nullopt},   {"/4", std::nullopt},        {"a/b", std::nullopt},
      {"1", std::nullopt},    {"0/1000001", std::nullopt}, {"1/4/2", std::nullopt},
      {" 1/4", std::nullopt}, {"1.0/4", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto shard = ParseShard(c.text);
    // Stops the test on a mismatch, because the comparisons below dereference both optionals.
    ASSERT_EQ(shard.has_value(), c.shard.has_value()) << c.text;
    if (shard) {
      EXPECT_EQ(shard->index, c.shard->index) << c.text;
      EXPECT_EQ(shard->count, c.shard->count) << c.text;
    }
  }
}

}  // namespace
}  // namespace tressil::host
