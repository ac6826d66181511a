// Runs the built republish in a temporary working directory, with a recording stand-in for the
// Docker client first on PATH, and checks the log, the files left behind, the exit status, what
// reached standard output and error, and what the client was handed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "log_text.h"
#include "test_support/files.h"
#include "tool_harness.h"
#include "workspace.h"

namespace republish {
namespace {

using namespace std::string_literals;
using test_support::exists;
using test_support::Input;
using test_support::ProgramOutcome;
using test_support::readFile;
using test_support::summary;
using test_support::writeFile;
using Lines = std::vector<std::string>;

class EndToEnd : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return workspace_.path(name); }

  // Runs republish in the workspace with input from a file with text in it (which the client must
  // never see) and hang-up and interrupt ignored, as under nohup or in a background job: the tool
  // must leave both ignored for the client. Or with input closed and no signal ignored.
  // `prepare` runs in the child just before the tool is executed.
  ProgramOutcome run(Input input = Input::kText, const std::function<void()>& prepare = {}) {
    return workspace_.run({}, {.input = input, .prepare = [input, prepare] {
                                 if (input == Input::kText) {
                                   signal(SIGHUP, SIG_IGN);
                                   signal(SIGINT, SIG_IGN);
                                 }
                                 if (prepare) prepare();
                               }});
  }

  // The day's log, masked; there must be exactly one.
  std::string log() const {
    Lines names = workspace_.logNames();
    EXPECT_EQ(names.size(), 1u);
    if (names.size() != 1) return "";
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(build_\d{8}\.log)"))) << names[0];
    return workspace_.log();
  }

  test_support::Workspace workspace_;
};

// A list of two tags, the first built and the second failing, and the log a run of it writes:
// for the tests of how the tool was started, where the outcome itself must not change.
constexpr const char* kOneBuiltOneFailing = R"(target: reg
images:
  - name: app
    tags:
      - tag: "1"
      - tag: exit-3
)";
const std::string kOneBuiltOneFailingLog =
    "Process started at: <T>\n"
    "<T> | Image: app | Tag: 1 | Platforms:  | Pushed to: reg/app:1 | Duration: <D>\n"
    "<T> | Error building image app:exit-3 for platforms : exit status 3\n" +
    summary(1, 2);

TEST_F(EndToEnd, FullRunWithSuccessesAndEveryKindOfFailure) {
  writeFile(path("images.yaml"), R"(target: reg.example/ns
images:
  - name: app
    tags:
      - tag: "1.0"
        platforms: [linux/amd64, linux/arm64]
      - tag: exit-3
        platforms: [linux/amd64]
      - tag: x/..
        platforms: [linux/amd64]
  - name: tools
    from: docker.io/library/alpine
    tags:
      - tag: kill-9
        platforms: []
      - tag: kill-15
        platforms: [linux/s390x]
  - name: lib/sub
    tags:
      - tag: "2"
        platforms: [linux/amd64]
  - name: none
    tags: []
  - name: kept
    tags:
      - tag: dirify
        platforms: [linux/amd64]
)");
  ProgramOutcome outcome = run();

  EXPECT_EQ(log(),
            "Process started at: <T>\n"
            "<T> | Image: app | Tag: 1.0 | Platforms: linux/amd64,linux/arm64 | Pushed to: "
            "reg.example/ns/app:1.0 | Duration: <D>\n"
            "<T> | Error building image app:exit-3 for platforms linux/amd64: exit status 3\n"
            "<T> | Error generating Dockerfile for app:x/..: open .: is a directory\n"
            "<T> | Error building image tools:kill-9 for platforms : signal: killed\n"
            "<T> | Error building image tools:kill-15 for platforms linux/s390x: signal: "
            "terminated\n"
            "<T> | Error generating Dockerfile for lib/sub:2: open Dockerfile.lib/sub:2: no such "
            "file or directory\n"
            "<T> | Image: kept | Tag: dirify | Platforms: linux/amd64 | Pushed to: "
            "reg.example/ns/kept:dirify | Duration: <D>\n"
            "<T> | Error deleting Dockerfile Dockerfile.kept:dirify: remove "
            "Dockerfile.kept:dirify: directory not empty\n" +
                summary(2, 7));
  EXPECT_EQ(outcome.exitStatus(), 1);

  // The client's own output passes straight through; the tool adds nothing.
  EXPECT_EQ(outcome.out, "docker out 1\ndocker out 2\ndocker out 3\ndocker out 4\ndocker out 5\n");
  EXPECT_EQ(outcome.err, "docker err 1\ndocker err 2\ndocker err 3\ndocker err 4\ndocker err 5\n");

  ASSERT_EQ(workspace_.calls(), 5);
  EXPECT_EQ(workspace_.record(1, "dockerfile"), "FROM app:1.0\n");
  EXPECT_EQ(workspace_.record(3, "dockerfile"), "FROM docker.io/library/alpine:kill-9\n");
  EXPECT_EQ(workspace_.recordList(3, "argv"),
            (Lines{"docker", "buildx", "build", "--push", "--platform", "", "-t",
                   "reg.example/ns/tools:kill-9", "-f", "Dockerfile.tools:kill-9", "."}));

  // Removed after success; left after a failed build.
  EXPECT_FALSE(exists(path("Dockerfile.app:1.0")));
  EXPECT_EQ(readFile(path("Dockerfile.app:exit-3")), "FROM app:exit-3\n");
  EXPECT_EQ(readFile(path("Dockerfile.tools:kill-9")), "FROM docker.io/library/alpine:kill-9\n");
  EXPECT_EQ(readFile(path("Dockerfile.tools:kill-15")), "FROM docker.io/library/alpine:kill-15\n");
  EXPECT_TRUE(exists(path("Dockerfile.kept:dirify/inside")));
}

TEST_F(EndToEnd, WhatTheClientSees) {
  writeFile(path("images.yaml"), R"(target: reg.example/ns
images:
  - name: app
    from: upstream/app
    tags:
      - tag: "1.10"
        platforms: [linux/amd64, linux/arm64]
)");
  workspace_.environment.insert(
      workspace_.environment.end(),
      {"EMPTY=", "REPEATED=first", "OTHER=x", "REPEATED=second", "REPEATED="});
  Lines expectedEnvironment = workspace_.environment;
  expectedEnvironment.erase(expectedEnvironment.end() - 2, expectedEnvironment.end());

  // Started with input from a file and hang-up and interrupt ignored; then with input closed and
  // no signal ignored.
  for (Input input : {Input::kText, Input::kClosed}) {
    SCOPED_TRACE(input == Input::kText ? "input from a file" : "input closed");
    ProgramOutcome outcome = run(input);
    int call = workspace_.calls();
    ASSERT_GT(call, 0);
    EXPECT_EQ(outcome.exitStatus(), 0);
    EXPECT_EQ(outcome.out, "docker out " + std::to_string(call) + "\n");
    EXPECT_EQ(outcome.err, "docker err " + std::to_string(call) + "\n");

    EXPECT_EQ(workspace_.recordList(call, "argv"),
              (Lines{"docker", "buildx", "build", "--push", "--platform", "linux/amd64,linux/arm64",
                     "-t", "reg.example/ns/app:1.10", "-f", "Dockerfile.app:1.10", "."}));
    EXPECT_EQ(workspace_.record(call, "dockerfile"), "FROM upstream/app:1.10\n");
    EXPECT_EQ(workspace_.record(call, "stdin"), "");
    EXPECT_EQ(workspace_.record(call, "stdin-link"), "/dev/null\n");
    // Neither the log, nor the list, nor the Dockerfile, nor the tool's own /dev/null.
    EXPECT_EQ(workspace_.record(call, "fds"), "0\n1\n2\n");
    if (!test_support::toolIsWrapped()) {
      EXPECT_EQ(workspace_.recordList(call, "environ"), expectedEnvironment);
    }
    // Signals the tool was started with ignored stay ignored; others are not ignored.
    unsigned long long ignored =
        std::stoull(workspace_.record(call, "ignored-signals"), nullptr, 16);
    const unsigned long long kHangupAndInterrupt = (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1));
    EXPECT_EQ(ignored & kHangupAndInterrupt, input == Input::kText ? kHangupAndInterrupt : 0u);
    // The client shares the tool's process group, so a terminal interrupt reaches both.
    std::istringstream group(workspace_.record(call, "process-group"));
    int clientGroup = 0, tool = 0;
    group >> clientGroup >> tool;
    EXPECT_EQ(clientGroup, tool);
    EXPECT_FALSE(exists(path("Dockerfile.app:1.10")));
  }
  EXPECT_EQ(workspace_.calls(), 2);
}

TEST_F(EndToEnd, StartedWithEveryStandardDescriptorClosed) {
  writeFile(path("images.yaml"), kOneBuiltOneFailing);
  // A memory checker reports on standard error and does not run the tool as it should without
  // it: under one, error stays open.
  const bool closeError = !test_support::toolIsWrapped();
  ProgramOutcome outcome = run(Input::kClosed, [closeError] {
    close(STDOUT_FILENO);
    if (closeError) close(STDERR_FILENO);
  });
  EXPECT_EQ(outcome.exitStatus(), 1);
  // The log holds only records: it did not become the tool's output, nor the client's.
  EXPECT_EQ(log(), kOneBuiltOneFailingLog);
  ASSERT_EQ(workspace_.calls(), 2);
  for (int call : {1, 2}) {
    EXPECT_EQ(workspace_.record(call, "fds"), "0\n1\n2\n");
    EXPECT_EQ(workspace_.record(call, "stdin-link"), "/dev/null\n");
  }
}

TEST_F(EndToEnd, StartedWithChildExitIgnoredBuildsStillCountByTheirStatus) {
  // Ignored SIGCHLD is kept across exec, as a parent that ignores it starts the tool.
  writeFile(path("images.yaml"), kOneBuiltOneFailing);
  ProgramOutcome outcome = run(Input::kText, [] { signal(SIGCHLD, SIG_IGN); });
  EXPECT_EQ(outcome.exitStatus(), 1);
  EXPECT_EQ(log(), kOneBuiltOneFailingLog);
  EXPECT_FALSE(exists(path("Dockerfile.app:1")));
  EXPECT_EQ(readFile(path("Dockerfile.app:exit-3")), "FROM app:exit-3\n");
}

TEST_F(EndToEnd, AllBuiltExitsZeroAndASecondRunAppends) {
  writeFile(path("images.yaml"), R"(target: ""
images:
  - name: app
    tags:
      - tag: "1"
        platforms: [linux/amd64]
      - tag: "1"
        platforms: [linux/arm64]
)");
  const std::string oneRun =
      "Process started at: <T>\n"
      "<T> | Image: app | Tag: 1 | Platforms: linux/amd64 | Pushed to: /app:1 | Duration: <D>\n"
      "<T> | Image: app | Tag: 1 | Platforms: linux/arm64 | Pushed to: /app:1 | Duration: <D>\n" +
      summary(1, 2);
  EXPECT_EQ(run().exitStatus(), 0);
  EXPECT_EQ(log(), oneRun);
  EXPECT_EQ(run().exitStatus(), 0);
  EXPECT_EQ(log(), oneRun + oneRun);
  EXPECT_EQ(workspace_.calls(), 4);
}

TEST_F(EndToEnd, AListThatCannotBeReadOrDecodedEndsTheRunAfterOneRecord) {
  struct Case {
    const char* what;
    const char* list;    // nullptr: no images.yaml; "/": a directory of that name
    const char* record;  // pattern of the error record's message
  } cases[] = {
      // Not there: the record names the call that failed, the file and the reason.
      {"no list", nullptr,
       "Error reading YAML file: open images\\.yaml: no such file or directory\n"},
      // Opened, but a directory cannot be read: the failing call is the read.
      {"a directory", "/", "Error reading YAML file: read images\\.yaml: is a directory\n"},
      // A syntax problem: the decoder's message, whatever its wording, in one record.
      {"a syntax error", "target: reg.example/ns\nimages:\n  - name: [app\n",
       "Error parsing YAML: yaml: [^\n]+\n"},
      // Type errors: one record over several lines, and nothing built from the good entries.
      {"type errors",
       "target: reg.example/ns\n"
       "images:\n"
       "  - name: good\n"
       "    tags:\n"
       "      - tag: \"1\"\n"
       "  - name: bad\n"
       "    tags:\n"
       "      - tag: \"1\"\n"
       "        platforms: linux/amd64\n",
       "Error parsing YAML: yaml: unmarshal errors:\n  line 9: cannot unmarshal !!str "
       "`linux/a\\.\\.\\.` into [^\n]+\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("images.yaml"));  // the row before's
    if (c.list != nullptr && std::string(c.list) == "/") {
      ASSERT_EQ(mkdir(path("images.yaml").c_str(), 0755), 0);
    } else if (c.list != nullptr) {
      writeFile(path("images.yaml"), c.list);
    }
    // Every run appends to the one log: a run that ends early leaves it whole for the next.
    const std::string earlier = workspace_.log();
    ProgramOutcome outcome = run();
    const std::string whole = log();
    ASSERT_TRUE(whole.starts_with(earlier)) << whole;
    EXPECT_TRUE(std::regex_match(whole.substr(earlier.size()),
                                 std::regex("Process started at: <T>\n<T> \\| "s + c.record)))
        << whole;
    EXPECT_EQ(outcome.exitStatus(), 1);
    EXPECT_EQ(outcome.out + outcome.err, "");
    EXPECT_EQ(workspace_.calls(), 0);
    EXPECT_FALSE(exists(path("Dockerfile.good:1")));
  }
}

TEST_F(EndToEnd, AnEmptyListGivesTheSummaryAtOnce) {
  writeFile(path("images.yaml"), "");
  ProgramOutcome outcome = run();
  EXPECT_EQ(log(), "Process started at: <T>\n" + summary(0, 0));
  EXPECT_EQ(outcome.exitStatus(), 0);
  EXPECT_EQ(outcome.out + outcome.err, "");
}

TEST_F(EndToEnd, ALogThatCannotBeOpenedIsToldOnStandardErrorAndEndsTheRun) {
  struct Case {
    const char* what;
    int (*make)(const char* path);
    const char* reason;
  } cases[] = {
      {"a directory", [](const char* p) { return mkdir(p, 0755); }, "is a directory"},
      // Opening a FIFO for writing would wait for a reader for ever.
      {"a FIFO", [](const char* p) { return mkfifo(p, 0644); }, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::Workspace workspace;
    writeFile(workspace.path("images.yaml"),
              "target: t\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n");
    // The log's name is the UTC date (TZ=UTC). Made for today and tomorrow, so that a run at
    // midnight finds one of them.
    const Lines names = test_support::logNamesNearNow();
    for (const std::string& name : names) ASSERT_EQ(c.make(workspace.path(name).c_str()), 0);
    ProgramOutcome outcome = workspace.run();
    EXPECT_EQ(outcome.exitStatus(), 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err ==
                    "Error opening log file: open " + names[0] + ": " + c.reason + "\n" ||
                outcome.err == "Error opening log file: open " + names[1] + ": " + c.reason + "\n")
        << outcome.err;
    EXPECT_EQ(workspace.calls(), 0);
    EXPECT_FALSE(exists(workspace.path("Dockerfile.app:1")));
  }
}

TEST_F(EndToEnd, AFifoInADockerfilesPlaceIsRefusedWithoutWaiting) {
  writeFile(path("images.yaml"),
            "target: t\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n"
            "      - tag: \"2\"\n");
  ASSERT_EQ(mkfifo(path("Dockerfile.app:1").c_str(), 0644), 0);
  ProgramOutcome outcome = run();
  EXPECT_EQ(outcome.exitStatus(), 1);
  EXPECT_EQ(
      log(),
      "Process started at: <T>\n"
      "<T> | Error generating Dockerfile for app:1: open Dockerfile.app:1: not a regular file\n"
      "<T> | Image: app | Tag: 2 | Platforms:  | Pushed to: t/app:2 | Duration: <D>\n" +
          summary(1, 2));
  EXPECT_EQ(workspace_.calls(), 1);
}

TEST_F(EndToEnd, FindingDocker) {
  writeFile(path("images.yaml"), R"(target: reg
images:
  - name: app
    tags:
      - tag: "1"
        platforms: [linux/amd64]
)");
  ASSERT_EQ(mkdir(path("broken").c_str(), 0755), 0);
  writeFile(path("broken/docker"), "not a program\n");
  ASSERT_EQ(chmod(path("broken/docker").c_str(), 0755), 0);
  workspace_.installDocker(".");  // a docker in the working directory itself

  const std::string kFailure = "<T> | Error building image app:1 for platforms linux/amd64: ";
  struct Case {
    std::string path;
    std::string error;  // empty when the build runs
  } cases[] = {
      {path("nothing") + ":" + path("broken/docker"),
       "exec: \"docker\": executable file not found in $PATH"},
      {"", "exec: \"docker\": executable file not found in $PATH"},
      {"bin:" + path("bin"),
       "exec: \"docker\": cannot run executable found relative to current directory"},
      {":" + path("bin"),
       "exec: \"docker\": cannot run executable found relative to current directory"},
      {path("broken") + ":" + path("bin"),
       "fork/exec " + path("broken") + "/docker: exec format error"},
      {path("nothing") + "::" + path("bin"),
       "exec: \"docker\": cannot run executable found relative to current directory"},
      {path("nothing") + ":" + path("bin") + "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PATH=" + c.path);
    if (test_support::toolIsWrapped() && c.error.rfind("fork/exec", 0) == 0) continue;
    workspace_.removeLogs();
    workspace_.environment[0] = "PATH=" + c.path;
    int callsBefore = workspace_.calls();
    ProgramOutcome outcome = run();
    if (c.error.empty()) {
      EXPECT_EQ(outcome.exitStatus(), 0);
      EXPECT_EQ(workspace_.calls(), callsBefore + 1);
      EXPECT_FALSE(exists(path("Dockerfile.app:1")));
      continue;
    }
    EXPECT_EQ(log(), "Process started at: <T>\n" + kFailure + c.error + "\n" + summary(0, 1));
    EXPECT_EQ(outcome.exitStatus(), 1);
    EXPECT_EQ(workspace_.calls(), callsBefore);
    EXPECT_EQ(readFile(path("Dockerfile.app:1")), "FROM app:1\n");
    EXPECT_EQ(outcome.out + outcome.err, "");
  }
}

TEST_F(EndToEnd, DockerIsLookedUpAgainForEveryTag) {
  writeFile(path("images.yaml"), R"(target: reg
images:
  - name: app
    tags:
      - tag: uninstall
      - tag: "2"
)");
  EXPECT_EQ(run().exitStatus(), 1);
  EXPECT_EQ(log(),
            "Process started at: <T>\n"
            "<T> | Image: app | Tag: uninstall | Platforms:  | Pushed to: reg/app:uninstall | "
            "Duration: <D>\n"
            "<T> | Error building image app:2 for platforms : exec: \"docker\": executable file "
            "not found in $PATH\n" +
                summary(1, 2));
}

TEST_F(EndToEnd, AnArgumentWithANulByteStartsNothing) {
  writeFile(path("images.yaml"), R"(target: "reg\0x"
images:
  - name: app
    tags:
      - tag: "1"
        platforms: [linux/amd64]
)");
  EXPECT_EQ(run().exitStatus(), 1);
  EXPECT_EQ(log(),
            "Process started at: <T>\n"
            "<T> | Error building image app:1 for platforms linux/amd64: fork/exec " +
                path("bin") + "/docker: invalid argument\n" + summary(0, 1));
  EXPECT_EQ(workspace_.calls(), 0);
}

}  // namespace
}  // namespace republish
