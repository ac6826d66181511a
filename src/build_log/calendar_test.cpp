#include "build_log/calendar.h"

#include <gtest/gtest.h>

namespace republish {
namespace {

TEST(Calendar, DaysAndDatesConvertBothWays) {
  struct Case {
    int64_t days;
    CivilDate date;
  } cases[] = {
      {0, {1970, 1, 1}},
      {-1, {1969, 12, 31}},       // before the epoch: floor division, not truncation
      {11016, {2000, 2, 29}},     // a leap day of a year divisible by 400
      {11017, {2000, 3, 1}},
      {-25508, {1900, 3, 1}},     // 1900 has no February 29
      {-719468, {0, 3, 1}},       // the start of the calendar's internal era
      {2932896, {9999, 12, 31}},  // the last date a four-digit year can print
  };
  for (const Case& c : cases) {
    CivilDate date = civilFromDays(c.days);
    EXPECT_EQ(date.year, c.date.year) << c.days;
    EXPECT_EQ(date.month, c.date.month) << c.days;
    EXPECT_EQ(date.day, c.date.day) << c.days;
    EXPECT_EQ(daysFromCivil(c.date.year, c.date.month, c.date.day), c.days) << c.days;
  }
}

TEST(Calendar, MonthLengthsFollowTheLeapYearRule) {
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  EXPECT_EQ(daysInMonth(2023, 2), 28);
  EXPECT_EQ(daysInMonth(2100, 2), 28);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  EXPECT_EQ(daysInMonth(2023, 12), 31);
  EXPECT_EQ(daysInMonth(2023, 4), 30);
}

}  // namespace
}  // namespace republish
