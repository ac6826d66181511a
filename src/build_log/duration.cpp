#include "build_log/duration.h"

#include "platform/clock.h"

namespace republish {

namespace {

constexpr uint64_t kMicrosecond = 1'000;
constexpr uint64_t kMillisecond = 1'000'000;
constexpr uint64_t kSecond = kNanosecondsPerSecond;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;

// Appends value / unit as a decimal number: the whole part, then the remainder's digits with
// trailing zeros (and a bare point) dropped. `unit` is a power of ten.
void appendDecimal(std::string& out, uint64_t value, uint64_t unit) {
  out += std::to_string(value / unit);
  uint64_t fraction = value % unit;
  if (fraction == 0) return;
  std::string digits;
  for (uint64_t place = unit / 10; place > 0; place /= 10) {
    digits += static_cast<char>('0' + fraction / place % 10);
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  out += '.';
  out += digits;
}

}  // namespace

std::string durationText(int64_t nanoseconds) {
  // The magnitude of the smallest int64 does not fit int64, so work unsigned.
  uint64_t magnitude = nanoseconds < 0 ? 0 - static_cast<uint64_t>(nanoseconds)
                                       : static_cast<uint64_t>(nanoseconds);
  if (magnitude == 0) return "0s";

  std::string text = nanoseconds < 0 ? "-" : "";
  if (magnitude < kMicrosecond) {
    text += std::to_string(magnitude) + "ns";
  } else if (magnitude < kMillisecond) {
    appendDecimal(text, magnitude, kMicrosecond);
    text += "\u00b5s";
  } else if (magnitude < kSecond) {
    appendDecimal(text, magnitude, kMillisecond);
    text += "ms";
  } else {
    if (magnitude >= kHour) text += std::to_string(magnitude / kHour) + "h";
    if (magnitude >= kMinute) text += std::to_string(magnitude % kHour / kMinute) + "m";
    appendDecimal(text, magnitude % kMinute, kSecond);
    text += "s";
  }
  return text;
}

}  // namespace republish
