#include "run/build_loop.h"

#include <optional>

#include "platform/remove_file.h"
#include "run/docker_command.h"
#include "run/dockerfile.h"
#include "run/skip_decision.h"
#include "state/digest_answer.h"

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

// A tag's first attempt looks up its source first when unchanged tags are skipped; otherwise,
// and for every retry, it builds. False, with any error record written, when nothing could be
// started.
bool BuildLoop::startAttempt(const Attempt& attempt) {
  if (attempt.number == 0 && state_ != nullptr) {
    const TagBuild& build = entries_[attempt.tag].build;
    if (startLookup(attempt.tag, Step::kSourceLookup, build.source + ":" + build.tag)) return true;
    // No answer: built as without one, and a client that cannot start says so in its own record.
    return startBuild(attempt.tag, /*first=*/true);
  }
  return startBuild(attempt.tag, attempt.number == 0);
}

// Writes the Dockerfile before the first build (a retry finds it in place), pinned to the source
// digest when one was looked up, and starts the client.
bool BuildLoop::startBuild(size_t tag, bool first) {
  TagEntry& entry = entries_[tag];
  const TagBuild& build = entry.build;
  entry.step = Step::kBuild;
  if (first) {
    if (std::optional<std::string> refusal = overwriteRefusal(build.dockerfilePath, kept_)) {
      error(build.generateError(*refusal));
      return false;
    }
    std::string content = pinnedDockerfileContent(build, entry.sourceDigest);
    if (Status written = writeDockerfile(build.dockerfilePath, content); !written) {
      error(build.generateError(written.error().text));
      return false;
    }
  }
  if (Status started = clients_.start(build.arguments, tag, clock_.read()); !started) {
    error(build.buildError(started.error().text));
    return false;
  }
  return true;
}

// A lookup that cannot start is no error by itself: it is simply no answer.
bool BuildLoop::startLookup(size_t tag, Step step, const std::string& reference) {
  entries_[tag].step = step;
  return clients_.startLookup(digestLookupArguments(reference), tag, clock_.read()).ok();
}

void BuildLoop::attemptEnded(const BuildClients::Ended& ended) {
  if (entries_[ended.tag].step == Step::kBuild)
    buildEnded(ended);
  else
    lookupEnded(ended);
}

// Records how a build ended: the build record and the Dockerfile's removal after success;
// after a failure a retry when the tag has tries left, else the error record, the Dockerfile
// staying so that the failed build can be repeated by hand.
void BuildLoop::buildEnded(const BuildClients::Ended& ended) {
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
  // What was pushed is worth recording only when it is known what it was built from.
  if (state_ != nullptr && entry.sourceDigest &&
      startLookup(ended.tag, Step::kPushedLookup, build.reference))
    return;
  scheduler_.finish(ended.tag);
}

// The next step of a tag after one of its lookups. Answers other than a digest are unknown, and
// only ever lead to a build.
void BuildLoop::lookupEnded(const BuildClients::Ended& ended) {
  TagEntry& entry = entries_[ended.tag];
  const TagBuild& build = entry.build;
  std::optional<std::string> digest = digestAnswer(ended.status, ended.output);
  const StateEntry* recorded = state_->find(build.reference);
  switch (entry.step) {
    case Step::kSourceLookup:
      entry.sourceDigest = digest;
      if (builtFromThisSource(recorded, build, entry.sourceDigest) &&
          startLookup(ended.tag, Step::kTargetLookup, build.reference))
        return;
      buildOrFinish(ended.tag);
      return;
    case Step::kTargetLookup:
      if (!upToDate(recorded, build, entry.sourceDigest, digest)) {
        buildOrFinish(ended.tag);
        return;
      }
      logSkipInfo(log_, clock_.read().wall, build.name, build.tag, build.platforms, build.reference,
                  build.source, *entry.sourceDigest);
      scheduler_.finish(ended.tag);
      return;
    case Step::kPushedLookup:
      recordPushed(ended.tag, digest);
      scheduler_.finish(ended.tag);
      return;
    case Step::kBuild:
      return;
  }
}

void BuildLoop::buildOrFinish(size_t tag) {
  if (!startBuild(tag, /*first=*/true)) scheduler_.finish(tag);
}

// Appends the tag's entry to the state. A state that cannot be written is said once: the run goes
// on building, and the entries are still kept for the rewrite at its end.
void BuildLoop::recordPushed(size_t tag, const std::optional<std::string>& pushedDigest) {
  const TagEntry& entry = entries_[tag];
  if (!pushedDigest) return;
  Status appended = state_->append(builtEntry(entry.build, *entry.sourceDigest, *pushedDigest));
  if (!appended && !stateWriteFailed_) {
    stateWriteFailed_ = true;
    error("Error writing state file: " + appended.error().text);
  }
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
