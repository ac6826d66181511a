#include "platform/clock.h"

#include <ctime>
#include <limits>

namespace republish {

ClockReading readClock() {
  timespec wall{}, monotonic{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  ClockReading reading;
  reading.wall = {static_cast<int64_t>(wall.tv_sec), static_cast<int32_t>(wall.tv_nsec)};
  reading.monotonicNanoseconds =
      static_cast<int64_t>(monotonic.tv_sec) * kNanosecondsPerSecond + monotonic.tv_nsec;
  return reading;
}

int64_t elapsedNanoseconds(int64_t later, int64_t earlier) {
  int64_t difference;
  if (!__builtin_sub_overflow(later, earlier, &difference)) return difference;
  return later > earlier ? std::numeric_limits<int64_t>::max()
                         : std::numeric_limits<int64_t>::min();
}

}  // namespace republish
