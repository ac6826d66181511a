#include "platform/clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace republish {
namespace {

TEST(ElapsedNanoseconds, DifferenceOrSaturatedByWhichReadingIsLater) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t later, earlier, elapsed;
  } cases[] = {
      {5, 3, 2},
      {3, 5, -2},
      {kMax, 0, kMax},
      {kMax, -1, kMax},    // overflows upward: the later reading is larger
      {kMin, 1, kMin},     // overflows downward
      {-1, kMax, kMin},
      {kMin, kMin, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(elapsedNanoseconds(c.later, c.earlier), c.elapsed) << c.later << " - " << c.earlier;
}

TEST(ReadClock, WallNanosecondsStayWithinOneSecond) {
  ClockReading reading = readClock();
  EXPECT_GE(reading.wall.nanoseconds, 0);
  EXPECT_LT(reading.wall.nanoseconds, 1'000'000'000);
  EXPECT_GT(reading.wall.seconds, 1'600'000'000);  // the clock is set, not at the epoch
}

}  // namespace
}  // namespace republish
