#include "run/run.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "build_log/build_log.h"
#include "build_log/time_zone.h"
#include "image_list/config.h"
#include "image_list/image_list_file.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/private_directory.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"
#include "run/build_loop.h"
#include "run/directory_lock.h"
#include "run/docker_clients.h"
#include "run/entry_selection.h"
#include "run/exit_status.h"
#include "run/kept_files.h"
#include "run/metrics_file.h"
#include "run/run_report.h"
#include "state/state_file.h"

namespace republish {

namespace {

// A failure that ends the run before its builds: its error records, each stamped with the moment
// of reporting, the report's summary, the metrics file, and no summary in the log.
int endEarly(BuildLog& logFile, RunReport& report, RunMetricsFile& metrics,
             const std::vector<std::string>& messages) {
  for (const std::string& message : messages) logErrorInfo(logFile, readClock().wall, message);
  int status = report.writeSummaryAlone(logFile, kExitFailure);
  metrics.writeEnd(logFile, status);
  logFile.close();
  return status;
}

// The end of a run that got as far as its builds: the summary, and `status`.
int endWithSummary(BuildLog& logFile, ClockReading startTime, int64_t totalImages,
                   int64_t totalTags, int status) {
  int64_t elapsedTime =
      elapsedNanoseconds(readClock().monotonicNanoseconds, startTime.monotonicNanoseconds);
  logCompletion(logFile, elapsedTime, totalImages, totalTags);
  // Closed before the lock goes: a network file system shows the records to others only at close.
  logFile.close();
  return status;
}

// The state file of a run that skips unchanged tags, its unreadable lines reported. Nothing when it
// cannot be opened or is no state file, the run's list or its log among them: the run then builds
// every tag, as without the option, and leaves the file as it found it. Waits while a run in
// another directory holds the same state file.
std::optional<StateFile> openState(BuildLog& logFile, const std::string& path,
                                   const KeptFiles& kept, bool& failed) {
  auto report = [&](const std::string& message) {
    failed = true;
    logErrorInfo(logFile, readClock().wall, message);
  };
  if (std::optional<std::string> refusal = stateFileRefusal(path, kept)) {
    report("Error reading state file: " + *refusal);
    return std::nullopt;
  }
  Result<StateFile> opened = StateFile::open(path, report);
  if (!opened) {
    report("Error reading state file: " + opened.error().text);
    return std::nullopt;
  }
  return std::move(opened).value();
}

// A directory of the run's own, for the lookups' answers and the metadata files in which its
// builds report what they pushed. Without one the run can learn neither: one error record, and
// every tag is built as without the option.
std::optional<PrivateDirectory> makeRunDirectory(BuildLog& logFile, bool& failed) {
  Result<PrivateDirectory> made = PrivateDirectory::make(temporaryBases());
  if (made) return std::move(made).value();
  failed = true;
  logErrorInfo(logFile, readClock().wall,
               "Error creating temporary directory: " + made.error().text);
  return std::nullopt;
}

// The run itself, step by step; run() only stands guard over it.
int runSteps(const RunSettings& settings, const std::vector<std::string>& operands) {
  ClockReading startTime = readClock();
  RunReport report(settings.report, startTime);
  Result<BuildLog> opened = BuildLog::open(startTime.wall, localZone());
  if (!opened) {
    // With no log there is nowhere else to say it, and a run that silently did nothing would look
    // like a run with nothing to do.
    (void)writeAll(STDERR_FILENO, "Error opening log file: " + opened.error().text + "\n");
    return kExitFailure;
  }
  BuildLog logFile = std::move(opened).value();
  if (settings.display.verbose) logFile.echoTo(STDERR_FILENO);
  // A run by hand that fails says why where it was started; cron and CI, whose standard error is
  // no terminal, see what they always saw.
  else if (::isatty(STDERR_FILENO) == 1)
    logFile.echoErrorsTo(STDERR_FILENO);
  report.follow(logFile);
  logStartTime(logFile, startTime.wall);
  RunMetricsFile metrics(settings.metricsFile, startTime,
                         {logFileName(startTime.wall, logFile.zone()), kImageListPath,
                          settings.stateFile.value_or("")});

  // Held to the end of the run; without it a second run in this directory would remove the
  // Dockerfiles this one is building from.
  Result<Fd> directoryLock = lockWorkingDirectory();
  if (!directoryLock)
    return endEarly(logFile, report, metrics,
                    {"Error locking working directory: " + directoryLock.error().text});
  report.checkPath(logFile, settings.stateFile);
  metrics.checkPath(logFile);

  Result<Config> loaded = loadImageList();
  if (!loaded) return endEarly(logFile, report, metrics, {loaded.error().text});
  // After the list, what the run holds is its own: the entries selected, the state and one small
  // record per tag. Memory running out for those is said once, before any build, with the summary.
  EntrySelection selection;
  bool stateFailed = false;
  std::optional<StateFile> state;
  // With the state: removed, with whatever the clients left in it, once they have all ended.
  std::optional<PrivateDirectory> runDirectory;
  SystemClock clock;
  DockerClients clients(settings.display.outputSync);
  std::optional<BuildLoop> loop;
  try {
    // Every operand is checked before anything is built: a mistyped one must not leave a run
    // that built the others looking like the run that was asked for.
    selection = selectEntries(std::move(loaded).value(), operands);
    if (!selection.errors.empty()) return endEarly(logFile, report, metrics, selection.errors);
    KeptFiles kept{logFileName(startTime.wall, logFile.zone()), kImageListPath};
    if (settings.stateFile) state = openState(logFile, *settings.stateFile, kept, stateFailed);
    if (state) {
      kept.stateFile = *settings.stateFile;
      runDirectory = makeRunDirectory(logFile, stateFailed);
    }
    loop.emplace(selection.list, settings.build, clients, clock, logFile, std::move(kept));
    report.follow(*loop);
  } catch (const std::bad_alloc&) {
    // The list and whatever was made of it go first, leaving room for the records.
    loop.reset();
    runDirectory.reset();
    state.reset();
    selection = EntrySelection{};
    logErrorInfo(logFile, readClock().wall, "Error preparing builds: " + reasonText(ENOMEM));
    int status = report.writeSummaryAlone(logFile, kExitFailure);
    metrics.writeEnd(logFile, status);
    return endWithSummary(logFile, startTime, 0, 0, status);
  }
  if (state && runDirectory) {
    clients.collectAnswersIn(runDirectory->path());
    loop->skipUnchanged(*state, runDirectory->path());
  }
  metrics.writeStart(logFile);
  loop->run();
  // Only the latest entry of each reference is kept, so that the file grows with the list and not
  // with the number of runs.
  if (state) {
    if (Status compacted = state->compact(); !compacted) {
      stateFailed = true;
      logErrorInfo(logFile, readClock().wall,
                   "Error writing state file: " + compacted.error().text);
    }
  }

  int status = loop->failed() || stateFailed ? kExitFailure
               : loop->deferred()             ? kExitTryLater
                                              : kExitSuccess;
  status = report.write(logFile, selection.list, *loop, status);
  metrics.writeEnd(logFile, status, &loop->account(), loop->totalImages());
  if (metrics.failed()) status = kExitFailure;
  return endWithSummary(logFile, startTime, loop->totalImages(), loop->totalTags(), status);
}

}  // namespace

int run(const RunSettings& settings, const std::vector<std::string>& operands) {
  // Memory running out inside a step is that step's failure, with its error record. Here it ran
  // out even for a record (or for a text of the run's own): the record is lost, but the run still
  // ends with its failure status rather than an abort with the C++ runtime's words on standard
  // error, which carries only the client's output. Nothing in the tool throws anything else.
  try {
    return runSteps(settings, operands);
  } catch (...) {
    return kExitFailure;
  }
}

}  // namespace republish
