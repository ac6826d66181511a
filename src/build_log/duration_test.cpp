#include "build_log/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace republish {
namespace {

TEST(DurationText, EveryUnitAndBoundary) {
  struct Case {
    int64_t nanoseconds;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1'000, "1\u00b5s"},  // the micro sign, bytes C2 B5
      {1'500, "1.5\u00b5s"},
      {999'999, "999.999\u00b5s"},
      {1'000'000, "1ms"},
      {1'234'567, "1.234567ms"},
      {999'000'000, "999ms"},
      {999'999'999, "999.999999ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {59'999'999'999, "59.999999999s"},
      {60'000'000'000, "1m0s"},
      {83'456'789'123, "1m23.456789123s"},
      {3'599'000'000'000, "59m59s"},
      {3'600'000'000'000, "1h0m0s"},
      {3'661'500'000'000, "1h1m1.5s"},
      {7'384'000'000'005, "2h3m4.000000005s"},
      {129'600'000'000'000, "36h0m0s"},  // no days: hours are the largest unit
      {-1, "-1ns"},
      {-1'500, "-1.5\u00b5s"},
      {-1'500'000'000, "-1.5s"},
      {-3'600'000'000'000, "-1h0m0s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) EXPECT_EQ(durationText(c.nanoseconds), c.text) << c.nanoseconds;
}

TEST(DurationText, MicroSignIsTheUtf8MicroSignNotGreekMu) {
  EXPECT_EQ(durationText(1'000), "1\xC2\xB5s");
}

}  // namespace
}  // namespace republish
