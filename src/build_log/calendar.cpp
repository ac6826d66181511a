#include "build_log/calendar.h"

#include <array>
#include <cstddef>

namespace republish {

namespace {

// The calendar repeats every 400 years; its days are counted here from 0000-03-01, so that the
// leap day ends a year.
constexpr int64_t kDaysPerEra = 146097;
constexpr int64_t kDaysFromEpochToMarchFirstOfYearZero = 719468;

}  // namespace

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

bool isLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<size_t>(month - 1)];
}

int64_t daysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  int64_t era = floorDiv(year, 400);
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * kDaysPerEra + dayOfEra - kDaysFromEpochToMarchFirstOfYearZero;
}

CivilDate civilFromDays(int64_t days) {
  days += kDaysFromEpochToMarchFirstOfYearZero;
  int64_t era = floorDiv(days, kDaysPerEra);
  int64_t dayOfEra = days - era * kDaysPerEra;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // March is 0

  CivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  date.year = yearOfEra + era * 400 + (date.month <= 2);
  return date;
}

}  // namespace republish
