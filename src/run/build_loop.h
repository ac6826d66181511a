// The run's loop: starts each tag's attempts as the scheduler allows, records how each ended, and
// counts what was built. It meets the world only through the clients, the clock and the log it is
// given, so that its tests drive this same loop with a fake client set on a fake clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "build_log/build_log.h"
#include "image_list/config.h"
#include "platform/clock.h"
#include "run/build_clients.h"
#include "run/build_scheduler.h"
#include "run/kept_files.h"
#include "run/tag_build.h"
#include "state/state_file.h"

namespace republish {

class BuildLoop {
 public:
  // Describes every tag of `config`; nothing is written or started before run(). No Dockerfile
  // is ever written over one of the `kept` files.
  BuildLoop(const Config& config, const BuildSettings& settings, BuildClients& clients,
            Clock& clock, BuildLog& log, KeptFiles kept);
  BuildLoop(const BuildLoop&) = delete;
  BuildLoop& operator=(const BuildLoop&) = delete;

  // From now on a tag whose source and target still hold what `state` says was last built and
  // pushed is skipped, and each tag built is recorded there. Each tag's lookups and its build are
  // one job: they hold one of the -j slots between them.
  void skipUnchanged(StateFile& state) { state_ = &state; }

  // Builds every tag and returns once each one is over: built, failed for good, or never started.
  // With one job and no retries this is the plain sequential walk: each tag is started, waited
  // for and recorded before the next one is touched.
  void run();

  // For the summary: images with at least one tag built, and every tag entry, whatever became of
  // it.
  int64_t totalImages() const;
  int64_t totalTags() const { return static_cast<int64_t>(entries_.size()); }

  // Whether an error record was written: that decides the exit status, so that cron jobs and
  // pipelines see a failed build without reading the log. A retry record is no error.
  bool failed() const { return failed_; }

 private:
  // What a tag's running client is doing: without --skip-unchanged only ever building; with it,
  // looking up the source's digest, then perhaps the target's, then building and learning what
  // was pushed.
  enum class Step { kSourceLookup, kTargetLookup, kBuild, kPushedLookup };

  // A tag entry in list order, its number the scheduler's, with the image it belongs to.
  struct TagEntry {
    size_t image;
    TagBuild build;
    bool built = false;
    Step step = Step::kBuild;
    std::optional<std::string> sourceDigest = {};  // once looked up, when the answer was a digest
  };

  static std::vector<TagEntry> describeTags(const Config& config);
  static std::vector<std::string> dockerfilePaths(const std::vector<TagEntry>& entries);

  bool startAttempt(const Attempt& attempt);
  bool startBuild(size_t tag, bool first);
  bool startLookup(size_t tag, Step step, const std::string& reference);
  void attemptEnded(const BuildClients::Ended& ended);
  void buildEnded(const BuildClients::Ended& ended);
  void lookupEnded(const BuildClients::Ended& ended);
  void buildOrFinish(size_t tag);
  void recordPushed(size_t tag, const std::optional<std::string>& pushedDigest);
  void error(const std::string& message);

  std::string target_;
  KeptFiles kept_;
  std::vector<TagEntry> entries_;
  BuildScheduler scheduler_;
  BuildClients& clients_;
  Clock& clock_;
  BuildLog& log_;
  StateFile* state_ = nullptr;  // set when unchanged tags are skipped
  bool stateWriteFailed_ = false;
  bool failed_ = false;
};

}  // namespace republish
