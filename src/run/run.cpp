#include "run/run.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "build_log/build_log.h"
#include "platform/clock.h"
#include "build_log/time_zone.h"
#include "run/build_scheduler.h"
#include "process/child_process.h"
#include "run/directory_lock.h"
#include "run/docker_command.h"
#include "run/dockerfile.h"
#include "run/tag_build.h"
#include "run/exit_status.h"
#include "process/environment.h"
#include "process/executable_search.h"
#include "image_list/image_list_file.h"
#include "platform/remove_file.h"
#include "process/running_clients.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"
#include "image_list/config.h"

namespace republish {

namespace {

// The log of one run, remembering whether any failure went into it: that decides the exit status,
// so that cron jobs and pipelines see a failed build without reading the log.
class RunLog {
 public:
  explicit RunLog(BuildLog log) : log_(std::move(log)) {}

  BuildLog& log() { return log_; }
  bool failed() const { return failed_; }

  // An error record stamped with the moment of reporting.
  void error(const std::string& message) {
    failed_ = true;
    logErrorInfo(log_, readClock().wall, message);
  }

 private:
  BuildLog log_;
  bool failed_ = false;
};

// A tag entry of the list with its image, numbered in list order for the scheduler.
struct TagEntry {
  size_t imageIndex;
  TagBuild build;
  bool built = false;
};

// Finds `docker` (again for every attempt, so a client installed or moved during a long run is
// used) and starts one build with it. The client's environment, the tool's own with each variable
// once, is made at the first build: memory running out while making it fails that build with the
// build's own record.
Result<pid_t> startBuild(const std::vector<std::string>& arguments, std::vector<char*>& environment,
                         NullInput& input, RunningClients& clients, size_t tag,
                         ClockReading startTime) try {
  Result<std::string> docker = lookPath(kDockerName);
  if (!docker) return docker.error();
  if (environment.empty()) environment = uniqueEnvironment(environ);
  return clients.start(docker.value(), arguments, environment.data(), input, tag, startTime);
} catch (const std::bad_alloc&) {
  // Thrown before the client was started: RunningClients makes room for it first.
  return Error{reasonText(ENOMEM)};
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
  RunLog runLog(std::move(opened).value());
  BuildLog& logFile = runLog.log();
  logStartTime(logFile, startTime.wall);

  // Held to the end of the run; without it a second run in this directory would remove the
  // Dockerfiles this one is building from.
  Result<Fd> directoryLock = lockWorkingDirectory();
  if (!directoryLock) {
    runLog.error("Error locking working directory: " + directoryLock.error().text);
    logFile.close();
    return kExitFailure;
  }

  Result<Config> loaded = loadImageList();
  if (!loaded) {
    runLog.error(loaded.error().text);
    logFile.close();
    return kExitFailure;
  }
  const Config& config = loaded.value();

  // The environment does not change during the run; the client gets it as the tool found it.
  std::vector<char*> childEnvironment;
  NullInput childInput;

  std::vector<TagEntry> entries;
  std::vector<std::string> paths;
  size_t imageIndex = 0;
  for (const Image& image : config.Images) {
    for (const Tag& tag : image.Tags) {
      entries.push_back(TagEntry{imageIndex, describeTag(config, image, tag)});
      paths.push_back(entries.back().build.dockerfilePath);
    }
    ++imageIndex;
  }

  // With one job and no retries this is the plain sequential walk: each tag is started, waited
  // for and recorded before the next one is touched.
  BuildScheduler scheduler(std::move(paths), settings);
  RunningClients clients;

  // Writes the Dockerfile on a tag's first attempt (a retry finds it in place) and starts the
  // client. False, with the error record written, when nothing could be started.
  auto startAttempt = [&](const Attempt& attempt) {
    const TagBuild& build = entries[attempt.tag].build;
    if (attempt.number == 0) {
      if (Status written = writeDockerfile(build.dockerfilePath, build.dockerfileContent);
          !written) {
        runLog.error(build.generateError(written.error().text));
        return false;
      }
    }
    ClockReading buildStart = readClock();
    Result<pid_t> started = startBuild(build.arguments, childEnvironment, childInput, clients,
                                       attempt.tag, buildStart);
    if (!started) {
      runLog.error(build.buildError(started.error().text));
      return false;
    }
    return true;
  };

  // Records how an attempt ended: the build record and the Dockerfile's removal after success;
  // after a failure a retry when the tag has tries left, else the error record, the Dockerfile
  // staying so that the failed build can be repeated by hand.
  auto attemptEnded = [&](const RunningClients::Ended& build) {
    const Status& outcome = build.status;
    TagEntry& entry = entries[build.token];
    const TagBuild& tag = entry.build;
    if (!outcome) {
      ClockReading now = readClock();
      if (std::optional<int64_t> delay =
              scheduler.retryAfterFailure(build.token, now.monotonicNanoseconds)) {
        logRetryInfo(logFile, now.wall, tag.name, tag.tag, tag.platforms, *delay,
                     outcome.error().text);
        return;
      }
      runLog.error(tag.buildError(outcome.error().text));
      scheduler.finish(build.token);
      return;
    }
    int64_t duration =
        elapsedNanoseconds(readClock().monotonicNanoseconds, build.start.monotonicNanoseconds);
    logBuildInfo(logFile, build.start.wall, tag.name, tag.tag, tag.platforms, config.Target,
                 duration);
    if (Status removed = removePath(tag.dockerfilePath); !removed)
      runLog.error(tag.deleteError(removed.error().text));
    entry.built = true;  // the image was pushed, whatever became of its Dockerfile
    scheduler.finish(build.token);
  };

  while (!scheduler.done()) {
    while (std::optional<Attempt> attempt = scheduler.next(readClock().monotonicNanoseconds)) {
      if (!startAttempt(*attempt)) scheduler.finish(attempt->tag);
    }
    if (scheduler.done()) break;
    // Nothing to return means a retry's time has come.
    if (std::optional<RunningClients::Ended> ended = clients.waitForNext(scheduler.nextDeadline()))
      attemptEnded(*ended);
  }

  // Every tag entry counts, whatever became of it; an image counts once one of its tags was
  // built. Entries are in list order, so an image's entries stand together.
  const int64_t totalTags = static_cast<int64_t>(entries.size());
  int64_t totalImages = 0;
  for (size_t i = 0; i < entries.size();) {
    size_t image = entries[i].imageIndex;
    bool imageBuilt = false;
    for (; i < entries.size() && entries[i].imageIndex == image; ++i)
      imageBuilt = imageBuilt || entries[i].built;
    if (imageBuilt) ++totalImages;
  }

  int64_t elapsedTime =
      elapsedNanoseconds(readClock().monotonicNanoseconds, startTime.monotonicNanoseconds);
  logCompletion(logFile, elapsedTime, totalImages, totalTags);
  logFile.close();
  return runLog.failed() ? kExitFailure : kExitSuccess;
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
