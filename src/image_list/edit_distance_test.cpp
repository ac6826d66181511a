#include "image_list/edit_distance.h"

#include <gtest/gtest.h>

namespace republish {
namespace {

TEST(EditDistanceTest, CountsInsertionsDeletionsReplacementsAndSwaps) {
  struct Case {
    const char* from;
    const char* to;
    size_t distance;
  } cases[] = {
      {"from", "from", 0},
      {"form", "from", 1},           // a swap
      {"nmae", "name", 1},           // a swap
      {"platform", "platforms", 1},  // an insertion
      {"tagss", "tags", 1},          // a deletion
      {"Name", "name", 1},           // a replacement: case counts
      {"fomr", "from", 2},           // a swap and a replacement
      {"target", "images", 4},
      {"", "tag", 3},
      {"tag", "", 3},
      {"ca", "abc", 3},  // a swapped pair is not edited again
      {"kitten", "sitting", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(editDistance(c.from, c.to), c.distance) << c.from << " -> " << c.to;
    EXPECT_EQ(editDistance(c.to, c.from), c.distance) << c.to << " -> " << c.from;
  }
}

}  // namespace
}  // namespace republish
