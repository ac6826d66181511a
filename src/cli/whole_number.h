// Reading a number given on the command line.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace republish {

// The decimal integer that `text` holds as a whole (an optional sign, then digits, nothing
// before or after), when it lies in [low, high]. "not a whole number" or "not between <low> and
// <high>" otherwise, for the caller to put beside the option's name.
Result<long> parseWholeNumber(std::string_view text, long low, long high);

}  // namespace republish
