#include "run/run_account.h"

#include <utility>

namespace republish {

void RunAccount::keepEachTag(size_t tagCount) {
  tags_.clear();
  tags_.resize(tagCount);
}

void RunAccount::record(size_t tag, TagAccount account) {
  ++counts_[static_cast<size_t>(account.outcome)];
  if (tag < tags_.size()) tags_[tag] = std::move(account);
}

}  // namespace republish
