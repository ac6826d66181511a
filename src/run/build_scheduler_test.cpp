#include "run/build_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "fakes/fake_build_clients.h"
#include "fakes/list_fixture.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::list;
using list_fixture::tag;
using test_support::ScopedTempDir;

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

// The scheduler's decisions as the run makes them: the real loop over a list whose tags are
// numbered in list order, with fake clients on a fake clock (times in seconds).

// `count` tags of one image, each with a Dockerfile path of its own.
Config distinctTags(int count) {
  Image app = image("app", "", {});
  for (int i = 0; i < count; ++i) app.Tags.push_back(tag(std::to_string(i)));
  return list("reg", {app});
}

// Starts as (tag, start time) pairs.
std::vector<std::pair<size_t, int64_t>> starts(const std::vector<ClientRun>& runs) {
  std::vector<std::pair<size_t, int64_t>> result;
  for (const ClientRun& run : runs) result.emplace_back(run.tag, run.start);
  return result;
}

class Scheduling : public ::testing::Test {
 protected:
  ScopedTempDir dir_{/*enter=*/true};  // for the Dockerfiles
};

TEST_F(Scheduling, SlotsFillInListOrderAndAreNeverExceeded) {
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
    LoopOutcome outcome =
        runLoop(distinctTags(c.tags), BuildSettings{.jobs = c.jobs}, tenSecondsEach);
    EXPECT_EQ(starts(outcome.runs), c.starts);
    EXPECT_EQ(outcome.mostAtOnce, std::min(c.jobs, c.tags));
  }
}

TEST_F(Scheduling, ClientsOfDifferentLengthsRefillTheSlotThatFreesFirst) {
  // Tag 0 takes 50, the others 10: tag 1's slot serves tags 2 to 5 meanwhile.
  LoopOutcome outcome = runLoop(
      distinctTags(6), BuildSettings{.jobs = 2},
      [](const Attempt& attempt) { return Behaviour{.seconds = attempt.tag == 0 ? 50 : 10}; });
  EXPECT_EQ(starts(outcome.runs), (std::vector<std::pair<size_t, int64_t>>{
                                      {0, 0}, {1, 0}, {2, 10}, {3, 20}, {4, 30}, {5, 40}}));
}

TEST_F(Scheduling, TagsSharingADockerfilePathNeverOverlapAndKeepTheirOrder) {
  // Tags 0, 2 and 4 share the path Dockerfile.a:1; 1 and 3 have their own. Four slots.
  Config config = list(
      "reg", {image("a", "", {tag("1")}), image("b", "", {tag("1")}), image("a", "", {tag("1")}),
              image("c", "", {tag("1")}), image("a", "", {tag("1")})});
  LoopOutcome outcome = runLoop(config, BuildSettings{.jobs = 4}, tenSecondsEach);
  // Tag 3 does not wait behind tag 2, which waits for tag 0; tag 4 comes after tag 2.
  EXPECT_EQ(starts(outcome.runs),
            (std::vector<std::pair<size_t, int64_t>>{{0, 0}, {1, 0}, {3, 0}, {2, 10}, {4, 20}}));
}

TEST_F(Scheduling, ATagThatCannotStartFreesItsSlotAtOnce) {
  LoopOutcome outcome =
      runLoop(distinctTags(4), BuildSettings{.jobs = 2},
              [](const Attempt& attempt) { return Behaviour{.starts = attempt.tag != 1}; });
  EXPECT_EQ(starts(outcome.runs),
            (std::vector<std::pair<size_t, int64_t>>{{0, 0}, {2, 0}, {3, 10}}));
  EXPECT_EQ(outcome.refused, std::vector<size_t>{1});
}

// The delays in the retry records, in the order they were written.
std::vector<std::string> retryDelays(const std::string& log) {
  std::vector<std::string> delays;
  std::regex retry(" \\| Retrying image [^\n]* in ([^ ]+): ");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), retry); it != std::sregex_iterator();
       ++it)
    delays.push_back((*it)[1]);
  return delays;
}

TEST_F(Scheduling, AFailedClientIsRetriedAfterDoublingDelaysWhileKeepingItsSlot) {
  // Tag 0 fails its first two attempts; tags 1 to 3 succeed. Two slots, delay 5.
  LoopOutcome outcome =
      runLoop(distinctTags(4),
              BuildSettings{.jobs = 2, .retries = 3, .firstRetryDelayNanoseconds = 5 * kSecond},
              [](const Attempt& attempt) {
                return Behaviour{.succeeds = attempt.tag != 0 || attempt.number == 2};
              });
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
  ASSERT_EQ(outcome.runs.size(), expected.size());
  for (size_t i = 0; i < outcome.runs.size(); ++i) {
    EXPECT_EQ(outcome.runs[i].tag, expected[i].tag) << i;
    EXPECT_EQ(outcome.runs[i].attempt, expected[i].attempt) << i;
    EXPECT_EQ(outcome.runs[i].start, expected[i].start) << i;
  }
  EXPECT_EQ(retryDelays(outcome.log), (std::vector<std::string>{"5s", "10s"}));
  EXPECT_EQ(outcome.mostAtOnce, 2);
  // Retried until built: no error, and every tag counts.
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.totalImages, 1);
}

TEST_F(Scheduling, RetriesEndAfterTheLastAttemptAndAreOffByDefault) {
  for (int retries : {0, 1, 10}) {
    SCOPED_TRACE(retries);
    LoopOutcome outcome = runLoop(
        distinctTags(1), BuildSettings{.retries = retries, .firstRetryDelayNanoseconds = kSecond},
        [](const Attempt&) { return Behaviour{.succeeds = false}; });
    ASSERT_EQ(outcome.runs.size(), static_cast<size_t>(retries + 1));
    EXPECT_EQ(outcome.runs.back().attempt, retries);
    EXPECT_EQ(retryDelays(outcome.log).size(), static_cast<size_t>(retries));
    EXPECT_TRUE(outcome.failed);
  }
}

TEST_F(Scheduling, ARetryWaitingHoldsItsPathFromALaterTagWithTheSamePath) {
  LoopOutcome outcome =
      runLoop(list("reg", {image("a", "", {tag("1"), tag("1")})}),
              BuildSettings{.jobs = 2, .retries = 1, .firstRetryDelayNanoseconds = 100 * kSecond},
              [](const Attempt& attempt) {
                return Behaviour{.succeeds = attempt.tag != 0 || attempt.number == 1};
              });
  // Tag 1 starts only once tag 0's retry has ended, though a slot was free all along.
  EXPECT_EQ(starts(outcome.runs),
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
