// Time zone rules in the POSIX TZ form ("CET-1CEST,M3.5.0,M10.5.0/3"), as carried in the
// footer of a TZif zone file to describe local time after its last transition.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace republish {

class PosixTzRule {
 public:
  // A day of the year and a local time of that day: when daylight saving time starts or ends.
  struct Change {
    enum class Kind {
      kJulianDay,     // Jn: day 1 to 365, February 29 never counted
      kDayOfYear,     // n: day 0 to 365, February 29 counted in leap years
      kMonthWeekDay,  // Mm.w.d: weekday d (0 = Sunday) of week w (5 = last) of month m
    };
    Kind kind = Kind::kMonthWeekDay;
    int day = 0;    // Jn or n; the weekday for Mm.w.d
    int month = 0;  // Mm.w.d only: 1 to 12
    int week = 0;   // Mm.w.d only: 1 to 5
    // Seconds after local midnight, in the local time in force before the change. May be
    // negative or exceed a day (up to 167 hours either way).
    int32_t time = 2 * 3600;
  };

  // Parses the whole of `text`; nothing when it is not a rule of this form. Names are checked
  // but not kept: only offsets matter here.
  static std::optional<PosixTzRule> parse(std::string_view text);

  // Seconds east of UTC in force at `unixSeconds`; defined for every int64 instant.
  int32_t offsetAt(int64_t unixSeconds) const;

  int32_t standardOffset() const { return standardOffset_; }
  bool hasDaylightSaving() const { return hasDaylightSaving_; }
  int32_t daylightOffset() const { return daylightOffset_; }

 private:
  // Offsets are kept as seconds east of UTC, the opposite sign of the text's.
  int32_t standardOffset_ = 0;
  bool hasDaylightSaving_ = false;
  int32_t daylightOffset_ = 0;
  Change start_;  // standard to daylight saving time
  Change end_;    // daylight saving time back to standard
};

}  // namespace republish
