// The local time zone: offsets from UTC by instant, read from a TZif zone file.
#pragma once

#include <cstdint>

namespace republish {

class TimeZone {
 public:
  // UTC: offset zero at every instant.
  TimeZone() = default;

  // Seconds east of UTC in force at `unixSeconds`.
  int32_t offsetAt(int64_t unixSeconds) const;
};

// The zone named by the TZ environment variable, chosen on first use and kept for the run.
const TimeZone& localZone();

}  // namespace republish
