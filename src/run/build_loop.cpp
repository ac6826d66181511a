#include "run/build_loop.h"

#include <optional>

#include "platform/remove_file.h"
#include "run/dockerfile.h"

namespace republish {

BuildLoop::BuildLoop(const Config& config, const BuildSettings& settings, BuildClients& clients,
                     Clock& clock, BuildLog& log, KeptFiles kept)
    : target_(config.Target),
      kept_(std::move(kept)),
      entries_(describeTags(config)),
      scheduler_(dockerfilePaths(entries_), settings),
      clients_(clients),
      clock_(clock),
      log_(log) {}

std::vector<BuildLoop::TagEntry> BuildLoop::describeTags(const Config& config) {
  std::vector<TagEntry> entries;
  size_t image = 0;
  for (const Image& each : config.Images) {
    for (const Tag& tag : each.Tags)
      entries.push_back(TagEntry{image, describeTag(config, each, tag)});
    ++image;
  }
  return entries;
}

std::vector<std::string> BuildLoop::dockerfilePaths(const std::vector<TagEntry>& entries) {
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const TagEntry& entry : entries) paths.push_back(entry.build.dockerfilePath);
  return paths;
}

void BuildLoop::run() {
  while (!scheduler_.done()) {
    while (std::optional<Attempt> attempt = scheduler_.next(clock_.read().monotonicNanoseconds)) {
      if (!startAttempt(*attempt)) scheduler_.finish(attempt->tag);
    }
    if (scheduler_.done()) break;
    // Nothing comes back when a retry's time has come first.
    if (std::optional<BuildClients::Ended> ended = clients_.waitForNext(scheduler_.nextDeadline()))
      attemptEnded(*ended);
  }
}

// Writes the Dockerfile on a tag's first attempt (a retry finds it in place) and starts the
// client. False, with the error record written, when nothing could be started.
bool BuildLoop::startAttempt(const Attempt& attempt) {
  const TagBuild& build = entries_[attempt.tag].build;
  if (attempt.number == 0) {
    if (std::optional<std::string> refusal = overwriteRefusal(build.dockerfilePath, kept_)) {
      error(build.generateError(*refusal));
      return false;
    }
    if (Status written = writeDockerfile(build.dockerfilePath, build.dockerfileContent); !written) {
      error(build.generateError(written.error().text));
      return false;
    }
  }
  if (Status started = clients_.start(build.arguments, attempt.tag, clock_.read()); !started) {
    error(build.buildError(started.error().text));
    return false;
  }
  return true;
}

// Records how an attempt ended: the build record and the Dockerfile's removal after success;
// after a failure a retry when the tag has tries left, else the error record, the Dockerfile
// staying so that the failed build can be repeated by hand.
void BuildLoop::attemptEnded(const BuildClients::Ended& ended) {
  TagEntry& entry = entries_[ended.tag];
  const TagBuild& build = entry.build;
  if (!ended.status) {
    const std::string& reason = ended.status.error().text;
    ClockReading now = clock_.read();
    if (std::optional<int64_t> delay =
            scheduler_.retryAfterFailure(ended.tag, now.monotonicNanoseconds)) {
      logRetryInfo(log_, now.wall, build.name, build.tag, build.platforms, *delay, reason);
      return;
    }
    error(build.buildError(reason));
    scheduler_.finish(ended.tag);
    return;
  }
  int64_t duration =
      elapsedNanoseconds(clock_.read().monotonicNanoseconds, ended.start.monotonicNanoseconds);
  logBuildInfo(log_, ended.start.wall, build.name, build.tag, build.platforms, target_, duration);
  if (Status removed = removePath(build.dockerfilePath); !removed)
    error(build.deleteError(removed.error().text));
  entry.built = true;  // the image was pushed, whatever became of its Dockerfile
  scheduler_.finish(ended.tag);
}

// An error record, stamped with the moment of reporting.
void BuildLoop::error(const std::string& message) {
  failed_ = true;
  logErrorInfo(log_, clock_.read().wall, message);
}

// Entries are in list order, so an image's entries stand together.
int64_t BuildLoop::totalImages() const {
  int64_t images = 0;
  for (size_t i = 0; i < entries_.size();) {
    size_t image = entries_[i].image;
    bool imageBuilt = false;
    for (; i < entries_.size() && entries_[i].image == image; ++i)
      imageBuilt = imageBuilt || entries_[i].built;
    if (imageBuilt) ++images;
  }
  return images;
}

}  // namespace republish
