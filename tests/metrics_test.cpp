// --metrics against the recording stand-in: the file while the builds run and at the end, each
// accepted by the collector's own checker, the last success carried from run to run, a path the
// run must keep, a file that cannot be written, and a dry run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "log_text.h"
#include "test_support/files.h"
#include "workspace.h"

namespace republish {
namespace {

using test_support::exists;
using test_support::masked;
using test_support::ProgramOutcome;
using test_support::readFile;
using test_support::summary;
using test_support::Workspace;
using test_support::writeFile;
using Samples = std::map<std::string, std::string>;

// A gate that keeps app:1 building until the test lets it go, a failure and a quick success.
constexpr const char* kList = R"(target: reg
images:
  - name: app
    tags:
      - tag: 1+block
      - tag: exit-3
  - name: tools
    tags:
      - tag: "2"
)";

std::string built(const std::string& name, const std::string& tag) {
  return "<T> | Image: " + name + " | Tag: " + tag + " | Platforms:  | Pushed to: reg/" + name +
         ":" + tag + " | Duration: <D>\n";
}

// The samples of a metrics file by name (labels included), each gauge checked to come with its
// HELP and TYPE lines first.
Samples samplesIn(const std::string& text) {
  Samples samples;
  std::string described;
  for (const std::string& line : test_support::lines(text)) {
    std::smatch match;
    if (std::regex_match(line, match, std::regex("# HELP (\\w+) .+"))) {
      described = match[1];
    } else if (std::regex_match(line, match, std::regex("# TYPE (\\w+) gauge"))) {
      EXPECT_EQ(match[1], described);
    } else if (std::regex_match(line, match, std::regex("((\\w+)(\\{[^}]*\\})?) (\\S+)"))) {
      EXPECT_EQ(match[2], described) << line;
      samples[match[1]] = match[4];
    } else {
      ADD_FAILURE() << "not a line of the format: " << line;
    }
  }
  return samples;
}

double seconds(const Samples& samples, const std::string& name) {
  auto found = samples.find(name);
  return found == samples.end() ? -1 : std::stod(found->second);
}

// What the collector's checker says of `path`: nothing when it finds no problem.
std::string promtoolProblems(const std::string& path) {
#ifdef PROMTOOL
  ProgramOutcome outcome =
      test_support::runProgram({"/bin/sh", "-c", PROMTOOL " check metrics < \"$0\" 2>&1", path},
                               "/", {"PATH=/usr/bin:/bin"});
  return outcome.exitStatus() == 0
             ? outcome.out
             : "exit " + std::to_string(outcome.exitStatus()) + ": " + outcome.out;
#else
  (void)path;
  return "";
#endif
}

TEST(Metrics, TheFileWhileTheBuildsRunAndAtTheEndCarryingTheLastSuccess) {
#ifndef PROMTOOL
  GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
#endif
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), kList);
  const std::string path = workspace.path("republish.prom");
  writeFile(path, "republish_last_success_timestamp_seconds 1700000000.5\n");
  const time_t before = time(nullptr);

  // A run with a failure: the start file while app:1 builds, then the end file.
  test_support::RunningProgram running = workspace.start({"--metrics=republish.prom"});
  ASSERT_EQ(workspace.waitForBlockedCalls(1, 1).size(), 1u);
  const std::string atStart = readFile(path);
  EXPECT_EQ(promtoolProblems(path), "");
  workspace.release();
  ProgramOutcome outcome = running.finish();
  const time_t after = time(nullptr);
  EXPECT_EQ(outcome.exitStatus(), 1);
  EXPECT_EQ(promtoolProblems(path), "");

  Samples start = samplesIn(atStart);
  EXPECT_GE(seconds(start, "republish_run_start_timestamp_seconds"), before);
  EXPECT_LE(seconds(start, "republish_run_start_timestamp_seconds"), after + 1);
  start.erase("republish_run_start_timestamp_seconds");
  EXPECT_EQ(start, (Samples{{"republish_run_in_progress", "1"},
                            {"republish_last_success_timestamp_seconds", "1700000000.5"}}));

  Samples end = samplesIn(readFile(path));
  EXPECT_EQ(end["republish_run_start_timestamp_seconds"],
            samplesIn(atStart)["republish_run_start_timestamp_seconds"]);
  const double ended = seconds(end, "republish_run_end_timestamp_seconds");
  EXPECT_GE(ended, seconds(end, "republish_run_start_timestamp_seconds"));
  EXPECT_LE(ended, after + 1);
  EXPECT_GE(seconds(end, "republish_run_duration_seconds"), 0);
  EXPECT_LE(seconds(end, "republish_run_duration_seconds"), after - before + 1);
  for (const char* name : {"republish_run_start_timestamp_seconds",
                           "republish_run_end_timestamp_seconds", "republish_run_duration_seconds"})
    end.erase(name);
  EXPECT_EQ(end, (Samples{{"republish_run_in_progress", "0"},
                          {"republish_run_success", "0"},
                          {"republish_last_success_timestamp_seconds", "1700000000.5"},
                          {"republish_tags{outcome=\"built\"}", "2"},
                          {"republish_tags{outcome=\"skipped\"}", "0"},
                          {"republish_tags{outcome=\"failed\"}", "1"},
                          {"republish_tags{outcome=\"deferred\"}", "0"},
                          {"republish_images_built", "2"}}));
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0644 & ~mask);

  // A run that succeeds is the new last success; one that ends before its builds carries it.
  EXPECT_EQ(workspace.run({"--metrics", "republish.prom", "tools"}).exitStatus(), 0);
  Samples succeeded = samplesIn(readFile(path));
  EXPECT_EQ(succeeded["republish_run_success"], "1");
  EXPECT_EQ(succeeded["republish_last_success_timestamp_seconds"],
            succeeded["republish_run_end_timestamp_seconds"]);
  EXPECT_EQ(workspace.run({"--metrics=republish.prom", "nope"}).exitStatus(), 1);
  EXPECT_EQ(promtoolProblems(path), "");
  Samples early = samplesIn(readFile(path));
  EXPECT_EQ(early["republish_run_success"], "0");
  EXPECT_EQ(early["republish_last_success_timestamp_seconds"],
            succeeded["republish_last_success_timestamp_seconds"]);
  EXPECT_EQ(early["republish_tags{outcome=\"built\"}"], "0");
  EXPECT_EQ(early["republish_run_in_progress"], "0");
}

TEST(Metrics, APathTheRunMustKeepIsRefusedOnceAndTheBuildsGoOn) {
  Workspace workspace;
  const std::string list = "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n";
  writeFile(workspace.path("images.yaml"), list);
  char day[16];
  const time_t now = time(nullptr);
  tm utc;
  strftime(day, sizeof day, "%Y%m%d", gmtime_r(&now, &utc));
  const std::string log = std::string("build_") + day + ".log";
  writeFile(workspace.path("republish.state"), "republish-state 1\n");
  ASSERT_EQ(link(workspace.path("republish.state").c_str(), workspace.path("state.prom").c_str()),
            0);
  struct Case {
    std::string metrics;
    std::string refusal;
  } cases[] = {
      // Another name of the same file; first, since the run's rewrite gives the state file a
      // new one.
      {"state.prom", "state.prom: refusing to overwrite the state file"},
      {"images.yaml", "images.yaml: refusing to overwrite the image list"},
      {"sub/../" + log, "sub/../" + log + ": refusing to overwrite the build log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metrics);
    const std::string kept = readFile(workspace.path(c.metrics));
    ProgramOutcome outcome = workspace.run({"--skip-unchanged", "--metrics", c.metrics});
    EXPECT_EQ(outcome.exitStatus(), 1);
    // Midnight between the name above and the run: its log is another day's.
    if (workspace.logNames() != std::vector<std::string>{log}) continue;
    const std::string logText = masked(workspace.takeLog());
    EXPECT_EQ(logText.substr(0, logText.find("<T> | Image")),
              "Process started at: <T>\n<T> | Error writing metrics: " + c.refusal + "\n");
    EXPECT_NE(logText.find(built("app", "1")), std::string::npos) << logText;
    if (!c.metrics.ends_with(".log")) {
      EXPECT_EQ(readFile(workspace.path(c.metrics)), kept);
    }
  }
}

TEST(Metrics, AFileThatCannotBeWrittenIsAnErrorRecordEachTimeAndTheBuildsGoOn) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n");
  ProgramOutcome outcome = workspace.run({"--metrics=missing/republish.prom"});
  EXPECT_EQ(outcome.exitStatus(), 1);
  const std::string error =
      "<T> | Error writing metrics: write missing/republish.prom: no such file or directory\n";
  EXPECT_EQ(workspace.log(),
            "Process started at: <T>\n" + error + built("app", "1") + error + summary(1, 1));
  EXPECT_FALSE(exists(workspace.path("missing")));
}

TEST(Metrics, ADryRunWritesNothingAndRefusesWhatARunWouldRefuse) {
  Workspace workspace;
  const std::string list = "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n";
  writeFile(workspace.path("images.yaml"), list);
  ProgramOutcome outcome = workspace.run({"--dry-run", "--metrics=republish.prom"});
  EXPECT_EQ(outcome.exitStatus(), 0) << outcome.err;
  EXPECT_FALSE(exists(workspace.path("republish.prom")));
  EXPECT_EQ(workspace.calls(), 0);

  // The script is still printed whole, and the list is left as it is.
  ProgramOutcome refused = workspace.run({"--dry-run", "--metrics=./images.yaml"});
  EXPECT_EQ(refused.exitStatus(), 1);
  EXPECT_EQ(refused.err,
            "Error writing metrics: ./images.yaml: refusing to overwrite the image list\n");
  EXPECT_EQ(refused.out, outcome.out);
  EXPECT_EQ(readFile(workspace.path("images.yaml")), list);
}

}  // namespace
}  // namespace republish
