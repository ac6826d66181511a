// The run's loop: starts each tag's attempts as the scheduler allows, carries out the steps each
// tag's TagSteps decides, records how each ended, and counts what was built. It meets the world
// only through the clients, the clock and the log it is given, so that its tests drive this same
// loop with a fake client set on a fake clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "build_log/build_log.h"
#include "image_list/config.h"
#include "platform/clock.h"
#include "run/build_clients.h"
#include "run/build_scheduler.h"
#include "run/kept_files.h"
#include "run/run_account.h"
#include "run/run_settings.h"
#include "run/tag_steps.h"
#include "state/state_file.h"

namespace republish {

class BuildLoop {
 public:
  // Prepares a run over every tag of `config`, which must outlive the loop; nothing is written
  // or started before run(). A tag is described only when it starts, so that a list of many
  // tags costs little more than the list itself. No Dockerfile is ever written over one of the
  // `kept` files. Throws std::bad_alloc when even that little cannot be had.
  BuildLoop(const Config& config, const BuildSettings& settings, BuildClients& clients,
            Clock& clock, BuildLog& log, KeptFiles kept);
  BuildLoop(const BuildLoop&) = delete;
  BuildLoop& operator=(const BuildLoop&) = delete;

  // From now on a tag whose source and target still hold what `state` says was last built and
  // pushed is skipped, and each tag built is recorded there with the digest its build reports
  // having pushed. Each build is given a metadata file of its own to report that in, named in
  // `metadataDirectory`, a directory of the run's own: the client replaces the file by renaming
  // over it, so it must be a real name in a directory nobody else writes to. Each tag's lookups
  // and its build are one job: they hold one of the -j slots between them.
  void skipUnchanged(StateFile& state, std::string metadataDirectory) {
    state_ = &state;
    metadataDirectory_ = std::move(metadataDirectory);
  }

  // Builds every tag and returns once each one is over: built, skipped, failed for good, or never
  // started. With one job and no retries this is the plain sequential walk: each tag is started,
  // waited for and recorded before the next one is touched.
  void run();

  // For the summary: images with at least one tag built, and every tag entry, whatever became of
  // it.
  int64_t totalImages() const;
  int64_t totalTags() const { return static_cast<int64_t>(tags_.size()); }

  // What became of the tags: counted always, each tag's account kept once keepEachTag() was called
  // before run().
  void keepEachTag() { account_.keepEachTag(tags_.size()); }
  const RunAccount& account() const { return account_; }

  // Whether an error record was written: that decides the exit status, so that cron jobs and
  // pipelines see a failed build without reading the log. A retry record is no error.
  bool failed() const { return failed_; }

  // Whether a tag was put off to a later run because its source's registry refused a pull for its
  // quota: with no error record, the run asks to be tried again later.
  bool deferred() const { return account_.count(TagOutcome::kDeferred) > 0; }

 private:
  // A tag entry in list order, its number the scheduler's: where it stands in the list.
  struct TagPlace {
    uint32_t image;
    uint32_t tag;  // within the image
  };

  // A tag started and not yet over: what it does next, and what has become of it so far.
  struct ActiveTag {
    TagSteps steps;
    TagAccount account;
  };

  static std::vector<TagPlace> placesOf(const Config& config);
  std::vector<std::string> dockerfilePaths() const;

  void startAttempt(const Attempt& attempt);
  void failUnstarted(size_t tag, std::string message);
  void carryOut(size_t tag, NextStep step);
  void attemptEnded(const BuildClients::Ended& ended);
  void buildEnded(const BuildClients::Ended& ended);
  bool writeDockerfileOf(size_t tag, const std::string& content);
  void removeLeftoverDockerfile(size_t tag);
  bool startBuild(size_t tag);
  std::string metadataPath(size_t tag) const;
  void finish(size_t tag);
  void recordEntry(const StateEntry& entry);
  void tagError(size_t tag, const std::string& message);
  std::string registryOf(size_t tag) const;
  bool deferredNow(size_t tag);
  void quotaSpent(size_t tag);
  void defer(size_t tag, const std::string& registry);
  void error(const std::string& message);

  const Config& config_;
  KeptFiles kept_;
  std::vector<TagPlace> tags_;
  std::vector<bool> imageBuilt_;
  BuildScheduler scheduler_;
  // The tags started and not yet over, each with what it does next: a few at most, one per slot.
  std::map<size_t, ActiveTag> active_;
  RunAccount account_;
  BuildClients& clients_;
  Clock& clock_;
  BuildLog& log_;
  StateFile* state_ = nullptr;     // set when unchanged tags are skipped
  std::string metadataDirectory_;  // where the builds report what they pushed, with state_
  // The registries that refused a pull for their quota during this run: a few at most.
  std::vector<std::string> spentRegistries_;
  bool stateWriteFailed_ = false;
  bool failed_ = false;
};

}  // namespace republish
