#include "build_log/posix_tz_rule.h"

#include <array>

#include "build_log/calendar.h"
#include "platform/ascii.h"

namespace republish {

namespace {

constexpr int32_t kSecondsPerHour = 3600;
// The Gregorian calendar repeats exactly every 400 years, 146097 days, weekdays included.
constexpr int64_t kSecondsPerCycle = 146097 * kSecondsPerDay;

// Reads a rule left to right; every step either consumes what it expects or fails.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return position_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[position_]; }

  bool consume(char c) {
    if (peek() != c || atEnd()) return false;
    ++position_;
    return true;
  }

  // A decimal number of 1 to `maxDigits` digits.
  std::optional<int> number(int maxDigits) {
    int value = 0;
    int digits = 0;
    while (digits < maxDigits && isAsciiDigit(peek())) {
      value = value * 10 + (text_[position_++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

  // A zone name: three or more letters, or three or more letters, digits, "+" and "-" in
  // angle brackets ("<+0330>").
  bool name() {
    size_t length = 0;
    if (consume('<')) {
      while (isAsciiLetter(peek()) || isAsciiDigit(peek()) || peek() == '+' || peek() == '-') {
        ++position_;
        ++length;
      }
      return length >= 3 && consume('>');
    }
    while (isAsciiLetter(peek())) {
      ++position_;
      ++length;
    }
    return length >= 3;
  }

  // [+|-]hh[:mm[:ss]] in seconds, with hours up to `maxHours`.
  std::optional<int32_t> signedDuration(int maxHours) {
    int32_t sign = 1;
    if (consume('-')) {
      sign = -1;
    } else {
      (void)consume('+');
    }
    std::optional<int> hours = number(3);
    if (!hours || *hours > maxHours) return std::nullopt;
    int minutes = 0;
    int seconds = 0;
    if (consume(':')) {
      std::optional<int> m = number(2);
      if (!m || *m > 59) return std::nullopt;
      minutes = *m;
      if (consume(':')) {
        std::optional<int> s = number(2);
        if (!s || *s > 59) return std::nullopt;
        seconds = *s;
      }
    }
    return sign * (*hours * kSecondsPerHour + minutes * 60 + seconds);
  }

  // An offset from UTC as written, positive west of Greenwich, returned as seconds east.
  std::optional<int32_t> offset() {
    std::optional<int32_t> west = signedDuration(24);
    if (!west) return std::nullopt;
    return -*west;
  }

  // Jn, n or Mm.w.d, then an optional /time.
  std::optional<PosixTzRule::Change> change() {
    using Kind = PosixTzRule::Change::Kind;
    PosixTzRule::Change result;
    if (consume('J')) {
      std::optional<int> day = number(3);
      if (!day || *day < 1 || *day > 365) return std::nullopt;
      result.kind = Kind::kJulianDay;
      result.day = *day;
    } else if (consume('M')) {
      std::optional<int> month = number(2);
      if (!month || *month < 1 || *month > 12 || !consume('.')) return std::nullopt;
      std::optional<int> week = number(1);
      if (!week || *week < 1 || *week > 5 || !consume('.')) return std::nullopt;
      std::optional<int> weekday = number(1);
      if (!weekday || *weekday > 6) return std::nullopt;
      result.kind = Kind::kMonthWeekDay;
      result.month = *month;
      result.week = *week;
      result.day = *weekday;
    } else {
      std::optional<int> day = number(3);
      if (!day || *day > 365) return std::nullopt;
      result.kind = Kind::kDayOfYear;
      result.day = *day;
    }
    if (consume('/')) {
      // Hours beyond 24, and negative times, let a change fall on another day than the
      // one named (TZif version 3).
      std::optional<int32_t> time = signedDuration(167);
      if (!time) return std::nullopt;
      result.time = *time;
    }
    return result;
  }

 private:
  std::string_view text_;
  size_t position_ = 0;
};

// The day (counted from 1970-01-01) on which `change` falls in `year`.
int64_t changeDay(int64_t year, const PosixTzRule::Change& change) {
  using Kind = PosixTzRule::Change::Kind;
  int64_t januaryFirst = daysFromCivil(year, 1, 1);
  switch (change.kind) {
    case Kind::kJulianDay:
      // Day 60 is March 1 in every year: February 29 has no number.
      return januaryFirst + change.day - 1 + (isLeapYear(year) && change.day >= 60);
    case Kind::kDayOfYear:
      return januaryFirst + change.day;
    case Kind::kMonthWeekDay:
      break;
  }
  int64_t firstOfMonth = daysFromCivil(year, change.month, 1);
  int64_t firstWeekday = ((firstOfMonth + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
  int64_t day = firstOfMonth + (change.day - firstWeekday + 7) % 7 + (change.week - 1) * 7;
  // Week 5 means the last such weekday, which may be in the fourth week.
  while (day >= firstOfMonth + daysInMonth(year, change.month)) day -= 7;
  return day;
}

// The instant of `change` in `year`, given the offset in force before it.
int64_t changeInstant(int64_t year, const PosixTzRule::Change& change, int32_t offsetBefore) {
  return changeDay(year, change) * kSecondsPerDay + change.time - offsetBefore;
}

// The calendar year of an instant in [0, kSecondsPerCycle), that is 1970 to 2369.
int64_t yearOf(int64_t unixSeconds) {
  int64_t year = 1970 + unixSeconds / (kSecondsPerDay * 366);  // an estimate never too high
  while (daysFromCivil(year + 1, 1, 1) * kSecondsPerDay <= unixSeconds) ++year;
  return year;
}

}  // namespace

std::optional<PosixTzRule> PosixTzRule::parse(std::string_view text) {
  Cursor cursor(text);
  PosixTzRule rule;
  if (!cursor.name()) return std::nullopt;
  std::optional<int32_t> standard = cursor.offset();
  if (!standard) return std::nullopt;
  rule.standardOffset_ = *standard;
  rule.daylightOffset_ = *standard;
  if (cursor.atEnd()) return rule;

  if (!cursor.name()) return std::nullopt;
  rule.hasDaylightSaving_ = true;
  rule.daylightOffset_ = *standard + kSecondsPerHour;
  if (!cursor.atEnd() && cursor.peek() != ',') {
    std::optional<int32_t> daylight = cursor.offset();
    if (!daylight) return std::nullopt;
    rule.daylightOffset_ = *daylight;
  }
  if (cursor.atEnd()) {
    // No rules given: the customary United States ones, second Sunday in March to the first
    // Sunday in November, at 02:00.
    rule.start_ = Change{Change::Kind::kMonthWeekDay, 0, 3, 2, 2 * kSecondsPerHour};
    rule.end_ = Change{Change::Kind::kMonthWeekDay, 0, 11, 1, 2 * kSecondsPerHour};
    return rule;
  }
  if (!cursor.consume(',')) return std::nullopt;
  std::optional<Change> start = cursor.change();
  if (!start || !cursor.consume(',')) return std::nullopt;
  std::optional<Change> end = cursor.change();
  if (!end || !cursor.atEnd()) return std::nullopt;
  rule.start_ = *start;
  rule.end_ = *end;
  return rule;
}

int32_t PosixTzRule::offsetAt(int64_t unixSeconds) const {
  if (!hasDaylightSaving_) return standardOffset_;

  // The rule gives the same answer for instants a whole number of 400-year cycles apart, so
  // work on the equivalent instant in 1970..2369, where no arithmetic can overflow.
  int64_t instant = unixSeconds % kSecondsPerCycle;
  if (instant < 0) instant += kSecondsPerCycle;
  int64_t year = yearOf(instant);

  // The latest change at or before the instant decides. A change may be moved into a
  // neighbouring year by its time of day, so look from two years back to one year ahead;
  // two years back always holds a change before the instant. Changes are visited in order of
  // year, start before end, and a later one at the same instant wins: so a rule whose end
  // meets the next year's start ("J365/25" after "0/0") keeps daylight saving time all year.
  int64_t latest = 0;
  bool daylight = false;
  bool found = false;
  for (int64_t y = year - 2; y <= year + 1; ++y) {
    int64_t starts = changeInstant(y, start_, standardOffset_);
    int64_t ends = changeInstant(y, end_, daylightOffset_);
    if (starts <= instant && (!found || starts >= latest)) {
      latest = starts;
      daylight = true;
      found = true;
    }
    if (ends <= instant && (!found || ends >= latest)) {
      latest = ends;
      daylight = false;
      found = true;
    }
  }
  return daylight ? daylightOffset_ : standardOffset_;
}

}  // namespace republish
