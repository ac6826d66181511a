#include "run/run.h"

#include <unistd.h>

#include <string>

#include "build_log/build_log.h"
#include "build_log/time_zone.h"
#include "image_list/config.h"
#include "image_list/image_list_file.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/write_all.h"
#include "run/build_loop.h"
#include "run/directory_lock.h"
#include "run/docker_clients.h"
#include "run/exit_status.h"
#include "run/kept_files.h"

namespace republish {

namespace {

// A failure that ends the run before its builds: its error record, stamped with the moment of
// reporting, and no summary.
int endEarly(BuildLog& logFile, const std::string& message) {
  logErrorInfo(logFile, readClock().wall, message);
  logFile.close();
  return kExitFailure;
}

// The run itself, step by step; run() only stands guard over it.
int runSteps(const BuildSettings& settings) {
  ClockReading startTime = readClock();
  Result<BuildLog> opened = BuildLog::open(startTime.wall, localZone());
  if (!opened) {
    // With no log there is nowhere else to say it, and a run that silently did nothing would look
    // like a run with nothing to do.
    (void)writeAll(STDERR_FILENO, "Error opening log file: " + opened.error().text + "\n");
    return kExitFailure;
  }
  BuildLog logFile = std::move(opened).value();
  logStartTime(logFile, startTime.wall);

  // Held to the end of the run; without it a second run in this directory would remove the
  // Dockerfiles this one is building from.
  Result<Fd> directoryLock = lockWorkingDirectory();
  if (!directoryLock)
    return endEarly(logFile, "Error locking working directory: " + directoryLock.error().text);

  Result<Config> loaded = loadImageList();
  if (!loaded) return endEarly(logFile, loaded.error().text);

  SystemClock clock;
  DockerClients clients;
  BuildLoop loop(loaded.value(), settings, clients, clock, logFile,
                 KeptFiles{logFileName(startTime.wall, logFile.zone()), kImageListPath});
  loop.run();

  int64_t elapsedTime =
      elapsedNanoseconds(readClock().monotonicNanoseconds, startTime.monotonicNanoseconds);
  logCompletion(logFile, elapsedTime, loop.totalImages(), loop.totalTags());
  // Closed before the lock goes: a network file system shows the records to others only at close.
  logFile.close();
  return loop.failed() ? kExitFailure : kExitSuccess;
}

}  // namespace

int run(const BuildSettings& settings) {
  // Memory running out inside a step is that step's failure, with its error record. Here it ran
  // out even for a record (or for a text of the run's own): the record is lost, but the run still
  // ends with its failure status rather than an abort with the C++ runtime's words on standard
  // error, which carries only the client's output. Nothing in the tool throws anything else.
  try {
    return runSteps(settings);
  } catch (...) {
    return kExitFailure;
  }
}

}  // namespace republish
