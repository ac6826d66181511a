#include "run/build_loop.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "image_list/registry_host.h"
#include "platform/reason_text.h"
#include "platform/remove_file.h"
#include "run/docker_command.h"
#include "run/dockerfile.h"
#include "state/build_metadata.h"
#include "state/digest_answer.h"

namespace republish {

BuildLoop::BuildLoop(const Config& config, const BuildSettings& settings, BuildClients& clients,
                     Clock& clock, BuildLog& log, KeptFiles kept)
    : config_(config),
      kept_(std::move(kept)),
      tags_(placesOf(config)),
      imageBuilt_(config.Images.size(), false),
      scheduler_(dockerfilePaths(), settings),
      clients_(clients),
      clock_(clock),
      log_(log) {}

std::vector<BuildLoop::TagPlace> BuildLoop::placesOf(const Config& config) {
  size_t count = 0;
  for (const Image& image : config.Images) count += image.Tags.size();
  std::vector<TagPlace> places;
  places.reserve(count);
  for (size_t image = 0; image < config.Images.size(); ++image) {
    for (size_t tag = 0; tag < config.Images[image].Tags.size(); ++tag)
      places.push_back(TagPlace{static_cast<uint32_t>(image), static_cast<uint32_t>(tag)});
  }
  return places;
}

// The scheduler keeps tags that share a Dockerfile apart, so it needs every tag's path up front.
std::vector<std::string> BuildLoop::dockerfilePaths() const {
  std::vector<std::string> paths;
  paths.reserve(tags_.size());
  for (const TagPlace& place : tags_) {
    const Image& image = config_.Images[place.image];
    paths.push_back(dockerfilePath(image.Name, image.Tags[place.tag].Tag));
  }
  return paths;
}

void BuildLoop::run() {
  while (!scheduler_.done()) {
    while (std::optional<Attempt> attempt = scheduler_.next(clock_.read().monotonicNanoseconds))
      startAttempt(*attempt);
    if (scheduler_.done()) break;
    // Nothing comes back when a retry's time has come first.
    if (std::optional<BuildClients::Ended> ended = clients_.waitForNext(scheduler_.nextDeadline()))
      attemptEnded(*ended);
  }
}

// A tag's first attempt describes it and takes its first step; a retry builds again, from the
// Dockerfile its first attempt wrote.
void BuildLoop::startAttempt(const Attempt& attempt) {
  if (attempt.number > 0) {
    if (deferredNow(attempt.tag)) return;
    if (!startBuild(attempt.tag)) finish(attempt.tag);
    return;
  }
  const Image& image = config_.Images[tags_[attempt.tag].image];
  const Tag& tag = image.Tags[tags_[attempt.tag].tag];
  try {
    TagBuild build = describeTag(config_, image, tag);
    if (std::optional<std::string> refusal = build.pinRefusal()) {
      failUnstarted(attempt.tag, build.generateError(*refusal));
      return;
    }
    std::optional<StateEntry> recorded;
    if (state_ != nullptr) {
      if (const StateEntry* entry = state_->find(build.reference)) recorded = *entry;
    }
    active_.insert_or_assign(
        attempt.tag,
        ActiveTag{state_ != nullptr ? TagSteps::skipUnchanged(std::move(build), std::move(recorded))
                                    : TagSteps::buildEverything(std::move(build)),
                  TagAccount{}});
  } catch (const std::bad_alloc&) {
    // Nothing of the tag has started: it fails as a build that could not start would.
    failUnstarted(attempt.tag, "Error building image " + image.Name + ":" + tag.Tag +
                                   " for platforms " + joinPlatforms(tag.Platforms) + ": " +
                                   reasonText(ENOMEM));
    return;
  }
  carryOut(attempt.tag, active_.at(attempt.tag).steps.first());
}

// A tag that fails before anything of it is written or started: its error record, and it is over.
void BuildLoop::failUnstarted(size_t tag, std::string message) {
  error(message);
  TagAccount failed;
  failed.error = std::move(message);
  account_.record(tag, std::move(failed));
  scheduler_.finish(tag);
}

// The one place a tag's next step is done. A lookup that cannot start is simply no answer, and a
// build that cannot start is over with its error record.
void BuildLoop::carryOut(size_t tag, NextStep step) {
  TagSteps& steps = active_.at(tag).steps;
  TagAccount& account = active_.at(tag).account;
  const TagBuild& build = steps.tagBuild();
  std::visit(
      [&](auto& next) {
        using Kind = std::decay_t<decltype(next)>;
        if constexpr (std::is_same_v<Kind, LookUp>) {
          if (deferredNow(tag)) return;
          if (!clients_.startLookup(digestLookupArguments(next.reference), tag, clock_.read()))
            carryOut(tag, steps.afterLookup(std::nullopt));
        } else if constexpr (std::is_same_v<Kind, Build>) {
          if (deferredNow(tag)) return;
          account.reason = std::move(next.reason);
          if (!writeDockerfileOf(tag, next.dockerfileContent) || !startBuild(tag)) finish(tag);
        } else if constexpr (std::is_same_v<Kind, Skip>) {
          logSkipInfo(log_, clock_.read().wall, build.name, build.tag, build.platforms,
                      build.reference, build.source, next.sourceDigest);
          account.outcome = TagOutcome::kSkipped;
          account.pushedDigest = std::move(next.pushedDigest);
          removeLeftoverDockerfile(tag);
          finish(tag);
        } else {
          static_assert(std::is_same_v<Kind, Done>);
          if (next.entry) recordEntry(*next.entry);
          finish(tag);
        }
      },
      step);
}

// Written before the first build only (a retry finds it in place). False, with the tag's error
// record, when it is not.
bool BuildLoop::writeDockerfileOf(size_t tag, const std::string& content) {
  const TagBuild& build = active_.at(tag).steps.tagBuild();
  if (std::optional<std::string> refusal = overwriteRefusal(build.dockerfilePath, kept_)) {
    tagError(tag, build.generateError(*refusal));
    return false;
  }
  if (Status written = writeDockerfile(build.dockerfilePath, content); !written) {
    tagError(tag, build.generateError(written.error().text));
    return false;
  }
  return true;
}

// A Dockerfile an earlier failed build left is no longer the way to repeat anything once its tag
// is up to date, and would otherwise stay for good. A path that is one of the kept files was
// never written by a build, so it is not ours to remove.
void BuildLoop::removeLeftoverDockerfile(size_t tag) {
  const TagBuild& build = active_.at(tag).steps.tagBuild();
  if (overwriteRefusal(build.dockerfilePath, kept_)) return;
  if (Status removed = removeIfPresent(build.dockerfilePath); !removed)
    tagError(tag, build.deleteError(removed.error().text));
}

// A build that skips unchanged tags is given a metadata file to report what it pushed in; any
// other build gets exactly the tag's own arguments.
bool BuildLoop::startBuild(size_t tag) {
  const TagBuild& build = active_.at(tag).steps.tagBuild();
  TagAccount& account = active_.at(tag).account;
  ClockReading now = clock_.read();
  Status started;
  try {
    started = state_ == nullptr
                  ? clients_.start(build.arguments, tag, now)
                  : clients_.start(withMetadataFile(build.arguments, metadataPath(tag)), tag, now);
  } catch (const std::bad_alloc&) {
    started = Error{reasonText(ENOMEM)};
  }
  if (!started) {
    tagError(tag, build.buildError(started.error().text));
    return false;
  }
  ++account.attempts;
  account.started = now.wall;
  account.durationNanoseconds.reset();
  return true;
}

// One file per tag: a tag's builds never run at once, and its number is the run's own.
std::string BuildLoop::metadataPath(size_t tag) const {
  return metadataDirectory_ + "/build-" + std::to_string(tag) + ".json";
}

void BuildLoop::attemptEnded(const BuildClients::Ended& ended) {
  TagSteps& steps = active_.at(ended.tag).steps;
  if (steps.building()) {
    buildEnded(ended);
    return;
  }
  // Answers other than a digest are unknown, and only ever lead to a build; a target's registry
  // refusing to answer for its quota is no reason to spare the source's.
  std::optional<std::string> digest = digestAnswer(ended.status, ended.output);
  if (!digest && ended.quotaRefused && steps.lookingUpSource()) {
    quotaSpent(ended.tag);
    return;
  }
  carryOut(ended.tag, steps.afterLookup(digest));
}

// Records how a build ended: the build record and the Dockerfile's removal after success;
// after a failure a retry when the tag has tries left, else the error record, the Dockerfile
// staying so that the failed build can be repeated by hand.
void BuildLoop::buildEnded(const BuildClients::Ended& ended) {
  TagSteps& steps = active_.at(ended.tag).steps;
  TagAccount& account = active_.at(ended.tag).account;
  const TagBuild& build = steps.tagBuild();
  account.durationNanoseconds =
      elapsedNanoseconds(clock_.read().monotonicNanoseconds, ended.start.monotonicNanoseconds);
  // Taken however the build ended, so that a retry never finds an earlier attempt's report.
  std::optional<std::string> pushedDigest;
  if (state_ != nullptr) pushedDigest = takeReportedDigest(metadataPath(ended.tag));
  if (!ended.status) {
    // A quota outlasts every retry, and each would spend more of it. The Dockerfile stays, as
    // after any failure.
    if (ended.quotaRefused) {
      quotaSpent(ended.tag);
      return;
    }
    // Its retry would be its next step.
    if (scheduler_.triesLeft(ended.tag) && deferredNow(ended.tag)) return;
    const std::string& reason = ended.status.error().text;
    ClockReading now = clock_.read();
    if (std::optional<int64_t> delay =
            scheduler_.retryAfterFailure(ended.tag, now.monotonicNanoseconds)) {
      logRetryInfo(log_, now.wall, build.name, build.tag, build.platforms, *delay, reason);
      return;
    }
    tagError(ended.tag, build.buildError(reason));
    carryOut(ended.tag, steps.afterBuild(/*built=*/false, std::nullopt));
    return;
  }
  logBuildInfo(log_, ended.start.wall, build.name, build.tag, build.platforms, config_.Target,
               *account.durationNanoseconds);
  // The image was pushed, whatever becomes of its Dockerfile.
  account.outcome = TagOutcome::kBuilt;
  account.pushedDigest = pushedDigest;
  if (Status removed = removePath(build.dockerfilePath); !removed)
    tagError(ended.tag, build.deleteError(removed.error().text));
  imageBuilt_[tags_[ended.tag].image] = true;
  carryOut(ended.tag, steps.afterBuild(/*built=*/true, pushedDigest));
}

// The tag is over: its account is recorded, with the source digest it was pinned to.
void BuildLoop::finish(size_t tag) {
  ActiveTag& active = active_.at(tag);
  active.account.sourceDigest = active.steps.sourceDigest();
  account_.record(tag, std::move(active.account));
  active_.erase(tag);
  scheduler_.finish(tag);
}

// Appends the tag's entry to the state. A state that cannot be written is said once: the run goes
// on building, and the entries are still kept for the rewrite at its end.
void BuildLoop::recordEntry(const StateEntry& entry) {
  if (state_ == nullptr) return;
  Status appended = state_->append(entry);
  if (!appended && !stateWriteFailed_) {
    stateWriteFailed_ = true;
    error("Error writing state file: " + appended.error().text);
  }
}

// An error record of a tag started: it is also the tag's error.
void BuildLoop::tagError(size_t tag, const std::string& message) {
  error(message);
  active_.at(tag).account.error = message;
}

// An error record, stamped with the moment of reporting.
void BuildLoop::error(const std::string& message) {
  failed_ = true;
  logErrorInfo(log_, clock_.read().wall, message);
}

// Where the tag's source is pulled from, as the client reads its reference.
std::string BuildLoop::registryOf(size_t tag) const {
  return registryHost(active_.at(tag).steps.tagBuild().source);
}

// Whether the tag was deferred now, before its next step, since its source's registry has
// refused a pull for its quota in this run: nothing more is started for it.
bool BuildLoop::deferredNow(size_t tag) {
  if (spentRegistries_.empty()) return false;
  std::string registry = registryOf(tag);
  if (std::find(spentRegistries_.begin(), spentRegistries_.end(), registry) ==
      spentRegistries_.end())
    return false;
  defer(tag, registry);
  return true;
}

// A client of the tag met its source registry's quota: the tag is deferred, and so is every
// later step of a tag on that registry, a retry already waiting included. Clients running finish.
void BuildLoop::quotaSpent(size_t tag) {
  std::string registry = registryOf(tag);
  if (std::find(spentRegistries_.begin(), spentRegistries_.end(), registry) ==
      spentRegistries_.end())
    spentRegistries_.push_back(registry);
  defer(tag, registry);
  std::vector<size_t> waiting;
  for (const auto& [other, active] : active_) {
    if (registryOf(other) == registry) waiting.push_back(other);
  }
  for (size_t other : waiting) {
    if (scheduler_.dropRetry(other)) defer(other, registry);
  }
}

// The tag's deferral record; it is over, put off to a later run.
void BuildLoop::defer(size_t tag, const std::string& registry) {
  const TagBuild& build = active_.at(tag).steps.tagBuild();
  logDeferInfo(log_, clock_.read().wall, build.name, build.tag, build.platforms, registry);
  TagAccount& account = active_.at(tag).account;
  account.outcome = TagOutcome::kDeferred;
  account.reason = "pull rate limit reached at " + registry;
  finish(tag);
}

int64_t BuildLoop::totalImages() const {
  int64_t images = 0;
  for (bool built : imageBuilt_) images += built ? 1 : 0;
  return images;
}

}  // namespace republish
