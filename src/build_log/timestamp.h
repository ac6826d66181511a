// Wall-clock instants as text in the local zone.
#pragma once

#include <string>

#include "platform/clock.h"
#include "build_log/time_zone.h"

namespace republish {

// RFC 3339 with whole seconds: "2025-01-15T06:33:07-03:30", or "...Z" at offset zero.
// Fractions of a second are cut, never rounded.
std::string timestampText(WallTime instant, const TimeZone& zone);

// The local date as eight digits, "20250115", for the log's file name.
std::string dateDigits(WallTime instant, const TimeZone& zone);

}  // namespace republish
