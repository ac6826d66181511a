#include "run/build_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace republish {
namespace {

constexpr int64_t kSecond = kNanosecondsPerSecond;

TEST(RetryDelay, DoublesUpToTenMinutesAndKeepsALongerFirstDelay) {
  struct Case {
    int64_t first;
    int retry;
    int64_t delay;
  } cases[] = {
      {10 * kSecond, 1, 10 * kSecond},      {10 * kSecond, 2, 20 * kSecond},
      {10 * kSecond, 6, 320 * kSecond},     {10 * kSecond, 7, 600 * kSecond},  // 640s, capped
      {10 * kSecond, 10, 600 * kSecond},    {kSecond / 20, 3, kSecond / 5},    // 50ms, 100ms, 200ms
      {400 * kSecond, 2, 600 * kSecond},    // doubling stops at the cap
      {3600 * kSecond, 1, 3600 * kSecond},  // above the cap: used as given, every time
      {3600 * kSecond, 10, 3600 * kSecond}, {0, 10, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retryDelay(c.first, c.retry), c.delay) << c.first << "ns, retry " << c.retry;
  }
}

// One client run, on the fake clock.
struct ClientRun {
  size_t tag;
  int attempt;
  int64_t start;
  int64_t end;
};

// How the fake starter treats an attempt: it cannot start at all, or it runs for `duration`
// and then succeeds or fails.
struct Behaviour {
  bool starts = true;
  int64_t duration = 10;
  bool succeeds = true;
};

// The run loop in miniature, on a fake clock: hands out every attempt the scheduler allows at
// the current time, then moves the clock to the next client's end or retry deadline. Checks on
// the way that the slots are never exceeded.
class Simulation {
 public:
  Simulation(std::vector<std::string> paths, BuildSettings settings,
             std::function<Behaviour(const Attempt&)> starter)
      : scheduler_(std::move(paths), settings), jobs_(settings.jobs), starter_(starter) {}

  std::vector<ClientRun> run() {
    struct Running {
      ClientRun run;
      bool succeeds;
    };
    std::vector<Running> running;
    while (!scheduler_.done()) {
      while (std::optional<Attempt> attempt = scheduler_.next(now_)) {
        Behaviour behaviour = starter_(*attempt);
        if (!behaviour.starts) {
          refused_.push_back(attempt->tag);
          scheduler_.finish(attempt->tag);
          continue;
        }
        running.push_back(
            {{attempt->tag, attempt->number, now_, now_ + behaviour.duration}, behaviour.succeeds});
        EXPECT_LE(scheduler_.active(), jobs_) << "at " << now_;
      }
      if (scheduler_.done()) break;

      int64_t next = std::numeric_limits<int64_t>::max();
      for (const Running& r : running) next = std::min(next, r.run.end);
      if (std::optional<int64_t> deadline = scheduler_.nextDeadline())
        next = std::min(next, *deadline);
      EXPECT_NE(next, std::numeric_limits<int64_t>::max()) << "stuck at " << now_;
      if (next == std::numeric_limits<int64_t>::max()) break;
      now_ = next;

      // Clients that end together end in the order they started.
      for (auto it = running.begin(); it != running.end();) {
        if (it->run.end != now_) {
          ++it;
          continue;
        }
        runs_.push_back(it->run);
        if (it->succeeds) {
          scheduler_.finish(it->run.tag);
        } else if (std::optional<int64_t> delay = scheduler_.retryAfterFailure(it->run.tag, now_)) {
          delays_.push_back(*delay);
        } else {
          scheduler_.finish(it->run.tag);
        }
        it = running.erase(it);
      }
    }
    std::sort(runs_.begin(), runs_.end(), [](const ClientRun& a, const ClientRun& b) {
      return std::pair(a.start, a.tag) < std::pair(b.start, b.tag);
    });
    return runs_;
  }

  const std::vector<size_t>& refused() const { return refused_; }
  const std::vector<int64_t>& delays() const { return delays_; }

  // The most clients running at once.
  static int mostAtOnce(const std::vector<ClientRun>& runs) {
    int most = 0;
    for (const ClientRun& a : runs) {
      int atOnce = 0;
      for (const ClientRun& b : runs) atOnce += b.start <= a.start && a.start < b.end;
      most = std::max(most, atOnce);
    }
    return most;
  }

 private:
  BuildScheduler scheduler_;
  int jobs_;
  std::function<Behaviour(const Attempt&)> starter_;
  int64_t now_ = 0;
  std::vector<ClientRun> runs_;
  std::vector<size_t> refused_;
  std::vector<int64_t> delays_;
};

std::vector<std::string> distinctPaths(int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back("Dockerfile.app:" + std::to_string(i));
  return paths;
}

Behaviour succeedAfter10(const Attempt&) {
  return Behaviour{};
}

// Starts as (tag, start time) pairs.
std::vector<std::pair<size_t, int64_t>> starts(const std::vector<ClientRun>& runs) {
  std::vector<std::pair<size_t, int64_t>> result;
  for (const ClientRun& run : runs) result.emplace_back(run.tag, run.start);
  return result;
}

TEST(BuildScheduler, SlotsFillInListOrderAndAreNeverExceeded) {
  struct Case {
    int jobs;
    int tags;
    std::vector<std::pair<size_t, int64_t>> starts;
  } cases[] = {
      // One slot: strictly one after the other, in list order.
      {1, 3, {{0, 0}, {1, 10}, {2, 20}}},
      {2, 5, {{0, 0}, {1, 0}, {2, 10}, {3, 10}, {4, 20}}},
      // More slots than tags.
      {64, 3, {{0, 0}, {1, 0}, {2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobs);
    Simulation simulation(distinctPaths(c.tags), BuildSettings{.jobs = c.jobs}, succeedAfter10);
    std::vector<ClientRun> runs = simulation.run();
    EXPECT_EQ(starts(runs), c.starts);
    EXPECT_EQ(Simulation::mostAtOnce(runs), std::min(c.jobs, c.tags));
  }
}

TEST(BuildScheduler, ClientsOfDifferentLengthsRefillTheSlotThatFreesFirst) {
  // Tag 0 takes 50, the others 10: tag 1's slot serves tags 2 to 5 meanwhile.
  Simulation simulation(distinctPaths(6), BuildSettings{.jobs = 2}, [](const Attempt& attempt) {
    return Behaviour{.duration = attempt.tag == 0 ? 50 : 10};
  });
  EXPECT_EQ(starts(simulation.run()), (std::vector<std::pair<size_t, int64_t>>{
                                          {0, 0}, {1, 0}, {2, 10}, {3, 20}, {4, 30}, {5, 40}}));
}

TEST(BuildScheduler, TagsSharingADockerfilePathNeverOverlapAndKeepTheirOrder) {
  // Tags 0, 2 and 4 share a path; 1 and 3 have their own. Four slots.
  std::vector<std::string> paths = {"Dockerfile.a:1", "Dockerfile.b:1", "Dockerfile.a:1",
                                    "Dockerfile.c:1", "Dockerfile.a:1"};
  Simulation simulation(paths, BuildSettings{.jobs = 4}, succeedAfter10);
  std::vector<ClientRun> runs = simulation.run();
  // Tag 3 does not wait behind tag 2, which waits for tag 0; tag 4 comes after tag 2.
  EXPECT_EQ(starts(runs),
            (std::vector<std::pair<size_t, int64_t>>{{0, 0}, {1, 0}, {3, 0}, {2, 10}, {4, 20}}));
}

TEST(BuildScheduler, ATagThatCannotStartFreesItsSlotAtOnce) {
  Simulation simulation(distinctPaths(4), BuildSettings{.jobs = 2}, [](const Attempt& attempt) {
    return Behaviour{.starts = attempt.tag != 1};
  });
  EXPECT_EQ(starts(simulation.run()),
            (std::vector<std::pair<size_t, int64_t>>{{0, 0}, {2, 0}, {3, 10}}));
  EXPECT_EQ(simulation.refused(), std::vector<size_t>{1});
}

TEST(BuildScheduler, AFailedClientIsRetriedAfterDoublingDelaysWhileKeepingItsSlot) {
  // Tag 0 fails its first two attempts; tags 1 to 3 succeed. Two slots, delay 5.
  Simulation simulation(distinctPaths(4),
                        BuildSettings{.jobs = 2, .retries = 3, .firstRetryDelayNanoseconds = 5},
                        [](const Attempt& attempt) {
                          return Behaviour{.succeeds = attempt.tag != 0 || attempt.number == 2};
                        });
  std::vector<ClientRun> runs = simulation.run();
  struct Expected {
    size_t tag;
    int attempt;
    int64_t start;
  };
  std::vector<Expected> expected = {
      {0, 0, 0},  {1, 0, 0},  {2, 0, 10},  // tag 0 waits in its slot: only the other slot goes on
      {0, 1, 15},                          // 10 + 5
      {3, 0, 20}, {0, 2, 35},              // 25 + 10: the delay doubled
  };
  ASSERT_EQ(runs.size(), expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].tag, expected[i].tag) << i;
    EXPECT_EQ(runs[i].attempt, expected[i].attempt) << i;
    EXPECT_EQ(runs[i].start, expected[i].start) << i;
  }
  EXPECT_EQ(simulation.delays(), (std::vector<int64_t>{5, 10}));
  EXPECT_EQ(Simulation::mostAtOnce(runs), 2);
}

TEST(BuildScheduler, RetriesEndAfterTheLastAttemptAndAreOffByDefault) {
  for (int retries : {0, 1, 10}) {
    SCOPED_TRACE(retries);
    Simulation simulation(distinctPaths(1),
                          BuildSettings{.retries = retries, .firstRetryDelayNanoseconds = 1},
                          [](const Attempt&) { return Behaviour{.succeeds = false}; });
    std::vector<ClientRun> runs = simulation.run();
    ASSERT_EQ(runs.size(), static_cast<size_t>(retries + 1));
    EXPECT_EQ(runs.back().attempt, retries);
    EXPECT_EQ(simulation.delays().size(), static_cast<size_t>(retries));
  }
}

TEST(BuildScheduler, ARetryWaitingHoldsItsPathFromALaterTagWithTheSamePath) {
  std::vector<std::string> paths = {"Dockerfile.a:1", "Dockerfile.a:1"};
  Simulation simulation(paths,
                        BuildSettings{.jobs = 2, .retries = 1, .firstRetryDelayNanoseconds = 100},
                        [](const Attempt& attempt) {
                          return Behaviour{.succeeds = attempt.tag != 0 || attempt.number == 1};
                        });
  // Tag 1 starts only once tag 0's retry has ended, though a slot was free all along.
  EXPECT_EQ(starts(simulation.run()),
            (std::vector<std::pair<size_t, int64_t>>{{0, 0}, {0, 110}, {1, 120}}));
}

TEST(BuildScheduler, AnEmptyListIsDoneAtOnce) {
  BuildScheduler scheduler({}, BuildSettings{});
  EXPECT_TRUE(scheduler.done());
  EXPECT_FALSE(scheduler.next(0).has_value());
  EXPECT_FALSE(scheduler.nextDeadline().has_value());
}

}  // namespace
}  // namespace republish
