#include "build_log/timestamp.h"

#include <cstdio>

namespace republish {

namespace {

struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
};

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Proleptic Gregorian calendar from a count of days since 1970-01-01 (H. Hinnant's
// days-to-civil algorithm), valid for every day an int64 of seconds can name.
CivilTime civilFromLocalSeconds(int64_t localSeconds) {
  int64_t days = floorDiv(localSeconds, 86400);
  // From the remainder, not as localSeconds - days * 86400: near the lower end of int64 that
  // product overflows.
  int64_t secondOfDay = localSeconds % 86400;
  if (secondOfDay < 0) secondOfDay += 86400;

  days += 719468;
  int64_t era = floorDiv(days, 146097);
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // March is 0

  CivilTime civil;
  civil.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  civil.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  civil.year = yearOfEra + era * 400 + (civil.month <= 2);
  civil.hour = static_cast<int>(secondOfDay / 3600);
  civil.minute = static_cast<int>(secondOfDay / 60 % 60);
  civil.second = static_cast<int>(secondOfDay % 60);
  return civil;
}

CivilTime localCivilTime(WallTime instant, const TimeZone& zone, int32_t& offset) {
  offset = zone.offsetAt(instant.seconds);
  int64_t localSeconds = 0;
  // Instants near the ends of int64 cannot be shifted; they keep the UTC reading.
  if (__builtin_add_overflow(instant.seconds, static_cast<int64_t>(offset), &localSeconds)) {
    localSeconds = instant.seconds;
  }
  return civilFromLocalSeconds(localSeconds);
}

}  // namespace

std::string timestampText(WallTime instant, const TimeZone& zone) {
  int32_t offset = 0;
  CivilTime civil = localCivilTime(instant, zone, offset);

  char text[64];
  int length = std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d",
                             static_cast<long long>(civil.year), civil.month, civil.day,
                             civil.hour, civil.minute, civil.second);
  std::string result(text, static_cast<size_t>(length));
  if (offset == 0) return result + "Z";

  // Seconds of the offset are cut toward zero, so -30 s prints as +00:00.
  int32_t offsetMinutes = offset / 60;
  char sign = offsetMinutes < 0 ? '-' : '+';
  int32_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  length = std::snprintf(text, sizeof text, "%c%02d:%02d", sign, magnitude / 60, magnitude % 60);
  return result.append(text, static_cast<size_t>(length));
}

std::string dateDigits(WallTime instant, const TimeZone& zone) {
  int32_t offset = 0;
  CivilTime civil = localCivilTime(instant, zone, offset);
  char text[32];
  int length = std::snprintf(text, sizeof text, "%04lld%02d%02d",
                             static_cast<long long>(civil.year), civil.month, civil.day);
  return std::string(text, static_cast<size_t>(length));
}

}  // namespace republish
