// --report against the recording stand-in: every field of built, retried, failed and skipped tags,
// runs that end before their builds, the dry run's plan, a killed run, and the paths refused. Each
// report is read back by Python's json module, line by line, as a program reading it would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "log_text.h"
#include "platform/fd.h"
#include "report_reading.h"
#include "test_support/directory_tree.h"
#include "test_support/files.h"
#include "workspace.h"

namespace republish {
namespace {

using test_support::digest;
using test_support::pushedAt;
using test_support::readFile;
using test_support::Workspace;
using test_support::writeFile;
using Lines = std::vector<std::string>;

// Reads the report as UTF-8 (strictly: a byte that is not fails) and each line as one JSON
// object, and prints each object back compactly in its own key order, its timestamps and
// durations checked for their form and shown as "<T>" and "<D>".
constexpr const char* kReader = R"(
import json, re, sys
stamp = re.compile(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$')
text = open(sys.argv[1], 'rb').read().decode('utf-8')
assert text.endswith('\n'), 'no line feed at the end'
for line in text.split('\n')[:-1]:
    value = json.loads(line)
    assert isinstance(value, dict), line
    for key in ('started', 'completed'):
        if isinstance(value.get(key), str):
            assert stamp.match(value[key]), value[key]
            value[key] = '<T>'
    seconds = value.get('duration_seconds')
    if seconds is not None:
        assert type(seconds) in (int, float) and seconds >= 0, seconds
        value['duration_seconds'] = '<D>'
    print(json.dumps(value, ensure_ascii=False, separators=(',', ':')))
)";

// The report at `path`, as kReader prints it.
Lines readReport(const std::string& path) {
  return test_support::pythonReads(kReader, path);
}

std::string quoted(const std::string& text) {
  return text.empty() ? "null" : "\"" + text + "\"";
}

// A tag's object as read back. Empty texts stand for null.
std::string tagObject(const std::string& name, const std::string& tag, const std::string& platforms,
                      const std::string& outcome, int attempts, const std::string& error = "",
                      const std::string& reason = "", const std::string& sourceDigest = "",
                      const std::string& pushedDigest = "", const std::string& source = "") {
  bool attempted = attempts > 0;
  return R"({"type":"tag","reference":"reg/)" + name + ":" + tag + R"(","image":")" + name +
         R"(","tag":")" + tag + R"(","source":")" + (source.empty() ? name : source) + ":" + tag +
         R"(","platforms":[)" + platforms + R"(],"outcome":")" + outcome + R"(","reason":)" +
         quoted(reason) + R"(,"source_digest":)" + quoted(sourceDigest) + R"(,"pushed_digest":)" +
         quoted(pushedDigest) + R"(,"attempts":)" + std::to_string(attempts) + R"(,"started":)" +
         (attempted ? "\"<T>\"" : "null") + R"(,"duration_seconds":)" +
         (attempted ? "\"<D>\"" : "null") + R"(,"error":)" + quoted(error) + "}";
}

std::string runSummary(const std::string& log, int processed, int built, int skipped, int failed,
                       int images, int status, const std::string& errors = "") {
  return R"({"type":"summary","dry_run":false,"started":"<T>","completed":"<T>","log":")" + log +
         R"(","tags_processed":)" + std::to_string(processed) + R"(,"tags_built":)" +
         std::to_string(built) + R"(,"tags_skipped":)" + std::to_string(skipped) +
         R"(,"tags_failed":)" + std::to_string(failed) + R"(,"tags_deferred":0)" +
         R"(,"images_built":)" + std::to_string(images) +
         R"(,"duration_seconds":"<D>","exit_status":)" + std::to_string(status) + R"(,"errors":[)" +
         errors + "]}";
}

// The one build log of the workspace, by name.
std::string logName(const Workspace& workspace) {
  std::vector<std::string> names = workspace.logNames();
  EXPECT_EQ(names.size(), 1u);
  return names.empty() ? "" : names[0];
}

constexpr const char* kOneTag = R"(target: reg
images:
  - name: app
    tags:
      - tag: "1"
)";

TEST(Report, BuiltRetriedAndFailedTagsOfAPlainRunAndANameThatIsNoUtf8) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), R"(target: reg
images:
  - name: app
    from: src
    tags:
      - tag: "1"
        platforms: [linux/amd64, linux/arm64]
      - tag: fail-until-2
      - tag: exit-3
  - name: !!binary Ymlu//4BeA==
    tags:
      - tag: "1"
)");
  ASSERT_EQ(mkdir(workspace.path("out").c_str(), 0755), 0);
  EXPECT_EQ(workspace.run({"--retries=1", "--retry-delay=0.01", "--report=out/report.jsonl"})
                .exitStatus(),
            1);
  // Bytes that are no UTF-8 each become U+FFFD; a control character is escaped.
  const std::string odd = "bin\xEF\xBF\xBD\xEF\xBF\xBD\\u0001x";
  EXPECT_EQ(readReport(workspace.path("out/report.jsonl")),
            (Lines{tagObject("app", "1", R"("linux/amd64","linux/arm64")", "built", 1, "", "", "",
                             "", "src"),
                   tagObject("app", "fail-until-2", "", "built", 2, "", "", "", "", "src"),
                   tagObject("app", "exit-3", "", "failed", 2,
                             "Error building image app:exit-3 for platforms : exit status 3", "",
                             "", "", "src"),
                   tagObject(odd, "1", "", "built", 1),
                   runSummary(logName(workspace), 4, 3, 0, 1, 2, 1)}));
  // No temporary is left beside it.
  EXPECT_EQ(test_support::treeEntries(workspace.path("out")),
            std::set<std::string>{"report.jsonl"});
}

TEST(Report, SkipUnchangedGivesReasonsAndDigestsAndASkippedTagItsRecordedDigest) {
  Workspace workspace;
  workspace.environment.push_back("TMPDIR=" + workspace.directory());
  writeFile(workspace.path("images.yaml"), R"(target: reg
images:
  - name: app
    from: src
    tags:
      - tag: "1"
      - tag: "2"
)");
  writeFile(workspace.path("records/digests"), "src:1 " + digest('1') + "\n");
  workspace.arguments = {"--skip-unchanged", "--report=report.jsonl"};
  // Built: src:1 pinned (call 1 its lookup, 2 its build); src:2 unknown (call 3), built unpinned.
  EXPECT_EQ(workspace.run().exitStatus(), 0);
  std::string log = logName(workspace);
  EXPECT_EQ(readReport(workspace.path("report.jsonl")),
            (Lines{tagObject("app", "1", "", "built", 1, "", "not published by this tool before",
                             digest('1'), pushedAt(2), "src"),
                   tagObject("app", "2", "", "built", 1, "", "not published by this tool before",
                             "", pushedAt(4), "src"),
                   runSummary(log, 2, 2, 0, 0, 1, 0)}));

  // app:1 unchanged: skipped with what was recorded (calls 5 and 6, its source and target).
  // app:2 still unknown upstream: rebuilt (call 7 its lookup, 8 its build); an unpinned build is
  // never recorded, so it is still new to the state.
  EXPECT_EQ(workspace.run().exitStatus(), 0);
  EXPECT_EQ(readReport(workspace.path("report.jsonl")),
            (Lines{tagObject("app", "1", "", "skipped", 0, "", "", digest('1'), pushedAt(2), "src"),
                   tagObject("app", "2", "", "built", 1, "", "not published by this tool before",
                             "", pushedAt(8), "src"),
                   runSummary(log, 2, 1, 1, 0, 1, 0)}));
}

TEST(Report, ARunThatEndsBeforeItsBuildsWritesItsSummaryAloneWithItsErrors) {
  struct Case {
    const char* what;
    bool list;
    bool lockHeld;
    Lines operands;
    std::string error;
  } cases[] = {
      {"no list",
       false,
       false,
       {},
       "Error reading YAML file: open images.yaml: no such file or directory"},
      {"the lock held",
       true,
       true,
       {},
       "Error locking working directory: another run is in progress here"},
      {"an operand matching nothing",
       true,
       false,
       {"nope", "app"},
       "Error selecting images: no entry of images.yaml matches 'nope'"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    Workspace workspace;
    if (each.list) writeFile(workspace.path("images.yaml"), kOneTag);
    Fd held;
    if (each.lockHeld) {
      held.reset(open(workspace.directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_EQ(flock(held.get(), LOCK_EX | LOCK_NB), 0);
    }
    Lines arguments = {"--report=report.jsonl"};
    arguments.insert(arguments.end(), each.operands.begin(), each.operands.end());
    EXPECT_EQ(workspace.run(arguments).exitStatus(), 1);
    EXPECT_EQ(workspace.calls(), 0);
    EXPECT_EQ(workspace.log(), "Process started at: <T>\n<T> | " + each.error + "\n");
    EXPECT_EQ(readReport(workspace.path("report.jsonl")),
              Lines{runSummary(logName(workspace), 0, 0, 0, 0, 0, 1, quoted(each.error))});
  }
}

TEST(Report, ADryRunWritesItsPlanAndAnEarlyEndItsSummary) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), kOneTag);
  test_support::ProgramOutcome planned = workspace.run({"-n", "--report=plan.jsonl"});
  EXPECT_EQ(planned.exitStatus(), 0) << planned.err;
  EXPECT_NE(planned.out.find(" buildx build --push"), std::string::npos);
  EXPECT_EQ(readReport(workspace.path("plan.jsonl")),
            (Lines{tagObject("app", "1", "", "build", 0),
                   R"({"type":"summary","dry_run":true,"tags_processed":1,"tags_to_build":1,)"
                   R"("tags_up_to_date":0,"tags_deferred":0,"exit_status":0,"errors":[]})"}));

  EXPECT_EQ(workspace.run({"-n", "--report=plan.jsonl", "nope"}).exitStatus(), 1);
  EXPECT_EQ(
      readReport(workspace.path("plan.jsonl")),
      Lines{
          R"({"type":"summary","dry_run":true,"tags_processed":0,"tags_to_build":0,)"
          R"("tags_up_to_date":0,"tags_deferred":0,"exit_status":1,"errors":["Error selecting images: )"
          R"(no entry of images.yaml matches 'nope'"]})"});
  EXPECT_EQ(workspace.calls(), 0);
  EXPECT_TRUE(workspace.logNames().empty());
}

TEST(Report, AKilledRunLeavesThePreviousReportWhole) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), R"(target: reg
images:
  - name: app
    tags:
      - tag: block
)");
  writeFile(workspace.path("report.jsonl"), "the previous report\n");
  test_support::RunningProgram tool = workspace.start({"--report=report.jsonl"});
  ASSERT_EQ(workspace.waitForBlockedCalls(1, 1).size(), 1u) << "the build never started";
  // The tool with its client, as a service manager kills a job: a client left blocked would
  // outlive the test.
  ASSERT_EQ(kill(-tool.pid(), SIGKILL), 0);
  EXPECT_EQ(tool.finish().killedBy(), SIGKILL);
  EXPECT_EQ(readFile(workspace.path("report.jsonl")), "the previous report\n");
  for (const std::string& entry : test_support::treeEntries(workspace.directory(), {"records"}))
    EXPECT_EQ(entry.find("report.jsonl."), std::string::npos) << entry;
}

TEST(Report, ThePathsOfTheRunsOwnFilesAreRefusedAndTheBuildsGoOn) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), kOneTag);
  ASSERT_EQ(workspace.run().exitStatus(), 0);  // the day's log, to name
  const std::string log = logName(workspace);
  ASSERT_EQ(symlink(log.c_str(), workspace.path("log-link").c_str()), 0);
  writeFile(workspace.path("republish.state"), "republish-state 1\n");
  struct Case {
    Lines arguments;
    std::string refusal;
  } cases[] = {
      {{"--report=./images.yaml"}, "./images.yaml: refusing to overwrite the image list"},
      {{"--report=log-link"}, "log-link: refusing to overwrite the build log"},
      {{"--skip-unchanged", "--report=republish.state"},
       "republish.state: refusing to overwrite the state file"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.refusal);
    workspace.removeLogs();
    std::string list = readFile(workspace.path("images.yaml"));
    EXPECT_EQ(workspace.run(each.arguments).exitStatus(), 1);
    std::string written = workspace.log();
    // Said right after the lock, and the build made all the same.
    EXPECT_TRUE(written.starts_with(
        "Process started at: <T>\n<T> | Error writing report: " + each.refusal + "\n"))
        << written;
    EXPECT_NE(written.find("| Image: app | Tag: 1 |"), std::string::npos) << written;
    EXPECT_EQ(readFile(workspace.path("images.yaml")), list);
  }
  EXPECT_TRUE(readFile(workspace.path("republish.state")).starts_with("republish-state 1\n"));

  // A dry run says it on standard error and still prints its whole script.
  test_support::ProgramOutcome dry = workspace.run({"-n", "--report=images.yaml"});
  EXPECT_EQ(dry.exitStatus(), 1);
  EXPECT_EQ(dry.err, "Error writing report: images.yaml: refusing to overwrite the image list\n");
  EXPECT_NE(dry.out.find(" buildx build --push"), std::string::npos);
  EXPECT_EQ(readFile(workspace.path("images.yaml")), kOneTag);
}

TEST(Report, AReportThatCannotBeWrittenIsAnErrorRecordBeforeTheSummary) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), kOneTag);
  EXPECT_EQ(workspace.run({"--report=missing/report.jsonl"}).exitStatus(), 1);
  EXPECT_EQ(workspace.log(),
            "Process started at: <T>\n"
            "<T> | Image: app | Tag: 1 | Platforms:  | Pushed to: reg/app:1 | Duration: <D>\n"
            "<T> | Error writing report: write missing/report.jsonl: no such file or directory\n" +
                test_support::summary(1, 1));

  test_support::ProgramOutcome dry = workspace.run({"-n", "--report=missing/report.jsonl"});
  EXPECT_EQ(dry.exitStatus(), 1);
  EXPECT_EQ(dry.err,
            "Error writing report: write missing/report.jsonl: no such file or directory\n");
  EXPECT_NE(dry.out.find(" buildx build --push"), std::string::npos);
}

}  // namespace
}  // namespace republish
