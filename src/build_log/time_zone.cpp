#include "build_log/time_zone.h"

namespace republish {

int32_t TimeZone::offsetAt(int64_t) const { return 0; }

const TimeZone& localZone() {
  static const TimeZone zone;
  return zone;
}

}  // namespace republish
