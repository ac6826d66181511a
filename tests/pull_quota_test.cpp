// A registry's pull quota, spent during a run: the built republish against the recording stand-in,
// which refuses lookups and builds the way Docker Hub does once a quota is gone, or with a bare
// 429. The tags of that registry are put off to a later run, the others built, and the exit status
// says to try again later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_text.h"
#include "report_reading.h"
#include "test_support/files.h"
#include "workspace.h"

namespace republish {
namespace {

using test_support::exists;
using test_support::sortedLines;
using test_support::summary;
using test_support::Workspace;
using test_support::writeFile;
using Lines = std::vector<std::string>;

// The stand-in's refusals, as the tool passes them on.
std::string refusal(const std::string& serverMessage) {
  return "ERROR: failed to resolve source metadata: unexpected status code "
         "https://registry-1.docker.io/v2/library/alpine/manifests/3.20: 429 Too Many Requests" +
         serverMessage + "\n";
}
const std::string kSignedIn = refusal(
    " - Server message: toomanyrequests: You have reached your pull rate limit. You may increase "
    "the limit by authenticating and upgrading: https://www.docker.com/increase-rate-limit");
const std::string kAnonymous = refusal(
    " - Server message: toomanyrequests: You have reached your unauthenticated pull rate limit. "
    "https://www.docker.com/increase-rate-limit");
const std::string kBare429 = refusal("");

std::string deferred(const std::string& nameTag, const std::string& registry = "docker.io") {
  return "<T> | Deferred image " + nameTag + " for platforms : pull rate limit reached at " +
         registry + "\n";
}

std::string built(const std::string& name, const std::string& tag) {
  return "<T> | Image: " + name + " | Tag: " + tag + " | Platforms:  | Pushed to: reg/" + name +
         ":" + tag + " | Duration: <D>\n";
}

std::string retrying(const std::string& nameTag, int status = 1) {
  return "<T> | Retrying image " + nameTag + " for platforms  in 10ms: exit status " +
         std::to_string(status) + "\n";
}

std::string failed(const std::string& nameTag, int status = 1) {
  return "<T> | Error building image " + nameTag + " for platforms : exit status " +
         std::to_string(status) + "\n";
}

// Docker Hub's images under three of its names, and one elsewhere: `hub` from "alpine", `gh` from
// ghcr.io, `lib` from "docker.io/library/redis", with the tags given.
std::string listOf(const Lines& hubTags, const Lines& ghTags, const Lines& libTags) {
  std::string list = "target: reg\nimages:\n";
  auto image = [&](const std::string& name, const std::string& from, const Lines& tags) {
    if (tags.empty()) return;
    list += "  - name: " + name + "\n    from: " + from + "\n    tags:\n";
    for (const std::string& tag : tags) list += "      - tag: \"" + tag + "\"\n";
  };
  image("hub", "alpine", hubTags);
  image("gh", "ghcr.io/o/gh", ghTags);
  image("lib", "docker.io/library/redis", libTags);
  return list;
}

TEST(PullQuota, ASourceLookupRefusedForItsQuotaDefersThatRegistrysTagsAndTheRestAreBuilt) {
  for (std::string word : {"quota", "quota-anon"}) {
    SCOPED_TRACE(word);
    Workspace workspace;
    writeFile(workspace.path("images.yaml"), listOf({"1", "2"}, {"1"}, {"1"}));
    writeFile(workspace.path("records/digests"),
              "alpine:1 " + word + "\nghcr.io/o/gh:1 sha256:" + std::string(64, 'a') + "\n");
    test_support::ProgramOutcome outcome = workspace.run({"--skip-unchanged"});

    EXPECT_EQ(outcome.exitStatus(), 75) << outcome.err;
    EXPECT_EQ(workspace.log(), "Process started at: <T>\n" + deferred("hub:1") + deferred("hub:2") +
                                   built("gh", "1") + deferred("lib:1") + summary(1, 4));
    // Looked up: alpine:1, and ghcr.io's tag, which was built; nothing else started.
    EXPECT_EQ(workspace.calls(), 3);
    EXPECT_EQ(workspace.recordList(2, "argv").back(), "ghcr.io/o/gh:1");
    // The lookup's error reaches the tool's own once it has ended, before the build's.
    EXPECT_EQ(outcome.err, (word == "quota" ? kSignedIn : kAnonymous) + "docker err 3\n");
    EXPECT_FALSE(exists(workspace.path("Dockerfile.hub:1")));
  }
}

// What the report says of each tag (its outcome and reason) and the summary's deferred count, read
// by Python's json module.
Lines reportOutcomes(const std::string& path) {
  constexpr const char* kReader = R"(
import json, sys
for line in open(sys.argv[1], encoding='utf-8'):
    value = json.loads(line)
    if value['type'] == 'tag':
        print(value['reference'], value['outcome'], value['reason'], value['attempts'])
    else:
        print('deferred', value['tags_deferred'], 'exit', value['exit_status'])
)";
  return test_support::pythonReads(kReader, path);
}

TEST(PullQuota, TheReportAndTheMetricsCountDeferredTagsApart) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), listOf({"1"}, {"1"}, {}));
  writeFile(workspace.path("records/digests"),
            "alpine:1 quota\nghcr.io/o/gh:1 sha256:" + std::string(64, 'a') + "\n");
  test_support::ProgramOutcome outcome =
      workspace.run({"--skip-unchanged", "--report=report.jsonl", "--metrics=republish.prom"});

  EXPECT_EQ(outcome.exitStatus(), 75) << outcome.err;
  EXPECT_EQ(reportOutcomes(workspace.path("report.jsonl")),
            (Lines{"reg/hub:1 deferred pull rate limit reached at docker.io 0",
                   "reg/gh:1 built not published by this tool before 1", "deferred 1 exit 75"}));
  const std::string metrics = test_support::readFile(workspace.path("republish.prom"));
  EXPECT_NE(metrics.find("\nrepublish_tags{outcome=\"deferred\"} 1\n"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("\nrepublish_tags{outcome=\"failed\"} 0\n"), std::string::npos);
  EXPECT_NE(metrics.find("\nrepublish_run_success 0\n"), std::string::npos);
}

// Runs with `arguments` (a retry after 10 ms) over each list and what became of it.
TEST(PullQuota, ABuildsRefusalDefersUnderOutputSyncAndIsAnOrdinaryFailureOtherwise) {
  struct Case {
    const char* what;
    Lines arguments;
    std::string list;
    std::string log;  // between the start line and the summary
    int images;
    int tags;
    int calls;
    int status;
  } cases[] = {
      {"-O: the refused build and every later tag of its registry are deferred, not retried",
       {"-O"},
       listOf({"quota", "2"}, {"1"}, {"1"}),
       deferred("hub:quota") + deferred("hub:2") + built("gh", "1") + deferred("lib:1"),
       1,
       4,
       2,
       75},
      {"-O: a bare 429 is retried, and fails as any failure",
       {"-O"},
       listOf({"429", "2"}, {}, {}),
       retrying("hub:429") + failed("hub:429") + built("hub", "2"),
       1,
       2,
       3,
       1},
      {"without -O the build's output is not read: a refusal is an ordinary failure",
       {},
       listOf({"quota-anon", "2"}, {}, {}),
       retrying("hub:quota-anon") + failed("hub:quota-anon") + built("hub", "2"),
       1,
       2,
       3,
       1},
      {"-O: a deferral and an error record make a failed run",
       {"-O"},
       listOf({"quota"}, {"exit-3"}, {}),
       deferred("hub:quota") + retrying("gh:exit-3", 3) + failed("gh:exit-3", 3),
       0,
       2,
       3,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace workspace;
    writeFile(workspace.path("images.yaml"), c.list);
    Lines arguments = {"--retries", "1", "--retry-delay", "0.01"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    test_support::ProgramOutcome outcome = workspace.run(arguments);
    EXPECT_EQ(outcome.exitStatus(), c.status) << outcome.err;
    EXPECT_EQ(workspace.log(), "Process started at: <T>\n" + c.log + summary(c.images, c.tags));
    EXPECT_EQ(workspace.calls(), c.calls);
  }

  // A deferred build keeps its Dockerfile, and its output is shown whole, as a failed build's.
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), listOf({"quota"}, {"1"}, {}));
  test_support::ProgramOutcome outcome = workspace.run({"-O"});
  EXPECT_EQ(outcome.exitStatus(), 75);
  EXPECT_EQ(test_support::readFile(workspace.path("Dockerfile.hub:quota")), "FROM alpine:quota\n");
  EXPECT_EQ(outcome.out, "docker out 1\ndocker out 2\n");
  EXPECT_EQ(outcome.err, "docker err 1\n" + kSignedIn + "docker err 2\n");
}

TEST(PullQuota, ClientsInFlightWhenTheRefusalComesFinishAndAreRecorded) {
  // Four builds at once (none gets past its gate before all four have started); the refused one
  // ends first, the others a second later. lib's tag, on the same registry, waits for a slot and
  // is deferred without starting.
  Workspace workspace;
  writeFile(workspace.path("images.yaml"),
            listOf({"gate-4+sleep-1000", "gate-4+quota"}, {"gate-4+sleep-1000", "gate-4+sleep-999"},
                   {"later"}));
  test_support::ProgramOutcome outcome = workspace.run({"-j", "4", "-O"});

  EXPECT_EQ(outcome.exitStatus(), 75) << outcome.err;
  EXPECT_EQ(workspace.calls(), 4);
  std::string log = workspace.log();
  EXPECT_EQ(sortedLines(log),
            sortedLines("Process started at: <T>\n" + deferred("hub:gate-4+quota") +
                        deferred("lib:later") + built("hub", "gate-4+sleep-1000") +
                        built("gh", "gate-4+sleep-1000") + built("gh", "gate-4+sleep-999") +
                        summary(2, 5)));
  // Both deferrals come before any build ends.
  EXPECT_LT(log.find(deferred("lib:later")), log.find("| Image: "));
}

TEST(PullQuota, ARefusalOnATargetLookupIsAnUnknownTargetAndTheTagIsBuilt) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), listOf({"1"}, {}, {}));
  const std::string source = "sha256:" + std::string(64, '1');
  writeFile(workspace.path("records/digests"), "alpine:1 " + source + "\n");
  ASSERT_EQ(workspace.run({"--skip-unchanged"}).exitStatus(), 0);
  // The target's registry refuses to say what it holds now: the tag is built again.
  writeFile(workspace.path("records/digests"), "alpine:1 " + source + "\nreg/hub:1 quota\n");
  workspace.removeLogs();
  test_support::ProgramOutcome outcome = workspace.run({"--skip-unchanged"});
  EXPECT_EQ(outcome.exitStatus(), 0) << outcome.err;
  EXPECT_EQ(workspace.log(), "Process started at: <T>\n" + built("hub", "1") + summary(1, 1));
}

// A plan defers nothing: a refused source lookup is a digest nobody could tell, and the other
// tags of that registry are still looked up.
TEST(PullQuota, APlanReadsARefusalAsAnUnknownDigestAndGoesOn) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), listOf({"1", "2"}, {}, {}));
  const std::string source = "sha256:" + std::string(64, '1');
  writeFile(workspace.path("records/digests"),
            "alpine:1 " + source + "\nalpine:2 " + source + "\n");
  ASSERT_EQ(workspace.run({"--skip-unchanged"}).exitStatus(), 0);
  writeFile(workspace.path("records/digests"), "alpine:1 quota\nalpine:2 " + source + "\n");
  const int callsBefore = workspace.calls();

  test_support::ProgramOutcome plan = workspace.run({"-n", "--skip-unchanged"});
  EXPECT_EQ(plan.exitStatus(), 0) << plan.err;
  EXPECT_NE(plan.out.find("# Build: 'source digest unknown'\n"), std::string::npos) << plan.out;
  // hub:2's source and then its target were asked, after hub:1's refusal.
  EXPECT_EQ(workspace.calls() - callsBefore, 3);
  EXPECT_EQ(workspace.recordList(callsBefore + 2, "argv").back(), "alpine:2");
}

}  // namespace
}  // namespace republish
