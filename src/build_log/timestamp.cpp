#include "build_log/timestamp.h"

#include <cstdio>

#include "build_log/calendar.h"

namespace republish {

namespace {

struct CivilTime {
  CivilDate date;
  int hour, minute, second;
};

CivilTime civilFromLocalSeconds(int64_t localSeconds) {
  // The second of the day from the remainder, not as localSeconds - days * 86400: near the lower
  // end of int64 that product overflows.
  int64_t secondOfDay = localSeconds % kSecondsPerDay;
  if (secondOfDay < 0) secondOfDay += kSecondsPerDay;
  CivilTime civil;
  civil.date = civilFromDays(floorDiv(localSeconds, kSecondsPerDay));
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
                             static_cast<long long>(civil.date.year), civil.date.month, civil.date.day,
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
                             static_cast<long long>(civil.date.year), civil.date.month, civil.date.day);
  return std::string(text, static_cast<size_t>(length));
}

}  // namespace republish
