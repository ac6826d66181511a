#include "image_list/edit_distance.h"

#include <gtest/gtest.h>

#include <vector>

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

TEST(EditDistanceTest, ATypoIsTwoEditsAwayOrOneForShortWords) {
  struct Case {
    const char* typed;
    const char* candidate;
    bool close;
  } cases[] = {
      {"nmae", "name", true},     // a swap in a short word
      {"tag", "tags", true},      // one insertion
      {"nam", "tag", false},      // two edits between short words mislead
      {"imgs", "tags", false},    // likewise
      {"imgs", "images", false},  // the shorter word counts
      {"ngnix", "nginx", true},   // a swap in a longer one
      {"nginx:1.72", "nginx:1.27", true},
      {"platfrom", "platforms", true},  // a swap and an insertion
      {"nginx", "nginx", false},        // the same text is no typo
      {"", "a", false},                 // a byte or none is any text one edit away
      {"a", "b", false},
      {"abcdefgh", "abcdefghijk", false},  // three apart by length alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCloseTypo(c.typed, c.candidate), c.close) << c.typed << " -> " << c.candidate;
  }
}

TEST(EditDistanceTest, ASuggestionIsTheOnlyCloseCandidate) {
  struct Case {
    const char* typed;
    std::vector<const char*> candidates;
    const char* suggestion;  // nullptr: none
  } cases[] = {
      {"ngnix", {"nginx", "redis", "nginx"}, "nginx"},  // the same one twice is still one
      {"tame", {"name", "from", "tags"}, "name"},
      {"app:4", {"app", "app:1", "app:2"}, nullptr},  // two as close: no guess
      {"zzz", {"name", "from"}, nullptr},
  };
  for (const Case& c : cases) {
    TypoSuggestion suggestion(c.typed);
    for (const char* candidate : c.candidates) suggestion.consider(candidate);
    EXPECT_EQ(suggestion.only().value_or("(none)"), c.suggestion ? c.suggestion : "(none)")
        << c.typed;
  }
}

}  // namespace
}  // namespace republish
