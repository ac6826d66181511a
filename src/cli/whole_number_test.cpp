#include "cli/whole_number.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace republish {
namespace {

TEST(ParseWholeNumber, AcceptsOnlyAWholeNumberInRange) {
  struct Case {
    const char* text;
    long low, high;
    std::string expected;  // the value, or the error text
  } cases[] = {
      {"4", 1, 64, "4"},
      {"64", 1, 64, "64"},  // both bounds belong to the range
      {"1", 1, 64, "1"},
      {"007", 1, 64, "7"},
      {"+3", 0, 10, "3"},
      {"-2", -5, 5, "-2"},
      {"0", 1, 64, "not between 1 and 64"},
      {"65", 1, 64, "not between 1 and 64"},
      {"-1", 0, 10, "not between 0 and 10"},
      // Past the range of long itself: strtol's ERANGE, not a wrapped value.
      {"99999999999999999999999", 1, 64, "not between 1 and 64"},
      {"-99999999999999999999999", LONG_MIN, 0,
       "not between " + std::to_string(LONG_MIN) + " and 0"},
      {"", 1, 64, "not a whole number"},
      {"+", 1, 64, "not a whole number"},
      {"4x", 1, 64, "not a whole number"},  // atoi would say 4
      {" 4", 1, 64, "not a whole number"},  // strtol would skip the space
      {"4 ", 1, 64, "not a whole number"},
      {"1.5", 0, 10, "not a whole number"},
      {"0x10", 0, 100, "not a whole number"},
      {"--4", -10, 10, "not a whole number"},
  };
  for (const Case& c : cases) {
    Result<long> parsed = parseWholeNumber(c.text, c.low, c.high);
    std::string got = parsed ? std::to_string(parsed.value()) : parsed.error().text;
    EXPECT_EQ(got, c.expected) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace republish
