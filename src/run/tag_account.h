// What became of one tag in a run, as the report tells it: how it ended, why it was built, which
// digests it was built from and pushed, and its last attempt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace republish {

// A deferred tag was put off to a later run: the registry its source is on refused a pull for its
// quota during this one.
enum class TagOutcome { kBuilt, kSkipped, kFailed, kDeferred };
inline constexpr size_t kTagOutcomeCount = 4;

struct TagAccount {
  TagOutcome outcome = TagOutcome::kFailed;
  // Why it was built, in a run that skips unchanged tags; nothing in any other run. For a deferred
  // tag, why it was put off: "pull rate limit reached at <registry>".
  std::optional<std::string> reason = {};
  // The source digest this run looked up and pinned the build to, when one was known.
  std::optional<std::string> sourceDigest = {};
  // The digest this run's build reported pushing or, for a skipped tag, the one its target holds.
  std::optional<std::string> pushedDigest = {};
  // The clients started to build it: none for a tag skipped or whose Dockerfile was not written.
  int attempts = 0;
  // The last attempt's start and length, when there was one; the length once it has ended.
  std::optional<WallTime> started = {};
  std::optional<int64_t> durationNanoseconds = {};
  // The text of the tag's error record, without its timestamp. A built tag has one when its
  // Dockerfile could not be removed.
  std::optional<std::string> error = {};
};

}  // namespace republish
