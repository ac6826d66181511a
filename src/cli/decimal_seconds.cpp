#include "cli/decimal_seconds.h"

#include <string>

#include "platform/ascii.h"
#include "platform/clock.h"

namespace republish {

Result<int64_t> parseDecimalSeconds(std::string_view text, int64_t highSeconds) {
  // By hand rather than with strtod: a binary double cannot hold 0.05 exactly, and strtod would
  // also take "1e3", "inf" and leading white space.
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  bool wellFormed = !whole.empty() || !fraction.empty();
  for (char c : whole) wellFormed = wellFormed && isAsciiDigit(c);
  for (char c : fraction) wellFormed = wellFormed && isAsciiDigit(c);
  if (!wellFormed) return Error{"not a decimal number"};

  const Error outOfRange{"not between 0 and " + std::to_string(highSeconds)};
  int64_t seconds = 0;
  for (char c : whole) {
    seconds = seconds * 10 + (c - '0');
    if (seconds > highSeconds) return outOfRange;  // before it could overflow
  }
  int64_t nanoseconds = 0;
  for (size_t i = 0; i < 9; ++i)
    nanoseconds = nanoseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  // Digits past the nanosecond are dropped from the value, but not from the range check: any
  // of them above zero puts 3600.0000000001 past 3600 and -0.0000000001 below 0.
  bool beyondNanosecond =
      fraction.size() > 9 && fraction.find_first_not_of('0', 9) != std::string_view::npos;
  int64_t total = seconds * kNanosecondsPerSecond + nanoseconds;
  int64_t highest = highSeconds * kNanosecondsPerSecond;
  if (total > highest || (total == highest && beyondNanosecond)) return outOfRange;
  if (negative && (total != 0 || beyondNanosecond)) return outOfRange;
  return total;
}

}  // namespace republish
