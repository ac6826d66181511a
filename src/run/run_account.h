// What became of the tags of a run: how many were built, skipped and failed, and, when a report
// asks for it, each tag's account in list order. Without a report nothing is kept per tag, so that
// a run of many tags costs no more than it did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/tag_account.h"

namespace republish {

class RunAccount {
 public:
  // Keeps each of `tagCount` tags' accounts from now on, not only the counts.
  void keepEachTag(size_t tagCount);

  // Tag number `tag` (its place in list order) is over; each tag is recorded once.
  void record(size_t tag, TagAccount account);

  int64_t count(TagOutcome outcome) const { return counts_[static_cast<size_t>(outcome)]; }

  // Each tag's account in list order when they are kept (a tag not yet over has the defaults),
  // else empty.
  const std::vector<TagAccount>& tags() const { return tags_; }

 private:
  std::array<int64_t, kTagOutcomeCount> counts_{};
  std::vector<TagAccount> tags_;
};

}  // namespace republish
