#include "run/tag_steps.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <variant>

#include "fakes/list_fixture.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::list;
using list_fixture::tag;
using Digest = std::optional<std::string>;

// "sha256:" and 64 times `c`; shown in the expected steps as "#c".
std::string digest(char c) {
  return "sha256:" + std::string(64, c);
}

std::string shortDigests(const std::string& text) {
  static const std::regex kDigest("sha256:([0-9a-f])\\1{63}");
  return std::regex_replace(text, kDigest, "#$1");
}

TagBuild build(std::initializer_list<std::string> platforms = {"a", "b"}) {
  Config config = list("reg", {image("app", "docker.io/library/alpine", {tag("3.20", platforms)})});
  return describeTag(config, config.Images[0], config.Images[0].Tags[0]);
}

// The tag of build(), pinned in the list to `pin`.
TagBuild pinnedBuild(const std::string& pin) {
  Config config = list("reg", {image("app", "docker.io/library/alpine",
                                     {list_fixture::pinnedTag("3.20", {"a", "b"}, pin)})});
  return describeTag(config, config.Images[0], config.Images[0].Tags[0]);
}

// The answers a tag meets on its way: each lookup's, by what is looked up, how its build ends and
// the digest it reports having pushed.
struct World {
  Digest source = std::nullopt;
  Digest target = std::nullopt;
  Digest pushed = std::nullopt;
  bool built = true;
};

// Walks `steps` from its first step to its last with the world's answers, and shows each step on
// a line of its own.
std::string walk(TagSteps steps, const World& world) {
  std::string shown;
  NextStep step = steps.first();
  for (int i = 0; i < 10; ++i) {
    if (const LookUp* lookUp = std::get_if<LookUp>(&step)) {
      const bool source = lookUp->of == LookUp::Of::kSource;
      EXPECT_FALSE(steps.building());
      shown +=
          std::string("look up ") + (source ? "source " : "target ") + lookUp->reference + "\n";
      step = steps.afterLookup(source ? world.source : world.target);
    } else if (const Build* build = std::get_if<Build>(&step)) {
      EXPECT_TRUE(steps.building());
      shown += "build " + build->dockerfileContent;
      if (build->reason) shown += "  because " + *build->reason + "\n";
      step = steps.afterBuild(world.built, world.pushed);
    } else if (const Skip* skip = std::get_if<Skip>(&step)) {
      return shortDigests(shown + "skip, built from " + skip->sourceDigest + ", holds " +
                          skip->pushedDigest + "\n");
    } else {
      const Done& done = std::get<Done>(step);
      shown += "done";
      if (done.entry) shown += ": " + encodeStateEntry(*done.entry);
      return shortDigests(shown + "\n");
    }
  }
  ADD_FAILURE() << "no end after ten steps:\n" << shown;
  return shown;
}

TEST(TagSteps, WithoutAStateEveryTagIsBuiltAsWrittenAndRecordsNothing) {
  EXPECT_EQ(walk(TagSteps::buildEverything(build()), World{.pushed = digest('f')}),
            "build FROM docker.io/library/alpine:3.20\n"
            "done\n");
  EXPECT_EQ(walk(TagSteps::buildEverything(build()), World{.built = false}),
            "build FROM docker.io/library/alpine:3.20\n"
            "done\n");
}

TEST(TagSteps, FromTheRecordedEntryAndTheAnswersToTheStepsAndTheEntryAppended) {
  const StateEntry recorded{"reg/app:3.20", "docker.io/library/alpine", "a,b", digest('1'),
                            digest('a')};
  StateEntry otherSource = recorded;
  otherSource.source.assign("app");
  StateEntry otherPlatforms = recorded;
  otherPlatforms.platforms.assign("a");
  StateEntry otherSourceAndDigest = otherSource;
  otherSourceAndDigest.sourceDigest = digest('2');
  StateEntry otherPlatformsAndDigest = otherPlatforms;
  otherPlatformsAndDigest.sourceDigest = digest('2');
  const std::string source = "look up source docker.io/library/alpine:3.20\n";
  const std::string target = "look up target reg/app:3.20\n";
  const std::string pinned = "build FROM docker.io/library/alpine:3.20@#1\n";
  const std::string neverBuilt = "  because not published by this tool before\n";
  const std::string appended = "done: reg/app:3.20 docker.io/library/alpine a,b #1 #f\n";
  struct Case {
    const char* what;
    std::optional<StateEntry> recorded;
    World world;
    std::string steps;
  } cases[] = {
      {"unchanged: skipped after its two lookups", recorded,
       World{digest('1'), digest('a'), std::nullopt},
       source + target + "skip, built from #1, holds #a\n"},
      {"never built", std::nullopt, World{digest('1'), std::nullopt, digest('f')},
       source + pinned + neverBuilt + appended},
      {"source changed upstream", recorded, World{digest('2'), digest('a'), digest('f')},
       source + "build FROM docker.io/library/alpine:3.20@#2\n" +
           "  because source changed from #1 to #2\n" +
           "done: reg/app:3.20 docker.io/library/alpine a,b #2 #f\n"},
      // The list's own changes come before whatever the registry answers.
      {"From changed in the list", otherSourceAndDigest,
       World{std::nullopt, digest('a'), digest('f')},
       source + "build FROM docker.io/library/alpine:3.20\n" +
           "  because source reference changed from app to docker.io/library/alpine\ndone\n"},
      {"platforms changed in the list", otherPlatformsAndDigest,
       World{digest('1'), digest('a'), digest('f')},
       source + pinned + "  because platforms changed from a to a,b\n" + appended},
      {"target overwritten by someone else", recorded, World{digest('1'), digest('b'), digest('f')},
       source + target + pinned + "  because target no longer holds #a\n" + appended},
      {"target gone, or it would not say", recorded, World{digest('1'), std::nullopt, digest('f')},
       source + target + pinned + "  because target no longer holds #a\n" + appended},
      // Without a source digest nothing is pinned, and nothing recorded: it is not known what
      // was built.
      {"source would not say", recorded, World{std::nullopt, digest('a'), digest('f')},
       source +
           "build FROM docker.io/library/alpine:3.20\n  because source digest unknown\ndone\n"},
      {"build failed for good", std::nullopt,
       World{digest('1'), std::nullopt, digest('f'), /*built=*/false},
       source + pinned + neverBuilt + "done\n"},
      // What the target holds afterwards is never asked: it may be someone else's push.
      {"the build reported no digest", std::nullopt, World{digest('1'), std::nullopt, std::nullopt},
       source + pinned + neverBuilt + "done\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(walk(TagSteps::skipUnchanged(build(), c.recorded), c.world), c.steps) << c.what;
}

// A pin is the source digest: never looked up, and the state, the reasons and the build use it as
// they use a digest looked up.
TEST(TagSteps, APinnedTagLooksUpOnlyItsTarget) {
  EXPECT_EQ(walk(TagSteps::buildEverything(pinnedBuild(digest('1'))), World{}),
            "build FROM docker.io/library/alpine:3.20@#1\n"
            "done\n");

  const StateEntry recorded{"reg/app:3.20", "docker.io/library/alpine", "a,b", digest('1'),
                            digest('a')};
  const std::string target = "look up target reg/app:3.20\n";
  const std::string pinned = "build FROM docker.io/library/alpine:3.20@#1\n";
  const std::string appended = "done: reg/app:3.20 docker.io/library/alpine a,b #1 #f\n";
  struct Case {
    const char* what;
    std::optional<StateEntry> recorded;
    World world;  // its source answer is never asked for
    std::string steps;
  } cases[] = {
      {"the entry holds the pin and the target what was pushed", recorded,
       World{digest('9'), digest('a'), std::nullopt}, target + "skip, built from #1, holds #a\n"},
      {"target overwritten", recorded, World{digest('9'), digest('b'), digest('f')},
       target + pinned + "  because target no longer holds #a\n" + appended},
      {"never built", std::nullopt, World{digest('9'), std::nullopt, digest('f')},
       pinned + "  because not published by this tool before\n" + appended},
  };
  for (const Case& c : cases)
    EXPECT_EQ(walk(TagSteps::skipUnchanged(pinnedBuild(digest('1')), c.recorded), c.world), c.steps)
        << c.what;
  // The pin moved on: the entry's source digest is no longer it, and the target is not asked.
  EXPECT_EQ(walk(TagSteps::skipUnchanged(pinnedBuild(digest('2')), recorded),
                 World{digest('1'), digest('a'), digest('f')}),
            "build FROM docker.io/library/alpine:3.20@#2\n"
            "  because source changed from #1 to #2\n"
            "done: reg/app:3.20 docker.io/library/alpine a,b #2 #f\n");
}

TEST(TagSteps, TheEntryKeepsThePlatformsAsTheListJoinsThem) {
  EXPECT_EQ(walk(TagSteps::skipUnchanged(build({"linux/amd64", "linux/arm/v7"}), std::nullopt),
                 World{digest('1'), std::nullopt, digest('f')}),
            "look up source docker.io/library/alpine:3.20\n"
            "build FROM docker.io/library/alpine:3.20@#1\n"
            "  because not published by this tool before\n"
            "done: reg/app:3.20 docker.io/library/alpine linux/amd64,linux/arm/v7 #1 #f\n");
}

}  // namespace
}  // namespace republish
