// The proleptic Gregorian calendar over days counted from 1970-01-01, for timestamps and for the
// change dates of zone rules.
#pragma once

#include <cstdint>

namespace republish {

inline constexpr int64_t kSecondsPerDay = 86400;

struct CivilDate {
  int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

// a / b rounded toward negative infinity, for b > 0.
int64_t floorDiv(int64_t a, int64_t b);

bool isLeapYear(int64_t year);
int daysInMonth(int64_t year, int month);

// Days from 1970-01-01 to the date (H. Hinnant's days-from-civil), for years a zone rule can
// name (far from any overflow).
int64_t daysFromCivil(int64_t year, int month, int day);

// The date `days` after 1970-01-01 (H. Hinnant's civil-from-days), valid for every day an int64
// count of seconds can name.
CivilDate civilFromDays(int64_t days);

}  // namespace republish
