// Runs the built republish in a temporary working directory, with a recording stand-in for the
// Docker client first on PATH, and checks the log, the files left behind, the exit status, what
// reached standard output and error, and what the client was handed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/scoped_temp_dir.h"
#include "tool_harness.h"

namespace republish {
namespace {

using test_support::exists;
using test_support::masked;
using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::writeFile;
using Lines = std::vector<std::string>;

struct Outcome {
  int status = -1;  // as waitpid reports it
  std::string out;
  std::string err;
};

enum class Input { kFile, kClosed };

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(path("bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("records").c_str(), 0755), 0);
    installDocker("bin");
    // Only the stand-in on PATH: a real docker on the machine must never be reached.
    environment_ = {"PATH=" + path("bin"), "TZ=UTC", "FAKE_DOCKER_RECORDS=" + path("records")};
  }

  std::string path(const std::string& name) const { return work_.path() + "/" + name; }

  void installDocker(const std::string& directory) {
    ASSERT_EQ(symlink(FAKE_DOCKER, path(directory + "/docker").c_str()), 0);
  }

  // Runs republish in the working directory with `environment_` and nothing but descriptors 0 to
  // 2 open. Its input is a file with text in it (which the client must never see), or closed.
  // `prepare` runs in the child just before the tool is executed.
  Outcome run(Input input = Input::kFile, const std::function<void()>& prepare = {}) {
    std::string outPath = outputs_.path() + "/out", errPath = outputs_.path() + "/err";
    writeFile(outputs_.path() + "/in", "input meant for the tool, not for docker\n");
    std::vector<char*> envp;
    for (std::string& entry : environment_) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = test_support::toolCommand(REPUBLISH_BINARY);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
      int in = open((outputs_.path() + "/in").c_str(), O_RDONLY);
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || chdir(work_.path().c_str()) != 0) _exit(120);
      if (dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
      if (input == Input::kFile && dup2(in, 0) < 0) _exit(122);
      if (input == Input::kClosed) close(0);
      // As under nohup or in a background job: the tool must leave both ignored for the client.
      // And a group of its own, to see that the client stays in it.
      if (input == Input::kFile) {
        signal(SIGHUP, SIG_IGN);
        signal(SIGINT, SIG_IGN);
      }
      if (setpgid(0, 0) != 0) _exit(124);
      close_range(3, ~0U, 0);
      if (prepare) prepare();
      execve(argv[0], argv.data(), envp.data());
      _exit(123);
    }
    Outcome outcome;
    EXPECT_EQ(waitpid(pid, &outcome.status, 0), pid);
    outcome.out = readFile(outPath);
    outcome.err = readFile(errPath);
    return outcome;
  }

  // The day's log, masked; there must be exactly one.
  std::string log() {
    std::vector<std::string> logs;
    DIR* dir = opendir(work_.path().c_str());
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.rfind("build_", 0) == 0) logs.push_back(name);
    }
    closedir(dir);
    EXPECT_EQ(logs.size(), 1u);
    if (logs.size() != 1) return "";
    EXPECT_TRUE(std::regex_match(logs[0], std::regex(R"(build_\d{8}\.log)"))) << logs[0];
    return masked(readFile(path(logs[0])));
  }

  void removeLogs() {
    DIR* dir = opendir(work_.path().c_str());
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.rfind("build_", 0) == 0) unlink(path(name).c_str());
    }
    closedir(dir);
  }

  int calls() const {
    int count = 0;
    while (exists(path("records/" + std::to_string(count + 1)))) ++count;
    return count;
  }

  std::string record(int call, const std::string& name) const {
    return readFile(path("records/" + std::to_string(call) + "/" + name));
  }

  // A record written as NUL-terminated entries.
  Lines recordList(int call, const std::string& name) const {
    Lines entries;
    std::string bytes = record(call, name);
    for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1)
      entries.push_back(bytes.substr(start, end - start));
    return entries;
  }

  static int exitStatus(const Outcome& outcome) {
    return WIFEXITED(outcome.status) ? WEXITSTATUS(outcome.status) : -1;
  }

  ScopedTempDir work_;
  ScopedTempDir outputs_;
  std::vector<std::string> environment_;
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
constexpr const char* kOneBuiltOneFailingLog =
    "Process started at: <T>\n"
    "<T> | Image: app | Tag: 1 | Platforms:  | Pushed to: reg/app:1 | Duration: <D>\n"
    "<T> | Error building image app:exit-3 for platforms : exit status 3\n"
    "Build completed at: <T>\nTotal images built: 1\nTotal tags processed: 2\n"
    "Total execution time: <D>\n";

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
  Outcome outcome = run();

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
            "Dockerfile.kept:dirify: directory not empty\n"
            "Build completed at: <T>\n"
            "Total images built: 2\n"
            "Total tags processed: 7\n"
            "Total execution time: <D>\n");
  EXPECT_EQ(exitStatus(outcome), 1);

  // The client's own output passes straight through; the tool adds nothing.
  EXPECT_EQ(outcome.out, "docker out 1\ndocker out 2\ndocker out 3\ndocker out 4\ndocker out 5\n");
  EXPECT_EQ(outcome.err, "docker err 1\ndocker err 2\ndocker err 3\ndocker err 4\ndocker err 5\n");

  ASSERT_EQ(calls(), 5);
  EXPECT_EQ(record(1, "dockerfile"), "FROM app:1.0\n");
  EXPECT_EQ(record(3, "dockerfile"), "FROM docker.io/library/alpine:kill-9\n");
  EXPECT_EQ(recordList(3, "argv"),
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
  environment_.insert(environment_.end(),
                      {"EMPTY=", "REPEATED=first", "OTHER=x", "REPEATED=second", "REPEATED="});
  Lines expectedEnvironment = environment_;
  expectedEnvironment.erase(expectedEnvironment.end() - 2, expectedEnvironment.end());

  // Started with input from a file and hang-up and interrupt ignored; then with input closed and
  // no signal ignored.
  for (Input input : {Input::kFile, Input::kClosed}) {
    SCOPED_TRACE(input == Input::kFile ? "input from a file" : "input closed");
    Outcome outcome = run(input);
    int call = calls();
    ASSERT_GT(call, 0);
    EXPECT_EQ(exitStatus(outcome), 0);
    EXPECT_EQ(outcome.out, "docker out " + std::to_string(call) + "\n");
    EXPECT_EQ(outcome.err, "docker err " + std::to_string(call) + "\n");

    EXPECT_EQ(recordList(call, "argv"),
              (Lines{"docker", "buildx", "build", "--push", "--platform", "linux/amd64,linux/arm64",
                     "-t", "reg.example/ns/app:1.10", "-f", "Dockerfile.app:1.10", "."}));
    EXPECT_EQ(record(call, "dockerfile"), "FROM upstream/app:1.10\n");
    EXPECT_EQ(record(call, "stdin"), "");
    EXPECT_EQ(record(call, "stdin-link"), "/dev/null\n");
    // Neither the log, nor the list, nor the Dockerfile, nor the tool's own /dev/null.
    EXPECT_EQ(record(call, "fds"), "0\n1\n2\n");
    if (!test_support::toolIsWrapped()) {
      EXPECT_EQ(recordList(call, "environ"), expectedEnvironment);
    }
    // Signals the tool was started with ignored stay ignored; others are not ignored.
    unsigned long long ignored = std::stoull(record(call, "ignored-signals"), nullptr, 16);
    const unsigned long long kHangupAndInterrupt = (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1));
    EXPECT_EQ(ignored & kHangupAndInterrupt, input == Input::kFile ? kHangupAndInterrupt : 0u);
    // The client shares the tool's process group, so a terminal interrupt reaches both.
    std::istringstream group(record(call, "process-group"));
    int clientGroup = 0, tool = 0;
    group >> clientGroup >> tool;
    EXPECT_EQ(clientGroup, tool);
    EXPECT_FALSE(exists(path("Dockerfile.app:1.10")));
  }
  EXPECT_EQ(calls(), 2);
}

TEST_F(EndToEnd, StartedWithEveryStandardDescriptorClosed) {
  writeFile(path("images.yaml"), kOneBuiltOneFailing);
  // A memory checker reports on standard error and does not run the tool as it should without
  // it: under one, error stays open.
  const bool closeError = !test_support::toolIsWrapped();
  Outcome outcome = run(Input::kClosed, [closeError] {
    close(STDOUT_FILENO);
    if (closeError) close(STDERR_FILENO);
  });
  EXPECT_EQ(exitStatus(outcome), 1);
  // The log holds only records: it did not become the tool's output, nor the client's.
  EXPECT_EQ(log(), kOneBuiltOneFailingLog);
  ASSERT_EQ(calls(), 2);
  for (int call : {1, 2}) {
    EXPECT_EQ(record(call, "fds"), "0\n1\n2\n");
    EXPECT_EQ(record(call, "stdin-link"), "/dev/null\n");
  }
}

TEST_F(EndToEnd, StartedWithChildExitIgnoredBuildsStillCountByTheirStatus) {
  // Ignored SIGCHLD is kept across exec, as a parent that ignores it starts the tool.
  writeFile(path("images.yaml"), kOneBuiltOneFailing);
  Outcome outcome = run(Input::kFile, [] { signal(SIGCHLD, SIG_IGN); });
  EXPECT_EQ(exitStatus(outcome), 1);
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
      "<T> | Image: app | Tag: 1 | Platforms: linux/arm64 | Pushed to: /app:1 | Duration: <D>\n"
      "Build completed at: <T>\n"
      "Total images built: 1\n"
      "Total tags processed: 2\n"
      "Total execution time: <D>\n";
  EXPECT_EQ(exitStatus(run()), 0);
  EXPECT_EQ(log(), oneRun);
  EXPECT_EQ(exitStatus(run()), 0);
  EXPECT_EQ(log(), oneRun + oneRun);
  EXPECT_EQ(calls(), 4);
}

TEST_F(EndToEnd, EarlyExitsWhenTheListCannotBeRead) {
  // No images.yaml at all.
  Outcome outcome = run();
  EXPECT_EQ(log(),
            "Process started at: <T>\n"
            "<T> | Error reading YAML file: open images.yaml: no such file or directory\n");
  EXPECT_EQ(exitStatus(outcome), 1);
  EXPECT_EQ(outcome.out + outcome.err, "");

  ASSERT_EQ(mkdir(path("images.yaml").c_str(), 0755), 0);
  outcome = run();
  EXPECT_EQ(log(),
            "Process started at: <T>\n"
            "<T> | Error reading YAML file: open images.yaml: no such file or directory\n"
            "Process started at: <T>\n"
            "<T> | Error reading YAML file: read images.yaml: is a directory\n");
  EXPECT_EQ(exitStatus(outcome), 1);
  EXPECT_EQ(outcome.out + outcome.err, "");
  EXPECT_EQ(calls(), 0);
}

TEST_F(EndToEnd, EarlyExitWhenTheListCannotBeDecoded) {
  struct Case {
    const char* list;
    const char* record;  // pattern of the error record's message, after "Error parsing YAML: "
  } cases[] = {
      // A syntax problem.
      {"target: reg.example/ns\nimages:\n  - name: [app\n", "yaml: [^\n]+\n"},
      // Type errors: one record over several lines, and nothing built from the good entries.
      {"target: reg.example/ns\n"
       "images:\n"
       "  - name: good\n"
       "    tags:\n"
       "      - tag: \"1\"\n"
       "  - name: bad\n"
       "    tags:\n"
       "      - tag: \"1\"\n"
       "        platforms: linux/amd64\n",
       "yaml: unmarshal errors:\n  line 9: cannot unmarshal !!str `linux/a\\.\\.\\.` into "
       "[^\n]+\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    removeLogs();
    writeFile(path("images.yaml"), c.list);
    Outcome outcome = run();
    std::string pattern = "Process started at: <T>\n<T> \\| Error parsing YAML: ";
    EXPECT_TRUE(std::regex_match(log(), std::regex(pattern + c.record))) << log();
    EXPECT_EQ(exitStatus(outcome), 1);
    EXPECT_EQ(outcome.out + outcome.err, "");
    EXPECT_EQ(calls(), 0);
    EXPECT_FALSE(exists(path("Dockerfile.good:1")));
  }
}

TEST_F(EndToEnd, AnEmptyListGivesTheSummaryAtOnce) {
  writeFile(path("images.yaml"), "");
  Outcome outcome = run();
  EXPECT_EQ(log(),
            "Process started at: <T>\n"
            "Build completed at: <T>\n"
            "Total images built: 0\n"
            "Total tags processed: 0\n"
            "Total execution time: <D>\n");
  EXPECT_EQ(exitStatus(outcome), 0);
  EXPECT_EQ(outcome.out + outcome.err, "");
}

TEST_F(EndToEnd, ALogThatCannotBeOpenedIsToldOnStandardErrorAndEndsTheRun) {
  writeFile(path("images.yaml"),
            "target: t\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n");
  // The log's name is the UTC date (TZ=UTC); a directory of that name cannot be opened for
  // writing. Made for today and tomorrow, so that a run at midnight finds one of them.
  std::vector<std::string> names;
  for (time_t when : {time(nullptr), time(nullptr) + 86400}) {
    char name[32];
    strftime(name, sizeof name, "build_%Y%m%d.log", gmtime(&when));
    names.push_back(name);
    ASSERT_EQ(mkdir(path(name).c_str(), 0755), 0);
  }
  Outcome outcome = run();
  EXPECT_EQ(exitStatus(outcome), 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err == "Error opening log file: open " + names[0] + ": is a directory\n" ||
              outcome.err == "Error opening log file: open " + names[1] + ": is a directory\n")
      << outcome.err;
  EXPECT_EQ(calls(), 0);
  EXPECT_FALSE(exists(path("Dockerfile.app:1")));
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
  installDocker(".");  // a docker in the working directory itself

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
    removeLogs();
    environment_[0] = "PATH=" + c.path;
    int callsBefore = calls();
    Outcome outcome = run();
    if (c.error.empty()) {
      EXPECT_EQ(exitStatus(outcome), 0);
      EXPECT_EQ(calls(), callsBefore + 1);
      EXPECT_FALSE(exists(path("Dockerfile.app:1")));
      continue;
    }
    EXPECT_EQ(log(), "Process started at: <T>\n" + kFailure + c.error +
                         "\n"
                         "Build completed at: <T>\nTotal images built: 0\nTotal tags processed: 1\n"
                         "Total execution time: <D>\n");
    EXPECT_EQ(exitStatus(outcome), 1);
    EXPECT_EQ(calls(), callsBefore);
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
  EXPECT_EQ(exitStatus(run()), 1);
  EXPECT_EQ(log(),
            "Process started at: <T>\n"
            "<T> | Image: app | Tag: uninstall | Platforms:  | Pushed to: reg/app:uninstall | "
            "Duration: <D>\n"
            "<T> | Error building image app:2 for platforms : exec: \"docker\": executable file "
            "not found in $PATH\n"
            "Build completed at: <T>\nTotal images built: 1\nTotal tags processed: 2\n"
            "Total execution time: <D>\n");
}

TEST_F(EndToEnd, AnArgumentWithANulByteStartsNothing) {
  writeFile(path("images.yaml"), R"(target: "reg\0x"
images:
  - name: app
    tags:
      - tag: "1"
        platforms: [linux/amd64]
)");
  EXPECT_EQ(exitStatus(run()), 1);
  EXPECT_EQ(log(),
            "Process started at: <T>\n"
            "<T> | Error building image app:1 for platforms linux/amd64: fork/exec " +
                path("bin") +
                "/docker: invalid argument\n"
                "Build completed at: <T>\nTotal images built: 0\nTotal tags processed: 1\n"
                "Total execution time: <D>\n");
  EXPECT_EQ(calls(), 0);
}

}  // namespace
}  // namespace republish
