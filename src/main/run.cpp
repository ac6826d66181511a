#include "main/run.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "build_log/build_log.h"
#include "build_log/clock.h"
#include "build_log/time_zone.h"
#include "main/build_scheduler.h"
#include "main/child_process.h"
#include "main/docker_command.h"
#include "main/dockerfile.h"
#include "main/environment.h"
#include "main/executable_search.h"
#include "main/image_list_file.h"
#include "main/remove_file.h"
#include "main/running_clients.h"
#include "platform/write_all.h"
#include "types/config.h"

namespace republish {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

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
  const Image* image;
  const Tag* tag;
};

// A client running for a tag, with the moment its attempt started.
struct InFlight {
  pid_t pid;
  size_t tag;
  ClockReading start;
};

}  // namespace

int run(const BuildSettings& settings) {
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

  Result<Config> loaded = loadImageList();
  if (!loaded) {
    runLog.error(loaded.error().text);
    logFile.close();
    return kExitFailure;
  }
  const Config& config = loaded.value();

  // The environment does not change during the run; the client gets it as the tool found it.
  std::vector<char*> childEnvironment = uniqueEnvironment(environ);
  NullInput childInput;

  std::vector<TagEntry> entries;
  std::vector<std::string> paths;
  for (size_t i = 0; i < config.Images.size(); ++i) {
    const Image& image = config.Images[i];
    for (const Tag& tag : image.Tags) {
      entries.push_back(TagEntry{i, &image, &tag});
      paths.push_back(dockerfilePath(image.Name, tag.Tag));
    }
  }
  // Every tag entry counts, whatever becomes of it.
  const int64_t totalTags = static_cast<int64_t>(entries.size());
  std::vector<bool> imageBuilt(config.Images.size(), false);

  // With one job and no retries this is the plain sequential walk: each tag is started, waited
  // for and recorded before the next one is touched.
  BuildScheduler scheduler(std::move(paths), settings);
  RunningClients clients;
  std::vector<InFlight> inFlight;

  auto buildFailure = [&](const TagEntry& entry, const std::string& reason) {
    return "Error building image " + entry.image->Name + ":" + entry.tag->Tag + " for platforms " +
           joinPlatforms(entry.tag->Platforms) + ": " + reason;
  };

  // Writes the Dockerfile on a tag's first attempt (a retry finds it in place) and starts the
  // client, looking `docker` up again every time so that a client installed or moved during a
  // long run is used. False, with the error record written, when nothing could be started.
  auto startAttempt = [&](const Attempt& attempt) {
    const TagEntry& entry = entries[attempt.tag];
    const Image& image = *entry.image;
    const std::string& tag = entry.tag->Tag;
    const std::string& path = scheduler.dockerfilePath(attempt.tag);
    if (attempt.number == 0) {
      const std::string& source = image.From.empty() ? image.Name : image.From;
      if (Status written = generateDockerfile(source, tag, path); !written) {
        runLog.error("Error generating Dockerfile for " + image.Name + ":" + tag + ": " +
                     written.error().text);
        return false;
      }
    }
    std::vector<std::string> arguments =
        buildArguments(joinPlatforms(entry.tag->Platforms),
                       publishedReference(config.Target, image.Name, tag), path);
    ClockReading buildStart = readClock();
    Result<std::string> docker = lookPath(kDockerName);
    Result<pid_t> started =
        docker ? clients.start(docker.value(), arguments, childEnvironment.data(), childInput)
               : Result<pid_t>(docker.error());
    if (!started) {
      runLog.error(buildFailure(entry, started.error().text));
      return false;
    }
    inFlight.push_back(InFlight{started.value(), attempt.tag, buildStart});
    return true;
  };

  // Records how an attempt ended: the build record and the Dockerfile's removal after success;
  // after a failure a retry when the tag has tries left, else the error record, the Dockerfile
  // staying so that the failed build can be repeated by hand.
  auto attemptEnded = [&](const InFlight& build, const Status& outcome) {
    const TagEntry& entry = entries[build.tag];
    const Image& image = *entry.image;
    if (!outcome) {
      ClockReading now = readClock();
      if (std::optional<int64_t> delay =
              scheduler.retryAfterFailure(build.tag, now.monotonicNanoseconds)) {
        logRetryInfo(logFile, now.wall, image.Name, entry.tag->Tag,
                     joinPlatforms(entry.tag->Platforms), *delay, outcome.error().text);
        return;
      }
      runLog.error(buildFailure(entry, outcome.error().text));
      scheduler.finish(build.tag);
      return;
    }
    int64_t duration =
        elapsedNanoseconds(readClock().monotonicNanoseconds, build.start.monotonicNanoseconds);
    logBuildInfo(logFile, build.start.wall, image.Name, entry.tag->Tag,
                 joinPlatforms(entry.tag->Platforms), config.Target, duration);
    const std::string& path = scheduler.dockerfilePath(build.tag);
    if (Status removed = removePath(path); !removed)
      runLog.error("Error deleting Dockerfile " + path + ": " + removed.error().text);
    imageBuilt[entry.imageIndex] = true;  // the image was pushed, whatever became of its Dockerfile
    scheduler.finish(build.tag);
  };

  while (!scheduler.done()) {
    while (std::optional<Attempt> attempt = scheduler.next(readClock().monotonicNanoseconds)) {
      if (!startAttempt(*attempt)) scheduler.finish(attempt->tag);
    }
    if (scheduler.done()) break;
    // Nothing to return means a retry's time has come.
    std::optional<RunningClients::Ended> ended = clients.waitForNext(scheduler.nextDeadline());
    if (!ended) continue;
    auto build = std::find_if(inFlight.begin(), inFlight.end(),
                              [&](const InFlight& f) { return f.pid == ended->pid; });
    InFlight finished = *build;
    inFlight.erase(build);
    attemptEnded(finished, ended->status);
  }
  int64_t totalImages = std::count(imageBuilt.begin(), imageBuilt.end(), true);

  int64_t elapsedTime =
      elapsedNanoseconds(readClock().monotonicNanoseconds, startTime.monotonicNanoseconds);
  logCompletion(logFile, elapsedTime, totalImages, totalTags);
  logFile.close();
  return runLog.failed() ? kExitFailure : kExitSuccess;
}

}  // namespace republish
