#include "image_list/aliasing_counter.h"

#include <gtest/gtest.h>

namespace republish {
namespace {

TEST(AliasingCounterTest, AllowedRatioFallsBetweenTheTwoBounds) {
  const struct {
    uint64_t decoded;
    double ratio;
  } cases[] = {
      {0, 0.99},
      {400'000, 0.99},
      {400'001, 0.99 - 0.89 / 3'600'000},
      {2'200'000, 0.545},  // half way
      {3'999'999, 0.10 + 0.89 / 3'600'000},
      {4'000'000, 0.10},
      {40'000'000, 0.10},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(allowedAliasRatio(c.decoded), c.ratio, 1e-12) << c.decoded;
  }
}

// Counts `plain` nodes outside aliases, then nodes inside one until the counter objects;
// returns how many aliased nodes it took, or 0 if it never objected within `limit`.
uint64_t aliasedNodesUntilExcessive(uint64_t plain, uint64_t limit) {
  AliasingCounter counter(0);
  for (uint64_t i = 0; i < plain; ++i) EXPECT_TRUE(counter.count(false, 0));
  for (uint64_t i = 1; i <= limit; ++i) {
    if (!counter.count(true, 0)) return i;
  }
  return 0;
}

TEST(AliasingCounterTest, StopsWhenAllThreeConditionsHold) {
  // With 11 plain nodes, 1089 aliased ones are exactly 99% of 1100: still allowed.
  EXPECT_EQ(aliasedNodesUntilExcessive(11, 5000), 1090u);
  // Pure aliasing: the ratio is 1 at once, but only counts above 100 and 1000 stop it.
  EXPECT_EQ(aliasedNodesUntilExcessive(0, 5000), 1001u);
  // Enough plain nodes keep the ratio under 0.99 for good.
  EXPECT_EQ(aliasedNodesUntilExcessive(1000, 90'000), 0u);
  // Past 400 000 nodes the allowed ratio shrinks, to about 0.8417 at 1 000 000 nodes: after
  // 158 334 plain nodes, the 841 668th aliased one (1 000 002 in all) is one too many.
  EXPECT_EQ(aliasedNodesUntilExcessive(158'334, 900'000), 841'668u);
}

TEST(AliasingCounterTest, BoundsTheTextBytesCopiedThroughAliases) {
  AliasingCounter counter(1000);                         // allows 64 MiB + 16 000 bytes
  EXPECT_TRUE(counter.count(false, uint64_t{1} << 40));  // bytes outside aliases are not counted
  EXPECT_TRUE(counter.count(true, (uint64_t{64} << 20) + 16'000));
  EXPECT_FALSE(counter.count(true, 1));
}

}  // namespace
}  // namespace republish
