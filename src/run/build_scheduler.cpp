#include "run/build_scheduler.h"

#include <algorithm>

namespace republish {

int64_t retryDelay(int64_t first, int retry) {
  int64_t delay = first;
  for (int i = 1; i < retry; ++i) {
    // max(): a first delay already above the cap is kept, never cut down to it.
    delay = std::max(delay, std::min(2 * delay, kLongestDoubledRetryDelay));
  }
  return delay;
}

BuildScheduler::BuildScheduler(std::vector<std::string> dockerfilePaths,
                               const BuildSettings& settings)
    : paths_(std::move(dockerfilePaths)), settings_(settings), failures_(paths_.size(), 0) {
  activeTags_.reserve(static_cast<size_t>(settings_.jobs));
  timers_.reserve(static_cast<size_t>(settings_.jobs));
}

// A few dozen active tags at most: a plain search beats keeping a set up to date.
bool BuildScheduler::pathFree(size_t tag) const {
  return std::none_of(activeTags_.begin(), activeTags_.end(),
                      [&](size_t active) { return paths_[active] == paths_[tag]; });
}

Attempt BuildScheduler::take(size_t tag) {
  activeTags_.push_back(tag);
  return Attempt{tag, 0};
}

std::optional<Attempt> BuildScheduler::next(int64_t now) {
  // A waiting retry already holds its slot, so it never waits for one.
  auto due = std::min_element(timers_.begin(), timers_.end(),
                              [](const Timer& a, const Timer& b) { return a.due < b.due; });
  if (due != timers_.end() && due->due <= now) {
    size_t tag = due->tag;
    timers_.erase(due);
    return Attempt{tag, failures_[tag]};
  }

  if (active() >= settings_.jobs) return std::nullopt;
  for (auto it = passedOver_.begin(); it != passedOver_.end(); ++it) {
    if (!pathFree(*it)) continue;
    size_t tag = *it;
    passedOver_.erase(it);
    return take(tag);
  }
  // Every tag passed over still has a busy path here, so a later tag with one of those paths
  // finds it busy too and cannot overtake the earlier one.
  while (cursor_ < paths_.size()) {
    size_t tag = cursor_++;
    if (pathFree(tag)) return take(tag);
    passedOver_.push_back(tag);
  }
  return std::nullopt;
}

std::optional<int64_t> BuildScheduler::retryAfterFailure(size_t tag, int64_t now) {
  if (failures_[tag] >= settings_.retries) return std::nullopt;
  int retry = ++failures_[tag];
  int64_t delay = retryDelay(settings_.firstRetryDelayNanoseconds, retry);
  timers_.push_back(Timer{now + delay, tag});
  return delay;
}

bool BuildScheduler::dropRetry(size_t tag) {
  return std::erase_if(timers_, [tag](const Timer& timer) { return timer.tag == tag; }) > 0;
}

void BuildScheduler::finish(size_t tag) {
  std::erase(activeTags_, tag);
}

std::optional<int64_t> BuildScheduler::nextDeadline() const {
  if (timers_.empty()) return std::nullopt;
  return std::min_element(timers_.begin(), timers_.end(),
                          [](const Timer& a, const Timer& b) { return a.due < b.due; })
      ->due;
}

}  // namespace republish
