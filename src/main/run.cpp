#include "main/run.h"

#include "build_log/build_log.h"
#include "build_log/clock.h"
#include "build_log/time_zone.h"

namespace republish {

int run() {
  ClockReading startTime = readClock();
  Result<BuildLog> opened = BuildLog::open(startTime.wall, localZone());
  if (!opened.ok()) return 1;
  BuildLog& logFile = opened.value();
  logStartTime(logFile, startTime.wall);

  int64_t totalImages = 0;
  int64_t totalTags = 0;

  int64_t elapsedTime = elapsedNanoseconds(readClock().monotonicNanoseconds,
                                           startTime.monotonicNanoseconds);
  logCompletion(logFile, elapsedTime, totalImages, totalTags);
  logFile.close();
  return 0;
}

}  // namespace republish
