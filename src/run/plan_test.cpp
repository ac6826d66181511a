#include "run/plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes/fake_build_clients.h"
#include "fakes/list_fixture.h"
#include "run/docker_command.h"

namespace republish {
namespace {

using namespace list_fixture;

std::string digest(char c) {
  return "sha256:" + std::string(64, c);
}

// One tag of the plan: what the state says of it, how its lookups are answered, and what the plan
// must then say, having looked up exactly `lookedUp`.
struct Case {
  const char* tag;
  bool recorded;  // the state has "built from src for p, source '1', pushed 'a'"
  LookupAnswer source;
  LookupAnswer target;
  std::vector<std::string> lookedUp;
  PlannedTag planned;
  std::string dockerfile;  // empty for a tag up to date
};

LookupAnswer answering(char c, int64_t seconds = 1) {
  return LookupAnswer{.seconds = seconds, .output = digest(c) + "\n"};
}

// The answers come back out of list order (the lookups take 1 to 3 seconds), the plan still
// follows the list, and whatever the number of jobs, the same lookups are made and the same plan
// comes out.
TEST(Plan, EachTagIsWhatItsStepsDecideFromTheAnswersToTheLookupsARunWouldMake) {
  const std::string pinned1 = "@" + digest('1') + "\n";
  const Case cases[] = {
      // Nothing recorded: the source alone is looked up, and the build is pinned to it.
      {"new",
       false,
       answering('1', 3),
       LookupAnswer{},
       {"src:new"},
       PlannedTag{false, "not published by this tool before", digest('1'), std::nullopt},
       "FROM src:new" + pinned1},
      // Both still hold what was built and pushed.
      {"same",
       true,
       answering('1', 2),
       answering('a'),
       {"src:same", "reg/app:same"},
       PlannedTag{true, std::nullopt, digest('1'), digest('a')},
       ""},
      {"moved",
       true,
       answering('2'),
       LookupAnswer{},
       {"src:moved"},
       PlannedTag{false, "source changed from " + digest('1') + " to " + digest('2'), digest('2'),
                  std::nullopt},
       "FROM src:moved@" + digest('2') + "\n"},
      {"overwritten",
       true,
       answering('1'),
       answering('b', 3),
       {"src:overwritten", "reg/app:overwritten"},
       PlannedTag{false, "target no longer holds " + digest('a'), digest('1'), std::nullopt},
       "FROM src:overwritten" + pinned1},
      // A target that cannot even be asked is one that no longer holds it.
      {"unasked",
       true,
       answering('1'),
       LookupAnswer{.starts = false},
       {"src:unasked"},
       PlannedTag{false, "target no longer holds " + digest('a'), digest('1'), std::nullopt},
       "FROM src:unasked" + pinned1},
      // A failed lookup that prints a digest anyway, and one that cannot start, are no answer:
      // the build is not pinned.
      {"failing",
       true,
       LookupAnswer{.succeeds = false, .output = digest('1') + "\n"},
       LookupAnswer{},
       {"src:failing"},
       PlannedTag{false, "source digest unknown", std::nullopt, std::nullopt},
       "FROM src:failing\n"},
      {"unstarted",
       true,
       LookupAnswer{.starts = false},
       LookupAnswer{},
       {},
       PlannedTag{false, "source digest unknown", std::nullopt, std::nullopt},
       "FROM src:unstarted\n"},
  };
  Config config = list("reg", {image("app", "src", {})});
  StateEntries recorded;
  std::map<std::string, LookupAnswer> answers;
  for (const Case& c : cases) {
    config.Images[0].Tags.push_back(tag(c.tag, {"p"}));
    const std::string reference = "reg/app:" + std::string(c.tag);
    if (c.recorded)
      recorded[reference] = StateEntry{reference, "src", "p", digest('1'), digest('a')};
    answers["src:" + std::string(c.tag)] = c.source;
    answers[reference] = c.target;
  }
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    FakeClock clock;
    FakeClients clients(
        clock, [](const Attempt&) { return Behaviour{}; },
        [&](const std::string& reference) { return answers.at(reference); });
    Plan plan = planTags(config, recorded, jobs, clients, clock);

    std::map<size_t, std::vector<std::string>> lookedUp;
    for (const ClientRun& run : clients.ended()) {
      EXPECT_TRUE(run.lookup);
      EXPECT_EQ(run.arguments, digestLookupArguments(run.arguments.back()));
      lookedUp[run.tag].push_back(run.arguments.back());
    }
    EXPECT_EQ(clients.mostAtOnce(), jobs);
    ASSERT_EQ(plan.tags.size(), std::size(cases));
    ASSERT_EQ(plan.dockerfileContents.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.tag);
      EXPECT_EQ(lookedUp[i], c.lookedUp);
      EXPECT_EQ(plan.tags[i].upToDate, c.planned.upToDate);
      EXPECT_EQ(plan.tags[i].reason, c.planned.reason);
      EXPECT_EQ(plan.tags[i].sourceDigest, c.planned.sourceDigest);
      EXPECT_EQ(plan.tags[i].pushedDigest, c.planned.pushedDigest);
      EXPECT_EQ(plan.dockerfileContents[i], c.dockerfile);
    }
  }
}

// A pin is the source digest: only the target is asked, and only when the state matches. A pin
// that is no digest fails the tag in a run before anything is looked up, and so in the plan.
TEST(Plan, APinnedTagLooksUpOnlyItsTargetAndAMalformedPinNothing) {
  Config config = list("reg", {image("app", "src", {tag("same", {"p"}), tag("new", {"p"}),
                                                     tag("bad", {"p"})})});
  config.Images[0].Tags[0].Digest = digest('1');
  config.Images[0].Tags[1].Digest = digest('2');
  config.Images[0].Tags[2].Digest = "sha256:1";
  StateEntries recorded;
  recorded["reg/app:same"] = StateEntry{"reg/app:same", "src", "p", digest('1'), digest('a')};
  FakeClock clock;
  FakeClients clients(
      clock, [](const Attempt&) { return Behaviour{}; },
      [&](const std::string& reference) {
        EXPECT_EQ(reference, "reg/app:same");
        return answering('a');
      });
  Plan plan = planTags(config, recorded, 2, clients, clock);

  ASSERT_EQ(clients.ended().size(), 1u);
  ASSERT_EQ(plan.tags.size(), 3u);
  EXPECT_TRUE(plan.tags[0].upToDate);
  EXPECT_EQ(plan.tags[0].pushedDigest, digest('a'));
  EXPECT_FALSE(plan.tags[1].upToDate);
  EXPECT_EQ(plan.tags[1].reason, "not published by this tool before");
  EXPECT_EQ(plan.dockerfileContents[1], "FROM src:new@" + digest('2') + "\n");
  EXPECT_FALSE(plan.tags[2].upToDate);
  EXPECT_EQ(plan.tags[2].reason, std::nullopt);
  EXPECT_EQ(plan.dockerfileContents[2], "");
}

}  // namespace
}  // namespace republish
