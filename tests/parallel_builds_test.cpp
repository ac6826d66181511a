// Parallel builds and retries, end to end: the built republish with -j, --retries and
// --retry-delay against the recording stand-in, which notes when each client started and ended.
// Every check of timing is one of order or overlap between those notes, never of wall-clock
// length, so that the tests hold under a memory checker and the sanitizers too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "log_text.h"
#include "test_support/files.h"
#include "workspace.h"

namespace republish {
namespace {

using test_support::exists;
using test_support::lines;
using test_support::readFile;
using test_support::summary;
using test_support::Workspace;
using test_support::writeFile;
using Lines = std::vector<std::string>;

// One call of the stand-in, as it recorded it.
struct Call {
  Lines argv;
  std::string dockerfile;
  int64_t start = 0;
  int64_t end = -1;  // -1 when a signal ended it
};

// Every call the stand-in recorded in `workspace`, in the order they began.
std::vector<Call> callsIn(const Workspace& workspace) {
  std::vector<Call> result;
  for (int call = 1, calls = workspace.calls(); call <= calls; ++call) {
    Call& c = result.emplace_back();
    c.argv = workspace.recordList(call, "argv");
    c.dockerfile = workspace.record(call, "dockerfile");
    long long start = 0, end = -1;
    sscanf(workspace.record(call, "times").c_str(), "%lld %lld", &start, &end);
    c.start = start;
    c.end = end;
  }
  std::sort(result.begin(), result.end(),
            [](const Call& a, const Call& b) { return a.start < b.start; });
  return result;
}

std::string built(const std::string& name, const std::string& tag, const std::string& platforms) {
  return "<T> | Image: " + name + " | Tag: " + tag + " | Platforms: " + platforms +
         " | Pushed to: reg/" + name + ":" + tag + " | Duration: <D>";
}

// The most calls whose recorded lifetimes overlap at one moment. A client's own lifetime lies
// within the time the tool counts it as running, so this never overstates the tool's count.
int mostAtOnce(const std::vector<Call>& calls) {
  int most = 0;
  for (const Call& a : calls) {
    int atOnce = 0;
    for (const Call& b : calls) atOnce += b.start <= a.start && a.start < b.end;
    most = std::max(most, atOnce);
  }
  return most;
}

class ParallelBuilds : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return workspace_.path(name); }

  // Runs republish with `arguments` in the workspace; returns its exit status, or -1 when it did
  // not exit.
  int run(const Lines& arguments) { return workspace_.run(arguments).exitStatus(); }

  // Every call the stand-in recorded, in the order they began.
  std::vector<Call> calls() const { return callsIn(workspace_); }

  // The day's log, masked; removed, so that the next run starts a fresh one.
  std::string takeLog() { return workspace_.takeLog(); }

  Workspace workspace_;
};

// "t<i>+gate-<jobs>". Not built with std::to_string after a literal, which g++ 12 at -O3 warns
// about wrongly.
std::string gatedTag(int i, int jobs) {
  char tag[32];
  snprintf(tag, sizeof tag, "t%d+gate-%d", i, jobs);
  return tag;
}

TEST_F(ParallelBuilds, UpToNClientsRunAtOnceAndNIsReached) {
  for (int jobs : {2, 5}) {
    SCOPED_TRACE(jobs);
    // The first `jobs` clients can only get past their gate once that many run at once.
    std::string list = "target: reg\nimages:\n  - name: app\n    tags:\n";
    Lines expected;
    const int tags = 2 * jobs + 1;
    for (int i = 0; i < tags; ++i) {
      list += "      - tag: " + gatedTag(i, jobs) + "\n        platforms: [linux/amd64]\n";
      expected.push_back(built("app", gatedTag(i, jobs), "linux/amd64"));
    }
    // A workspace for each: the gates count the calls recorded there.
    Workspace workspace;
    writeFile(workspace.path("images.yaml"), list);

    EXPECT_EQ(workspace.run({"-j", std::to_string(jobs)}).exitStatus(), 0);
    std::vector<Call> recorded = callsIn(workspace);
    ASSERT_EQ(recorded.size(), static_cast<size_t>(tags));
    EXPECT_EQ(mostAtOnce(recorded), jobs);

    // Every record whole, one per tag in the order the builds ended, the summary last.
    Lines log = lines(workspace.log());
    ASSERT_EQ(log.size(), static_cast<size_t>(tags + 5));
    EXPECT_EQ(log.front(), "Process started at: <T>");
    Lines records(log.begin() + 1, log.end() - 4);
    std::sort(records.begin(), records.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(records, expected);
    Lines tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, lines(summary(1, tags)));
    for (int i = 0; i < tags; ++i)
      EXPECT_FALSE(exists(workspace.path("Dockerfile.app:" + gatedTag(i, jobs))));
  }
}

TEST_F(ParallelBuilds, LookupsAndBuildsOfSkippingTagsShareTheJobs) {
  // Eight tags whose sources the stand-in knows; every lookup takes a moment, so that they meet
  // (never more than four at once; the gated tests show that N is reached).
  std::string list = "target: reg\nimages:\n  - name: app\n    tags:\n";
  std::string digests;
  const int tags = 8;
  for (int i = 0; i < tags; ++i) {
    list += "      - tag: t" + std::to_string(i) + "\n";
    digests += "app:t" + std::to_string(i) + " sha256:" + std::string(64, 'a') + "\n";
  }
  writeFile(path("images.yaml"), list);
  writeFile(path("records/digests"), digests);
  workspace_.environment.push_back("FAKE_DOCKER_INSPECT_MS=100");

  // First: a lookup and a build per tag; then two lookups per tag and nothing built.
  ASSERT_EQ(run({"-j", "4", "--skip-unchanged"}), 0);
  std::vector<Call> first = calls();
  ASSERT_EQ(first.size(), static_cast<size_t>(2 * tags));
  EXPECT_LE(mostAtOnce(first), 4);
  EXPECT_GE(mostAtOnce(first), 2);
  EXPECT_EQ(lines(takeLog()).size(), static_cast<size_t>(tags + 5));

  ASSERT_EQ(run({"-j", "4", "--skip-unchanged"}), 0);
  std::vector<Call> all = calls();
  std::vector<Call> second(all.begin() + 2 * tags, all.end());
  ASSERT_EQ(second.size(), static_cast<size_t>(2 * tags));
  for (const Call& call : second) EXPECT_EQ(call.argv[2], "imagetools");
  EXPECT_LE(mostAtOnce(second), 4);
  EXPECT_GE(mostAtOnce(second), 2);
  Lines log = lines(takeLog());
  ASSERT_EQ(log.size(), static_cast<size_t>(tags + 5));
  for (int i = 1; i <= tags; ++i)
    EXPECT_TRUE(log[i].starts_with("<T> | Skipped image app:t")) << log[i];
  EXPECT_EQ(Lines(log.end() - 4, log.end()), lines(summary(0, tags)));
}

TEST_F(ParallelBuilds, TagsWithOneDockerfilePathNeverOverlapAndEachWritesItsOwn) {
  // Three entries whose Dockerfiles clean to one path, each from its own source, between tags of
  // their own; the third names its image so that the path cleans to the same one.
  writeFile(path("images.yaml"), R"(target: reg
images:
  - name: a
    from: one
    tags:
      - tag: 1+sleep-50
      - tag: 2+sleep-50
      - tag: 1+sleep-50
  - name: b
    tags:
      - tag: 3+sleep-50
  - name: x/../Dockerfile.a
    from: three
    tags:
      - tag: 1+sleep-50
)");
  EXPECT_EQ(run({"--jobs=4"}), 0);
  std::vector<Call> shared;
  for (const Call& call : calls())
    if (call.argv.at(9) == "Dockerfile.a:1+sleep-50") shared.push_back(call);
  ASSERT_EQ(shared.size(), 3u);
  // One after the other, in list order, each client reading the Dockerfile of its own entry.
  EXPECT_EQ(mostAtOnce(shared), 1);
  EXPECT_EQ(shared[0].dockerfile, "FROM one:1+sleep-50\n");
  EXPECT_EQ(shared[1].dockerfile, "FROM one:1+sleep-50\n");
  EXPECT_EQ(shared[2].dockerfile, "FROM three:1+sleep-50\n");
  EXPECT_EQ(shared[2].argv.at(7), "reg/x/../Dockerfile.a:1+sleep-50");
  EXPECT_EQ(calls().size(), 5u);
  EXPECT_FALSE(exists(path("Dockerfile.a:1+sleep-50")));
  Lines log = lines(takeLog());
  EXPECT_EQ(Lines(log.end() - 4, log.end()), lines(summary(3, 5)));
}

TEST_F(ParallelBuilds, AFailingTagAmongSuccessesKeepsItsDockerfileAndTheExitStatus) {
  writeFile(path("images.yaml"), R"(target: reg
images:
  - name: app
    tags:
      - tag: 1+sleep-50
      - tag: 2+exit-3
      - tag: 3+sleep-50
      - tag: "4"
  - name: bad
    tags:
      - tag: kill-9
        platforms: [linux/arm64]
  - name: lib/sub
    tags:
      - tag: "5"
)");
  EXPECT_EQ(run({"-j3"}), 1);
  Lines log = lines(takeLog());
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log.front(), "Process started at: <T>");
  Lines records(log.begin() + 1, log.end() - 4);
  Lines expected = {
      built("app", "1+sleep-50", ""),
      "<T> | Error building image app:2+exit-3 for platforms : exit status 3",
      built("app", "3+sleep-50", ""),
      built("app", "4", ""),
      "<T> | Error building image bad:kill-9 for platforms linux/arm64: signal: killed",
      // Takes no slot: never started.
      "<T> | Error generating Dockerfile for lib/sub:5: open Dockerfile.lib/sub:5: no such file "
      "or directory",
  };
  std::sort(records.begin(), records.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(records, expected);
  EXPECT_EQ(Lines(log.end() - 4, log.end()), lines(summary(1, 6)));

  EXPECT_EQ(readFile(path("Dockerfile.app:2+exit-3")), "FROM app:2+exit-3\n");
  EXPECT_EQ(readFile(path("Dockerfile.bad:kill-9")), "FROM bad:kill-9\n");
  for (const char* removed :
       {"Dockerfile.app:1+sleep-50", "Dockerfile.app:3+sleep-50", "Dockerfile.app:4"})
    EXPECT_FALSE(exists(path(removed))) << removed;
  EXPECT_EQ(calls().size(), 5u);
}

TEST_F(ParallelBuilds, RetriesUntilSuccessOrTheLastAttemptWithDoublingDelays) {
  writeFile(path("images.yaml"), R"(target: reg
images:
  - name: app
    tags:
      - tag: a+fail-until-2
        platforms: [linux/amd64]
      - tag: b+fail-until-3
        platforms: [linux/amd64]
      - tag: c+kill-9
        platforms: [linux/amd64]
)");
  // One job: the records come in list order.
  EXPECT_EQ(run({"--retries", "2", "--retry-delay", "0.05"}), 1);
  const std::string retrying = "<T> | Retrying image app:";
  EXPECT_EQ(takeLog(),
            "Process started at: <T>\n" + retrying +
                "a+fail-until-2 for platforms linux/amd64 in 50ms: exit status 1\n" +
                built("app", "a+fail-until-2", "linux/amd64") + "\n" + retrying +
                "b+fail-until-3 for platforms linux/amd64 in 50ms: exit status 1\n" + retrying +
                "b+fail-until-3 for platforms linux/amd64 in 100ms: exit status 1\n" +
                built("app", "b+fail-until-3", "linux/amd64") + "\n" + retrying +
                "c+kill-9 for platforms linux/amd64 in 50ms: signal: killed\n" + retrying +
                "c+kill-9 for platforms linux/amd64 in 100ms: signal: killed\n" +
                "<T> | Error building image app:c+kill-9 for platforms linux/amd64: signal: "
                "killed\n" +
                summary(1, 3));
  EXPECT_FALSE(exists(path("Dockerfile.app:a+fail-until-2")));
  EXPECT_FALSE(exists(path("Dockerfile.app:b+fail-until-3")));
  EXPECT_EQ(readFile(path("Dockerfile.app:c+kill-9")), "FROM app:c+kill-9\n");

  // Each attempt found the Dockerfile in place, and waited its delay after the one before.
  std::vector<Call> recorded = calls();
  ASSERT_EQ(recorded.size(), 8u);
  const int64_t kMillisecond = 1'000'000;
  const int64_t delays[] = {50, 0, 50, 100, 0, 50, 100};  // before calls 2 to 8; 0: a new tag
  for (size_t i = 1; i < recorded.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(recorded[i].dockerfile,
              "FROM app:" + recorded[i].argv.at(7).substr(std::string("reg/app:").size()) + "\n");
    const Call& before = recorded[i - 1];
    int64_t previousEnd = before.end >= 0 ? before.end : before.start;
    EXPECT_GE(recorded[i].start - previousEnd, delays[i - 1] * kMillisecond);
  }

  // A tag built on a later attempt counts as built: with nothing else failing the status is 0.
  writeFile(path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: d+fail-until-2\n");
  EXPECT_EQ(run({"-j", "2", "--retries=1", "--retry-delay=0"}), 0);
  EXPECT_EQ(takeLog(), "Process started at: <T>\n" + retrying +
                           "d+fail-until-2 for platforms  in 0s: exit status 1\n" +
                           built("app", "d+fail-until-2", "") + "\n" + summary(1, 1));
}

TEST_F(ParallelBuilds, FailuresToStartAreNotRetried) {
  writeFile(path("images.yaml"), R"(target: reg
images:
  - name: app
    tags:
      - tag: u+uninstall+exit-1
      - tag: "2"
)");
  // The first attempt removes the client and fails; its retry cannot find one and ends the tag,
  // and the next tag is not retried either.
  EXPECT_EQ(run({"--retries", "3", "--retry-delay", "0"}), 1);
  const std::string notFound = "exec: \"docker\": executable file not found in $PATH";
  EXPECT_EQ(takeLog(),
            "Process started at: <T>\n"
            "<T> | Retrying image app:u+uninstall+exit-1 for platforms  in 0s: exit status 1\n"
            "<T> | Error building image app:u+uninstall+exit-1 for platforms : " +
                notFound + "\n<T> | Error building image app:2 for platforms : " + notFound + "\n" +
                summary(0, 2));
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(readFile(path("Dockerfile.app:u+uninstall+exit-1")), "FROM app:u+uninstall+exit-1\n");
}

}  // namespace
}  // namespace republish
