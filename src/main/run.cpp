#include "main/run.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "build_log/build_log.h"
#include "build_log/clock.h"
#include "build_log/time_zone.h"
#include "main/child_process.h"
#include "main/directory_lock.h"
#include "main/docker_command.h"
#include "main/dockerfile.h"
#include "main/environment.h"
#include "main/executable_search.h"
#include "main/image_list_file.h"
#include "main/remove_file.h"
#include "platform/reason_text.h"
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

// Finds `docker` (again for every tag, so a client installed or moved during a long run is
// used) and runs one build with it. The client's environment, the tool's own with each variable
// once, is made at the first build: memory running out while making it fails that build with the
// build's own record.
Status runBuild(const std::vector<std::string>& arguments, std::vector<char*>& environment,
                NullInput& input) try {
  Result<std::string> docker = lookPath(kDockerName);
  if (!docker) return docker.error();
  if (environment.empty()) environment = uniqueEnvironment(environ);
  return runProcess(docker.value(), arguments, environment.data(), input);
} catch (const std::bad_alloc&) {
  // Nothing allocates while a client runs, so none is left behind unwaited for.
  return Error{reasonText(ENOMEM)};
}

// The run itself, step by step; run() only stands guard over it.
int runSteps() {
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

  int64_t totalImages = 0;
  int64_t totalTags = 0;
  for (const Image& image : config.Images) {
    const std::string& source = image.From.empty() ? image.Name : image.From;
    bool imageBuilt = false;
    for (const Tag& tag : image.Tags) {
      ++totalTags;
      std::string path = dockerfilePath(image.Name, tag.Tag);
      if (Status written = generateDockerfile(source, tag.Tag, path); !written) {
        runLog.error("Error generating Dockerfile for " + image.Name + ":" + tag.Tag + ": " +
                     written.error().text);
        continue;
      }

      std::string platforms = joinPlatforms(tag.Platforms);
      std::vector<std::string> arguments =
          buildArguments(platforms, publishedReference(config.Target, image.Name, tag.Tag), path);

      ClockReading buildStart = readClock();
      if (Status built = runBuild(arguments, childEnvironment, childInput); !built) {
        // The Dockerfile stays, so the failed build can be repeated by hand.
        runLog.error("Error building image " + image.Name + ":" + tag.Tag + " for platforms " +
                     platforms + ": " + built.error().text);
        continue;
      }
      int64_t duration =
          elapsedNanoseconds(readClock().monotonicNanoseconds, buildStart.monotonicNanoseconds);
      logBuildInfo(logFile, buildStart.wall, image.Name, tag.Tag, platforms, config.Target,
                   duration);

      if (Status removed = removePath(path); !removed)
        runLog.error("Error deleting Dockerfile " + path + ": " + removed.error().text);
      imageBuilt = true;  // the image was pushed, whatever became of its Dockerfile
    }
    if (imageBuilt) ++totalImages;
  }

  int64_t elapsedTime =
      elapsedNanoseconds(readClock().monotonicNanoseconds, startTime.monotonicNanoseconds);
  logCompletion(logFile, elapsedTime, totalImages, totalTags);
  logFile.close();
  return runLog.failed() ? kExitFailure : kExitSuccess;
}

}  // namespace

int run() {
  // Memory running out inside a step is that step's failure, with its error record. Here it ran
  // out even for a record (or for a text of the run's own): the record is lost, but the run still
  // ends with its failure status rather than an abort with the C++ runtime's words on standard
  // error, which carries only the client's output. Nothing in the tool throws anything else.
  try {
    return runSteps();
  } catch (...) {
    return kExitFailure;
  }
}

}  // namespace republish
