#include "run/build_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "build_log/time_zone.h"
#include "build_log/timestamp.h"
#include "fakes/fake_build_clients.h"
#include "fakes/list_fixture.h"
#include "platform/read_file.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::list;
using list_fixture::tag;
using test_support::ScopedTempDir;

bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// A tag's account on one line: its outcome, its last attempt (its start in UTC and its length),
// then whatever else it holds.
std::string shown(const TagAccount& account) {
  static const TimeZone kUtc;
  static const char* const kOutcomes[] = {"built", "skipped", "failed", "deferred"};
  std::string line = kOutcomes[static_cast<size_t>(account.outcome)];
  line += " attempts " + std::to_string(account.attempts);
  if (account.started) line += " from " + timestampText(*account.started, kUtc);
  if (account.durationNanoseconds)
    line += " for " + std::to_string(*account.durationNanoseconds / kSecond) + "s";
  if (account.reason) line += " because " + *account.reason;
  if (account.sourceDigest) line += " source " + *account.sourceDigest;
  if (account.pushedDigest) line += " pushed " + *account.pushedDigest;
  if (account.error) line += " error " + *account.error;
  return line;
}

std::vector<std::string> shown(const RunAccount& account) {
  std::vector<std::string> lines;
  for (const TagAccount& tag : account.tags()) lines.push_back(shown(tag));
  return lines;
}

class BuildLoopTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_{/*enter=*/true};  // for the Dockerfiles
};

TEST_F(BuildLoopTest, EveryOutcomeHasItsRecordAndOnlyImagesWithABuildCount) {
  Config config = list("reg", {image("app", "", {tag("1", {"linux/amd64"}), tag("2", {"a", "b"})}),
                               image("lib", "docker.io/library/alpine", {tag("3.20")}),
                               image("gone", "", {tag("1")}), image("none", "", {})});
  // Tag 0 (app:1) is built at once and tag 1 (app:2) at its second attempt; tag 2's client cannot
  // start; tag 3 fails at every attempt.
  LoopOutcome outcome = runLoop(
      config, BuildSettings{.retries = 1, .firstRetryDelayNanoseconds = 5 * kSecond},
      [](const Attempt& attempt) {
        return Behaviour{.starts = attempt.tag != 2,
                         .succeeds = attempt.tag == 0 || (attempt.tag == 1 && attempt.number == 1)};
      });

  // A build record is stamped with its start, a failure with the moment it is reported.
  EXPECT_EQ(outcome.log,
            "2025-01-15T10:03:07Z | Image: app | Tag: 1 | Platforms: linux/amd64"
            " | Pushed to: reg/app:1 | Duration: 10s\n"
            "2025-01-15T10:03:27Z | Retrying image app:2 for platforms a,b in 5s: exit status 1\n"
            "2025-01-15T10:03:32Z | Image: app | Tag: 2 | Platforms: a,b"
            " | Pushed to: reg/app:2 | Duration: 10s\n"
            "2025-01-15T10:03:42Z | Error building image lib:3.20 for platforms : exec: \"docker\":"
            " executable file not found in $PATH\n"
            "2025-01-15T10:03:52Z | Retrying image gone:1 for platforms  in 5s: exit status 1\n"
            "2025-01-15T10:04:07Z | Error building image gone:1 for platforms : exit status 1\n");
  EXPECT_EQ(outcome.totalImages, 1);
  EXPECT_EQ(outcome.totalTags, 4);
  EXPECT_TRUE(outcome.failed);
  // Each tag's last attempt, and no reasons or digests in a run that builds everything.
  EXPECT_EQ(shown(outcome.account),
            (std::vector<std::string>{
                "built attempts 1 from 2025-01-15T10:03:07Z for 10s",
                "built attempts 2 from 2025-01-15T10:03:32Z for 10s",
                "failed attempts 0 error Error building image lib:3.20 for platforms : exec: "
                "\"docker\": executable file not found in $PATH",
                "failed attempts 2 from 2025-01-15T10:03:57Z for 10s error Error building image "
                "gone:1 for platforms : exit status 1"}));
  EXPECT_EQ(outcome.account.count(TagOutcome::kBuilt), 2);
  EXPECT_EQ(outcome.account.count(TagOutcome::kSkipped), 0);
  EXPECT_EQ(outcome.account.count(TagOutcome::kFailed), 2);

  // The client gets the tag's own arguments.
  ASSERT_FALSE(outcome.runs.empty());
  EXPECT_EQ(
      outcome.runs[0].arguments,
      (std::vector<std::string>{"docker", "buildx", "build", "--push", "--platform", "linux/amd64",
                                "-t", "reg/app:1", "-f", "Dockerfile.app:1", "."}));
  // Removed once built; a failed tag keeps its Dockerfile, written from From where it is set.
  EXPECT_FALSE(exists("Dockerfile.app:1"));
  EXPECT_FALSE(exists("Dockerfile.app:2"));
  EXPECT_EQ(readWholeFile("Dockerfile.lib:3.20").value(), "FROM docker.io/library/alpine:3.20\n");
  EXPECT_EQ(readWholeFile("Dockerfile.gone:1").value(), "FROM gone:1\n");
}

TEST_F(BuildLoopTest, ADockerfileThatCannotBeWrittenOrRemovedIsAnErrorAndTheRunGoesOn) {
  // No directory "missing" to write into; app:1's Dockerfile is gone when its build ends.
  Config config = list("reg", {image("missing/app", "", {tag("1")}), image("app", "", {tag("1")})});
  LoopOutcome outcome = runLoop(config, BuildSettings{}, [](const Attempt&) {
    EXPECT_EQ(unlink("Dockerfile.app:1"), 0);
    return Behaviour{};
  });

  EXPECT_EQ(outcome.log,
            "2025-01-15T10:03:07Z | Error generating Dockerfile for missing/app:1: open "
            "Dockerfile.missing/app:1: no such file or directory\n"
            "2025-01-15T10:03:07Z | Image: app | Tag: 1 | Platforms:  | Pushed to: reg/app:1"
            " | Duration: 10s\n"
            "2025-01-15T10:03:17Z | Error deleting Dockerfile Dockerfile.app:1: remove "
            "Dockerfile.app:1: no such file or directory\n");
  // Nothing was started for the first; the second was pushed, so its image counts.
  ASSERT_EQ(outcome.runs.size(), 1u);
  EXPECT_EQ(outcome.runs[0].tag, 1u);
  EXPECT_EQ(outcome.totalImages, 1);
  EXPECT_EQ(outcome.totalTags, 2);
  EXPECT_TRUE(outcome.failed);
}

TEST_F(BuildLoopTest, NoDockerfileIsWrittenOverTheRunsLogOrItsList) {
  // Both tags' paths clean down to a file the run needs: writing would truncate it, and removing
  // it after the build would delete it.
  test_support::writeFile(kFakeLogName, "Process started at: 2025-01-15T10:00:00Z\n");
  test_support::writeFile("images.yaml", "target: reg\n");
  Config config =
      list("reg",
           {image("y", "",
                  {tag(std::string("x/../") + kFakeLogName), tag("x/../images.yaml"), tag("1")})});
  LoopOutcome outcome = runLoop(config, BuildSettings{}, tenSecondsEach);
  EXPECT_EQ(outcome.log,
            "2025-01-15T10:03:07Z | Error generating Dockerfile for y:x/../build_20250115.log: "
            "open build_20250115.log: refusing to overwrite the build log\n"
            "2025-01-15T10:03:07Z | Error generating Dockerfile for y:x/../images.yaml: "
            "open images.yaml: refusing to overwrite the image list\n"
            "2025-01-15T10:03:07Z | Image: y | Tag: 1 | Platforms:  | Pushed to: reg/y:1"
            " | Duration: 10s\n");
  ASSERT_EQ(outcome.runs.size(), 1u);
  EXPECT_EQ(outcome.runs[0].tag, 2u);
  EXPECT_EQ(readWholeFile(kFakeLogName).value(), "Process started at: 2025-01-15T10:00:00Z\n");
  EXPECT_EQ(readWholeFile("images.yaml").value(), "target: reg\n");
  EXPECT_EQ(outcome.totalTags, 3);
  EXPECT_TRUE(outcome.failed);
}

TEST_F(BuildLoopTest, AListWithoutTagsStartsAndWaitsForNothing) {
  LoopOutcome outcome =
      runLoop(list("reg", {image("app", "", {})}), BuildSettings{.jobs = 4}, tenSecondsEach);
  EXPECT_TRUE(outcome.runs.empty());
  EXPECT_EQ(outcome.log, "");
  EXPECT_EQ(outcome.totalImages, 0);
  EXPECT_EQ(outcome.totalTags, 0);
  EXPECT_FALSE(outcome.failed);
}

std::string digest(char c) {
  return "sha256:" + std::string(64, c);
}

// Each digest made by digest() shown as "#" and its character.
std::vector<std::string> shortDigests(std::vector<std::string> lines) {
  static const std::regex kDigest("sha256:([0-9a-f])\\1{63}");
  for (std::string& line : lines) line = std::regex_replace(line, kDigest, "#$1");
  return lines;
}

// A state file in the test's directory holding `entries`.
StateFile stateWith(const std::vector<StateEntry>& entries) {
  StateFile state = StateFile::open("republish.state", [](const std::string& message) {
                      ADD_FAILURE() << message;
                    }).value();
  for (const StateEntry& entry : entries) EXPECT_TRUE(state.append(entry));
  return state;
}

std::vector<std::string> lookup(const std::string& reference) {
  return {"docker", "buildx", "imagetools", "inspect", "--format", "{{.Manifest.Digest}}",
          reference};
}

TEST_F(BuildLoopTest, SkippingUnchangedTagsLooksUpSourceThenTargetAndRecordsWhatTheBuildPushed) {
  // One tag per case: "same" is skipped, "new" was never built, "changed" changed upstream,
  // "platforms" changed in the list, "overwritten" was pushed over by someone else, "unknown" has a
  // source that will not say, "fails" fails to build, and "silent" reports no digest.
  Config config =
      list("reg", {image("app", "src",
                         {tag("same", {"p"}), tag("new", {"p"}), tag("changed", {"p"}),
                          tag("platforms", {"p", "q"}), tag("overwritten", {"p"}),
                          tag("unknown", {"p"}), tag("fails", {"p"}), tag("silent", {"p"})})});
  auto recorded = [](const std::string& tag, char source, char pushed) {
    return StateEntry{"reg/app:" + tag, "src", "p", digest(source), digest(pushed)};
  };
  StateFile state = stateWith({recorded("same", '1', 'a'), recorded("changed", '1', 'a'),
                               recorded("platforms", '1', 'a'), recorded("overwritten", '1', 'a'),
                               recorded("unknown", '1', 'a')});
  // Sources hold '1' but "changed" holds '2' and "unknown" will not say; targets hold 'a' but
  // "overwritten" holds 'b'. Each build reports pushing 'f', but by the time it has ended someone
  // else has pushed 'e' over it: that is not what this run pushed.
  std::map<std::string, LookupAnswer> answers;
  for (const char* tag : {"same", "new", "platforms", "overwritten", "fails", "silent"})
    answers["src:" + std::string(tag)].output = digest('1') + "\n";
  answers["src:changed"].output = digest('2') + "\n";
  answers["src:unknown"] = LookupAnswer{.succeeds = false, .output = digest('1') + "\n"};
  for (const char* tag : {"same", "changed", "platforms", "unknown", "fails"})
    answers["reg/app:" + std::string(tag)].output = digest('a') + "\n";
  answers["reg/app:overwritten"].output = digest('b') + "\n";
  answers["reg/app:new"] = LookupAnswer{.succeeds = false};  // not pushed yet
  std::set<std::string> built;
  auto lookups = [&](const std::string& reference) {
    LookupAnswer answer = answers.at(reference);
    if (built.contains(reference)) answer = LookupAnswer{.output = digest('e') + "\n"};
    return answer;
  };
  std::map<size_t, std::string> dockerfiles;
  auto behaviours = [&](const Attempt& attempt) {
    const std::string tag = config.Images[0].Tags[attempt.tag].Tag;
    dockerfiles[attempt.tag] = readWholeFile("Dockerfile.app:" + tag).value();
    built.insert("reg/app:" + tag);
    return Behaviour{.succeeds = tag != "fails",
                     .metadata = tag == "silent" ? "{}" : metadataReporting(digest('f'))};
  };
  LoopOutcome outcome = runLoop(config, BuildSettings{}, behaviours, lookups, state);

  const std::string pushed = " | Pushed to: reg/app:";
  EXPECT_EQ(
      outcome.log,
      "2025-01-15T10:03:09Z | Skipped image app:same for platforms p: reg/app:same is up to"
      " date with src:same@" +
          digest('1') +
          "\n"
          "2025-01-15T10:03:10Z | Image: app | Tag: new | Platforms: p" +
          pushed +
          "new"
          " | Duration: 10s\n"
          "2025-01-15T10:03:21Z | Image: app | Tag: changed | Platforms: p" +
          pushed +
          "changed"
          " | Duration: 10s\n"
          "2025-01-15T10:03:32Z | Image: app | Tag: platforms | Platforms: p,q" +
          pushed +
          "platforms | Duration: 10s\n"
          "2025-01-15T10:03:44Z | Image: app | Tag: overwritten | Platforms: p" +
          pushed +
          "overwritten | Duration: 10s\n"
          "2025-01-15T10:03:55Z | Image: app | Tag: unknown | Platforms: p" +
          pushed +
          "unknown"
          " | Duration: 10s\n"
          "2025-01-15T10:04:16Z | Error building image app:fails for platforms p: exit status 1\n"
          "2025-01-15T10:04:17Z | Image: app | Tag: silent | Platforms: p" +
          pushed + "silent | Duration: 10s\n");

  // The calls of each tag, in order: source, then target only when the state matched, and the
  // build; nothing is looked up after a build.
  std::map<size_t, std::vector<std::vector<std::string>>> calls;
  for (const ClientRun& run : outcome.runs)
    calls[run.tag].push_back(run.lookup ? run.arguments : std::vector<std::string>{"build"});
  using Calls = std::vector<std::vector<std::string>>;
  EXPECT_EQ(calls[0], (Calls{lookup("src:same"), lookup("reg/app:same")}));
  EXPECT_EQ(calls[1], (Calls{lookup("src:new"), {"build"}}));
  EXPECT_EQ(calls[2], (Calls{lookup("src:changed"), {"build"}}));
  EXPECT_EQ(calls[3], (Calls{lookup("src:platforms"), {"build"}}));
  EXPECT_EQ(calls[4], (Calls{lookup("src:overwritten"), lookup("reg/app:overwritten"), {"build"}}));
  EXPECT_EQ(calls[5], (Calls{lookup("src:unknown"), {"build"}}));
  EXPECT_EQ(calls[6], (Calls{lookup("src:fails"), {"build"}}));
  EXPECT_EQ(calls[7], (Calls{lookup("src:silent"), {"build"}}));
  // Each build is given a metadata file of its own to report in, just before the build context.
  for (const ClientRun& run : outcome.runs) {
    if (run.lookup) continue;
    ASSERT_EQ(run.arguments.size(), 13u);
    EXPECT_EQ(run.arguments[10], "--metadata-file");
    EXPECT_TRUE(run.arguments[11].ends_with("/build-" + std::to_string(run.tag) + ".json"))
        << run.arguments[11];
    EXPECT_EQ(run.arguments[12], ".");
  }

  // Pinned to the digest looked up, unpinned without one.
  EXPECT_EQ(dockerfiles[1], "FROM src:new@" + digest('1') + "\n");
  EXPECT_EQ(dockerfiles[2], "FROM src:changed@" + digest('2') + "\n");
  EXPECT_EQ(dockerfiles[5], "FROM src:unknown\n");

  // What was built and pushed is recorded; the rest keeps its entry.
  EXPECT_EQ(*state.find("reg/app:new"), recorded("new", '1', 'f'));
  EXPECT_EQ(*state.find("reg/app:changed"), recorded("changed", '2', 'f'));
  StateEntry platforms = recorded("platforms", '1', 'f');
  platforms.platforms = "p,q";
  EXPECT_EQ(*state.find("reg/app:platforms"), platforms);
  EXPECT_EQ(*state.find("reg/app:overwritten"), recorded("overwritten", '1', 'f'));
  EXPECT_EQ(*state.find("reg/app:same"), recorded("same", '1', 'a'));
  EXPECT_EQ(*state.find("reg/app:unknown"), recorded("unknown", '1', 'a'));
  EXPECT_EQ(state.find("reg/app:fails"), nullptr);
  EXPECT_EQ(state.find("reg/app:silent"), nullptr);

  // Why each was built, from what, and what it pushed; a skipped tag's target holds what it did.
  const std::string builtOnce = "built attempts 1 from ";
  EXPECT_EQ(shortDigests(shown(outcome.account)),
            (std::vector<std::string>{
                "skipped attempts 0 source #1 pushed #a",
                builtOnce + "2025-01-15T10:03:10Z for 10s because not published by this tool before"
                            " source #1 pushed #f",
                builtOnce + "2025-01-15T10:03:21Z for 10s because source changed from #1 to #2"
                            " source #2 pushed #f",
                builtOnce + "2025-01-15T10:03:32Z for 10s because platforms changed from p to p,q"
                            " source #1 pushed #f",
                builtOnce + "2025-01-15T10:03:44Z for 10s because target no longer holds #a"
                            " source #1 pushed #f",
                builtOnce + "2025-01-15T10:03:55Z for 10s because source digest unknown pushed #f",
                "failed attempts 1 from 2025-01-15T10:04:06Z for 10s because not published by"
                " this tool before source #1 error Error building image app:fails for platforms"
                " p: exit status 1",
                builtOnce + "2025-01-15T10:04:17Z for 10s because not published by this tool before"
                            " source #1"}));

  // Skipped tags count as processed, not built.
  EXPECT_EQ(outcome.totalTags, 8);
  EXPECT_EQ(outcome.totalImages, 1);
  EXPECT_TRUE(outcome.failed);
}

// A pin is the source digest: its Dockerfile names it, its source is never looked up, and a pin
// that is no digest fails its tag before anything is written or started, in either kind of run.
TEST_F(BuildLoopTest, APinnedTagIsBuiltFromItsPinAndOnlyItsTargetIsLookedUp) {
  Config config =
      list("reg", {image("app", "src",
                         {list_fixture::pinnedTag("same", {"p"}, digest('1')),
                          list_fixture::pinnedTag("moved", {"p"}, digest('2')),
                          list_fixture::pinnedTag("bad", {"p"}, "sha256:1"), tag("free", {"p"})})});
  const std::string badPin = "Error generating Dockerfile for app:bad: invalid digest 'sha256:1'";
  std::map<size_t, std::string> dockerfiles;
  auto behaviours = [&](const Attempt& attempt) {
    const std::string tag = config.Images[0].Tags[attempt.tag].Tag;
    dockerfiles[attempt.tag] = readWholeFile("Dockerfile.app:" + tag).value();
    return Behaviour{.metadata = metadataReporting(digest('f'))};
  };

  // Building everything: the pins are in the FROM lines, and nothing is looked up.
  LoopOutcome plain = runLoop(config, BuildSettings{}, behaviours);
  EXPECT_EQ(dockerfiles[0], "FROM src:same@" + digest('1') + "\n");
  EXPECT_EQ(dockerfiles[1], "FROM src:moved@" + digest('2') + "\n");
  EXPECT_EQ(dockerfiles[3], "FROM src:free\n");
  ASSERT_EQ(plain.runs.size(), 3u);
  for (const ClientRun& run : plain.runs) EXPECT_FALSE(run.lookup);
  EXPECT_NE(plain.log.find("10:03:27Z | " + badPin + "\n"), std::string::npos) << plain.log;
  EXPECT_FALSE(exists("Dockerfile.app:bad"));
  EXPECT_EQ(shortDigests(shown(plain.account))[2], "failed attempts 0 error " + badPin);
  EXPECT_TRUE(plain.failed);

  // Skipping unchanged tags: "same" was built from its pin and its target still holds what was
  // pushed; "moved" has a new pin; "free" is looked up as before.
  dockerfiles.clear();
  StateFile state = stateWith({{"reg/app:same", "src", "p", digest('1'), digest('a')},
                               {"reg/app:moved", "src", "p", digest('1'), digest('a')}});
  std::vector<std::string> asked;
  auto lookups = [&](const std::string& reference) {
    asked.push_back(reference);
    return LookupAnswer{.output = digest(reference.starts_with("reg/") ? 'a' : '9') + "\n"};
  };
  LoopOutcome skipping = runLoop(config, BuildSettings{}, behaviours, lookups, state);
  EXPECT_EQ(asked, (std::vector<std::string>{"reg/app:same", "src:free"}));
  EXPECT_EQ(dockerfiles[1], "FROM src:moved@" + digest('2') + "\n");
  EXPECT_EQ(dockerfiles[3], "FROM src:free@" + digest('9') + "\n");
  EXPECT_EQ(*state.find("reg/app:moved"),
            (StateEntry{"reg/app:moved", "src", "p", digest('2'), digest('f')}));
  EXPECT_EQ(state.find("reg/app:bad"), nullptr);
  EXPECT_FALSE(exists("Dockerfile.app:bad"));
  EXPECT_EQ(shortDigests(shown(skipping.account)),
            (std::vector<std::string>{
                "skipped attempts 0 source #1 pushed #a",
                "built attempts 1 from 2025-01-15T10:03:08Z for 10s because source changed from "
                "#1 to #2 source #2 pushed #f",
                "failed attempts 0 error " + badPin,
                "built attempts 1 from 2025-01-15T10:03:19Z for 10s because not published by this "
                "tool before source #9 pushed #f"}));
}

TEST_F(BuildLoopTest, ARunOfSkippedTagsSucceedsAndItsLookupsShareTheSlots) {
  Config config = list("reg", {image("a", "", {tag("1"), tag("2"), tag("3")}),
                               image("b", "", {tag("1"), tag("2")})});
  std::vector<StateEntry> entries;
  for (const Image& each : config.Images)
    for (const Tag& tag : each.Tags)
      entries.push_back(
          {"reg/" + each.Name + ":" + tag.Tag, each.Name, "", digest('1'), digest('a')});
  StateFile state = stateWith(entries);
  auto lookups = [](const std::string& reference) {
    return LookupAnswer{.seconds = 3,
                        .output = digest(reference.starts_with("reg/") ? 'a' : '1') + "\n"};
  };
  LoopOutcome outcome = runLoop(
      config, BuildSettings{.jobs = 2},
      [](const Attempt&) {
        ADD_FAILURE() << "a build";
        return Behaviour{};
      },
      lookups, state);
  EXPECT_EQ(outcome.runs.size(), 10u);
  EXPECT_EQ(outcome.mostAtOnce, 2);
  // Two tags at a time, each 3 + 3 seconds: the last ends after 18.
  EXPECT_EQ(outcome.runs.back().end, 18);
  EXPECT_EQ(std::count(outcome.log.begin(), outcome.log.end(), '\n'), 5);
  EXPECT_EQ(outcome.totalImages, 0);
  EXPECT_EQ(outcome.totalTags, 5);
  EXPECT_FALSE(outcome.failed);
}

TEST_F(BuildLoopTest, ASkippedTagRemovesTheDockerfileAFailedBuildLeftButNeverAKeptFile) {
  // Every tag is up to date. "left" has the Dockerfile of an earlier failed build, "none" has
  // none, "x/../images.yaml" has a path that is the run's list, and "stuck" a directory with a
  // file in its Dockerfile's place.
  Config config = list(
      "reg", {image("app", "", {tag("left"), tag("none"), tag("x/../images.yaml"), tag("stuck")})});
  std::vector<StateEntry> entries;
  for (const Tag& each : config.Images[0].Tags)
    entries.push_back({"reg/app:" + each.Tag, "app", "", digest('1'), digest('a')});
  StateFile state = stateWith(entries);
  test_support::writeFile("Dockerfile.app:left", "FROM app:left@" + digest('0') + "\n");
  test_support::writeFile("images.yaml", "target: reg\n");
  ASSERT_EQ(mkdir("Dockerfile.app:stuck", 0755), 0);
  test_support::writeFile("Dockerfile.app:stuck/inside", "");
  auto lookups = [](const std::string& reference) {
    return LookupAnswer{.output = digest(reference.starts_with("reg/") ? 'a' : '1') + "\n"};
  };
  LoopOutcome outcome = runLoop(
      config, BuildSettings{},
      [](const Attempt&) {
        ADD_FAILURE() << "a build";
        return Behaviour{};
      },
      lookups, state);

  auto skipped = [](const std::string& time, const std::string& tag) {
    return "2025-01-15T10:03:" + time + "Z | Skipped image app:" + tag +
           " for platforms : reg/app:" + tag + " is up to date with app:" + tag + "@" +
           digest('1') + "\n";
  };
  EXPECT_EQ(outcome.log, skipped("09", "left") + skipped("11", "none") +
                             skipped("13", "x/../images.yaml") + skipped("15", "stuck") +
                             "2025-01-15T10:03:15Z | Error deleting Dockerfile "
                             "Dockerfile.app:stuck: remove Dockerfile.app:stuck: directory not "
                             "empty\n");
  EXPECT_FALSE(exists("Dockerfile.app:left"));
  EXPECT_EQ(readWholeFile("images.yaml").value(), "target: reg\n");
  EXPECT_TRUE(exists("Dockerfile.app:stuck/inside"));
  EXPECT_TRUE(outcome.failed);
}

TEST_F(BuildLoopTest, ALookupThatCannotStartIsNoAnswerAndARetriedBuildLooksNothingUpAgain) {
  Config config = list("reg", {image("app", "", {tag("1")})});
  StateFile state = stateWith({});
  int sourceLookups = 0;
  auto lookups = [&](const std::string& reference) {
    if (reference == "app:1") return LookupAnswer{.starts = ++sourceLookups > 1};
    return LookupAnswer{.output = digest('f')};
  };
  LoopOutcome outcome = runLoop(
      config, BuildSettings{.retries = 1, .firstRetryDelayNanoseconds = 5 * kSecond},
      [](const Attempt& attempt) {
        return Behaviour{.succeeds = attempt.number == 1,
                         .metadata = metadataReporting(digest('f'))};
      },
      lookups, state);
  ASSERT_EQ(outcome.runs.size(), 2u);
  EXPECT_FALSE(outcome.runs[0].lookup);
  EXPECT_FALSE(outcome.runs[1].lookup);
  EXPECT_EQ(sourceLookups, 1);
  // Unpinned, so nothing to record.
  EXPECT_EQ(state.find("reg/app:1"), nullptr);
  EXPECT_FALSE(outcome.failed);
}

// Docker Hub's words for a spent quota, as a client passes them on, and a 429 without them.
const std::string kQuotaRefusal =
    "ERROR: unexpected status code: 429 Too Many Requests - Server message: toomanyrequests: You "
    "have reached your pull rate limit. You may increase the limit by authenticating and "
    "upgrading: https://www.docker.com/increase-rate-limit\n";
const std::string kUnauthenticatedRefusal =
    "ERROR: unexpected status code: 429 Too Many Requests - Server message: toomanyrequests: You "
    "have reached your unauthenticated pull rate limit. "
    "https://www.docker.com/increase-rate-limit\n";
const std::string kBare429 = "ERROR: unexpected status code: 429 Too Many Requests\n";

TEST_F(BuildLoopTest, ASourceLookupRefusedForItsQuotaDefersEveryTagOfThatRegistryFromThenOn) {
  // "tgt" is up to date but its target's registry refuses to say so; "hub1" and "hub2" come from
  // Docker Hub (under two names), whose quota is spent; "bare" gets a passing 429; "gh" is
  // elsewhere.
  Config config =
      list("reg", {image("tgt", "quay.io/t", {tag("1")}), image("hub1", "alpine", {tag("1")}),
                   image("bare", "registry.example.com/b", {tag("1")}),
                   image("hub2", "index.docker.io/library/nginx", {tag("1")}),
                   image("gh", "ghcr.io/o/g", {tag("1")})});
  StateFile state = stateWith({{"reg/tgt:1", "quay.io/t", "", digest('1'), digest('a')}});
  std::map<std::string, LookupAnswer> answers = {
      {"quay.io/t:1", LookupAnswer{.output = digest('1') + "\n"}},
      {"reg/tgt:1", LookupAnswer{.succeeds = false, .error = kUnauthenticatedRefusal}},
      {"alpine:1", LookupAnswer{.succeeds = false, .error = kQuotaRefusal}},
      {"registry.example.com/b:1", LookupAnswer{.succeeds = false, .error = kBare429}},
      {"ghcr.io/o/g:1", LookupAnswer{.output = digest('2') + "\n"}},
  };
  LoopOutcome outcome = runLoop(
      config, BuildSettings{}, tenSecondsEach,
      [&](const std::string& reference) { return answers.at(reference); }, state);

  EXPECT_EQ(outcome.log,
            "2025-01-15T10:03:09Z | Image: tgt | Tag: 1 | Platforms:  | Pushed to: reg/tgt:1"
            " | Duration: 10s\n"
            "2025-01-15T10:03:20Z | Deferred image hub1:1 for platforms : pull rate limit reached"
            " at docker.io\n"
            "2025-01-15T10:03:21Z | Image: bare | Tag: 1 | Platforms:  | Pushed to: reg/bare:1"
            " | Duration: 10s\n"
            "2025-01-15T10:03:31Z | Deferred image hub2:1 for platforms : pull rate limit reached"
            " at docker.io\n"
            "2025-01-15T10:03:32Z | Image: gh | Tag: 1 | Platforms:  | Pushed to: reg/gh:1"
            " | Duration: 10s\n");
  // Nothing was started for hub2, and hub1 has no Dockerfile: it never got as far as a build.
  for (const ClientRun& run : outcome.runs) EXPECT_NE(run.tag, 3u);
  EXPECT_FALSE(exists("Dockerfile.hub1:1"));
  EXPECT_EQ(
      shortDigests(shown(outcome.account)),
      (std::vector<std::string>{
          "built attempts 1 from 2025-01-15T10:03:09Z for 10s because target no longer holds"
          " #a source #1",
          "deferred attempts 0 because pull rate limit reached at docker.io",
          "built attempts 1 from 2025-01-15T10:03:21Z for 10s because not published by this tool"
          " before",
          "deferred attempts 0 because pull rate limit reached at docker.io",
          "built attempts 1 from 2025-01-15T10:03:32Z for 10s because not published by this"
          " tool before source #2"}));
  EXPECT_EQ(outcome.account.count(TagOutcome::kDeferred), 2);
  EXPECT_EQ(outcome.account.count(TagOutcome::kBuilt), 3);
  EXPECT_EQ(outcome.totalTags, 5);
  EXPECT_FALSE(outcome.failed);
}

TEST_F(BuildLoopTest, ABuildRefusedForItsQuotaIsNotRetriedAndClientsInFlightFinish) {
  // Four at once. a (Docker Hub) fails with a passing 429 at 10 and waits for its retry; b (Docker
  // Hub) is refused for the quota at 20; c (Docker Hub too) is still building then and finishes;
  // d and e are elsewhere, e failing once with a 429 too; f (Docker Hub) comes after the refusal.
  Config config =
      list("reg", {image("a", "alpine", {tag("1")}), image("b", "nginx", {tag("1")}),
                   image("c", "docker.io/library/redis", {tag("1")}),
                   image("d", "ghcr.io/o/d", {tag("1")}), image("e", "ghcr.io/o/e", {tag("1")}),
                   image("f", "alpine", {tag("2")}), image("g", "localhost:5000/g", {tag("1")})});
  LoopOutcome outcome = runLoop(
      config, BuildSettings{.jobs = 4, .retries = 1, .firstRetryDelayNanoseconds = 100 * kSecond},
      [](const Attempt& attempt) {
        switch (attempt.tag) {
          case 0:
            return Behaviour{.succeeds = false, .printed = kBare429};
          case 1:
            return Behaviour{.seconds = 20, .succeeds = false, .printed = kQuotaRefusal};
          case 2:
            return Behaviour{.seconds = 30};
          case 4:
            return Behaviour{.succeeds = attempt.number == 1, .printed = kBare429};
          default:
            return Behaviour{};
        }
      });

  EXPECT_EQ(outcome.log,
            "2025-01-15T10:03:17Z | Retrying image a:1 for platforms  in 1m40s: exit status 1\n"
            "2025-01-15T10:03:07Z | Image: d | Tag: 1 | Platforms:  | Pushed to: reg/d:1"
            " | Duration: 10s\n"
            // The refusal defers b, and a, whose retry would have been its next step.
            "2025-01-15T10:03:27Z | Deferred image b:1 for platforms : pull rate limit reached"
            " at docker.io\n"
            "2025-01-15T10:03:27Z | Deferred image a:1 for platforms : pull rate limit reached"
            " at docker.io\n"
            "2025-01-15T10:03:27Z | Deferred image f:2 for platforms : pull rate limit reached"
            " at docker.io\n"
            "2025-01-15T10:03:27Z | Retrying image e:1 for platforms  in 1m40s: exit status 1\n"
            "2025-01-15T10:03:07Z | Image: c | Tag: 1 | Platforms:  | Pushed to: reg/c:1"
            " | Duration: 30s\n"
            "2025-01-15T10:03:27Z | Image: g | Tag: 1 | Platforms:  | Pushed to: reg/g:1"
            " | Duration: 10s\n"
            "2025-01-15T10:05:07Z | Image: e | Tag: 1 | Platforms:  | Pushed to: reg/e:1"
            " | Duration: 10s\n");
  std::vector<std::pair<size_t, int>> started;
  for (const ClientRun& run : outcome.runs) started.emplace_back(run.tag, run.attempt);
  EXPECT_EQ(started, (std::vector<std::pair<size_t, int>>{
                         {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {4, 1}}));
  // The deferred builds keep their Dockerfiles, as failed ones do; f never wrote one.
  EXPECT_TRUE(exists("Dockerfile.a:1"));
  EXPECT_TRUE(exists("Dockerfile.b:1"));
  EXPECT_FALSE(exists("Dockerfile.f:2"));
  const std::string deferred = " because pull rate limit reached at docker.io";
  std::vector<std::string> accounts = shown(outcome.account);
  EXPECT_EQ(accounts[0], "deferred attempts 1 from 2025-01-15T10:03:07Z for 10s" + deferred);
  EXPECT_EQ(accounts[1], "deferred attempts 1 from 2025-01-15T10:03:07Z for 20s" + deferred);
  EXPECT_EQ(accounts[5], "deferred attempts 0" + deferred);
  EXPECT_EQ(outcome.account.count(TagOutcome::kDeferred), 3);
  EXPECT_EQ(outcome.account.count(TagOutcome::kBuilt), 4);
  EXPECT_EQ(outcome.totalImages, 4);
  EXPECT_FALSE(outcome.failed);
}

TEST_F(BuildLoopTest, AFailureAfterAQuotaRefusalIsStillAnErrorWhenNoTryIsLeft) {
  // b fails for good while a's refusal is news: its record is an error, and the run failed.
  Config config = list("reg", {image("a", "", {tag("1")}), image("b", "", {tag("1")})});
  LoopOutcome outcome = runLoop(config, BuildSettings{.jobs = 2}, [](const Attempt& attempt) {
    return Behaviour{.seconds = attempt.tag == 0 ? 5 : 10,
                     .succeeds = false,
                     .printed = attempt.tag == 0 ? kUnauthenticatedRefusal : ""};
  });
  EXPECT_EQ(outcome.log,
            "2025-01-15T10:03:12Z | Deferred image a:1 for platforms : pull rate limit reached"
            " at docker.io\n"
            "2025-01-15T10:03:17Z | Error building image b:1 for platforms : exit status 1\n");
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.account.count(TagOutcome::kDeferred), 1);
  EXPECT_EQ(outcome.account.count(TagOutcome::kFailed), 1);
}

}  // namespace
}  // namespace republish
