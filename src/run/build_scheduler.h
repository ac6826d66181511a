// Which build may start when: slots for parallel clients, tags that share a Dockerfile path, and
// the timers of retries. Pure bookkeeping over tag numbers and monotonic times; starting clients,
// waiting for them and logging are the build loop's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "run/run_settings.h"

namespace republish {

// Doubling stops here, so a tag that keeps failing is still tried every ten minutes rather than
// once a day.
inline constexpr int64_t kLongestDoubledRetryDelay = 600 * kNanosecondsPerSecond;

// The wait before retry number `retry` (1 for the first): `first`, doubled for every retry
// before this one but never past ten minutes by doubling. A first delay above ten minutes is
// used as it is every time.
int64_t retryDelay(int64_t first, int retry);

// One attempt to build a tag: `number` 0 is the first, 1 the first retry, and so on.
struct Attempt {
  size_t tag = 0;
  int number = 0;
};

// Tags are numbered 0 to n-1 in list order. A tag is pending until it is handed out by next(),
// then active (its client running, or waiting for its next attempt) until finish(); an active
// tag holds one slot and its Dockerfile path the whole time, retry waits included.
class BuildScheduler {
 public:
  // `dockerfilePaths[i]` is the cleaned Dockerfile path of tag i; tags with equal paths never
  // run at the same time and start in list order.
  BuildScheduler(std::vector<std::string> dockerfilePaths, const BuildSettings& settings);

  // What may start at `now`: first a retry whose time has come (the earliest first), else the
  // first pending tag in list order whose path is free, when a slot is free. Tags passed over
  // because an earlier tag holds their path go first once it is free. Nothing when neither.
  std::optional<Attempt> next(int64_t now);

  // The client of `tag` ran and failed at `now`. When the tag has tries left, it keeps its slot
  // and path, its next attempt is due after the returned delay, and next() hands it out then;
  // otherwise nothing is returned and the tag is still active until finish().
  std::optional<int64_t> retryAfterFailure(size_t tag, int64_t now);

  // Whether the tag may still be tried again after a failure.
  bool triesLeft(size_t tag) const { return failures_[tag] < settings_.retries; }

  // Drops the retry the tag is waiting for, when it waits for one; it is still active until
  // finish(). Returns whether it was waiting.
  bool dropRetry(size_t tag);

  // The tag is over: built, failed for good, or never started. Frees its slot and its path.
  void finish(size_t tag);

  // The earliest time a retry is due, when one is waiting.
  std::optional<int64_t> nextDeadline() const;

  // Whether every tag has been handed out and finished.
  bool done() const {
    return cursor_ == paths_.size() && passedOver_.empty() && activeTags_.empty();
  }

  // Active tags: running clients and retries waiting.
  int active() const { return static_cast<int>(activeTags_.size()); }

 private:
  struct Timer {
    int64_t due;
    size_t tag;
  };

  bool pathFree(size_t tag) const;
  Attempt take(size_t tag);

  std::vector<std::string> paths_;
  BuildSettings settings_;
  size_t cursor_ = 0;              // the first tag never looked at
  std::deque<size_t> passedOver_;  // looked at while their path was busy, in list order
  // The active tags, and the retries waiting (at most one per slot): room for a tag in every slot
  // is made up front, so that starting, retrying and finishing a tag need no memory.
  std::vector<size_t> activeTags_;
  std::vector<Timer> timers_;
  std::vector<uint8_t> failures_;  // failed attempts so far, per tag
};

}  // namespace republish
