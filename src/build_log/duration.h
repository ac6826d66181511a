// The text of an elapsed time in the build log: "1h2m3.5s", "1.234567ms", "999ns".
#pragma once

#include <cstdint>
#include <string>

namespace republish {

// Hours, minutes and seconds with up to nine decimals, or milliseconds, microseconds or
// nanoseconds below one second. Decimals are exact digits, never rounded; trailing zeros go.
std::string durationText(int64_t nanoseconds);

}  // namespace republish
