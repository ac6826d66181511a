// Reading a time in seconds given on the command line, such as a retry delay.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace republish {

// The decimal number of seconds that `text` holds as a whole ("10", "0.05", ".5", "3600."; an
// optional sign; no exponent, nothing before or after), in nanoseconds, when it lies between 0
// and `highSeconds`. Digits past the nanosecond are dropped. "not a decimal number" or "not
// between 0 and <highSeconds>" otherwise, for the caller to put beside the option's name.
Result<int64_t> parseDecimalSeconds(std::string_view text, int64_t highSeconds);

}  // namespace republish
