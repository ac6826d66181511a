// Clock readings: the wall clock for timestamps, the monotonic clock for elapsed times.
#pragma once

#include <cstdint>

namespace republish {

inline constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// A point in wall-clock time, as seconds and nanoseconds since 1970-01-01T00:00:00Z.
struct WallTime {
  int64_t seconds = 0;
  int32_t nanoseconds = 0;  // 0 to 999 999 999
};

// One reading of both clocks, taken together.
struct ClockReading {
  WallTime wall;
  int64_t monotonicNanoseconds = 0;
};

ClockReading readClock();

// The clocks as something to hand over, so that code which reads them (the run's build loop) can
// be run on a fake clock in its tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading read() = 0;
};

// The system's clocks, read as readClock() reads them.
class SystemClock final : public Clock {
 public:
  ClockReading read() override { return readClock(); }
};

// later - earlier in nanoseconds; a difference beyond 64 bits becomes the largest value when
// `later` is the larger reading, and the smallest otherwise.
int64_t elapsedNanoseconds(int64_t later, int64_t earlier);

}  // namespace republish
