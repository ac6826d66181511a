// Faults around a run of the built republish: a log on a full device, the tool killed or
// interrupted in the middle of a build, two runs appending to one log at once, and inputs that
// are huge, deeply nested, badly encoded or full of bytes that mean something in a path. Each
// runs the tool as its own process against the recording stand-in for the Docker client.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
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
using namespace std::string_literals;

constexpr const char* kSummary =
    "Build completed at: <T>\nTotal images built: %\nTotal tags processed: %\n"
    "Total execution time: <D>\n";

// The completion summary, masked, with its two counts.
std::string summary(int images, int tags) {
  std::string text = kSummary;
  text.replace(text.find('%'), 1, std::to_string(images));
  text.replace(text.find('%'), 1, std::to_string(tags));
  return text;
}

// A working directory for one run: the stand-in as bin/docker, its records in records/, and the
// environment the tool gets.
struct Workspace {
  explicit Workspace(std::string where) : directory(std::move(where)) {
    mkdir(directory.c_str(), 0755);
    EXPECT_EQ(mkdir(path("bin").c_str(), 0755), 0);
    EXPECT_EQ(mkdir(path("records").c_str(), 0755), 0);
    EXPECT_EQ(symlink(FAKE_DOCKER, path("bin/docker").c_str()), 0);
    environment = {"PATH=" + path("bin"), "TZ=UTC", "FAKE_DOCKER_RECORDS=" + path("records")};
  }

  std::string path(const std::string& name) const { return directory + "/" + name; }

  int calls() const {
    int count = 0;
    while (exists(path("records/" + std::to_string(count + 1)))) ++count;
    return count;
  }

  // Every build log in the directory, oldest day first: normally one, two when a run starts just
  // before midnight and the test looks just after.
  std::string rawLog() const {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
      std::string name = entry->d_name;
      if (name.rfind("build_", 0) == 0) names.push_back(name);
    }
    if (dir != nullptr) closedir(dir);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += readFile(path(name));
    return text;
  }

  std::string log() const { return masked(rawLog()); }

  // Lets a blocked stand-in finish its build.
  void release() const { writeFile(path("records/release"), ""); }

  std::string directory;
  std::vector<std::string> environment;
};

struct Outcome {
  int status = -1;  // as waitpid reports it
  std::string out;
  std::string err;
};

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    // A client whose tool was killed is handed to this process, so a test can see how it ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  void TearDown() override {
    // Nothing may outlive a failed test: tools still running are killed with their clients.
    for (auto& [pid, output] : running_) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // Starts republish in `workspace`, in a process group of its own (as a shell job would be),
  // with /dev/null as input and its output and error in files of their own. `prepare` runs in
  // the child just before the tool is executed (to ignore a signal or set a limit, say).
  pid_t start(const Workspace& workspace, const std::function<void()>& prepare = {},
              const std::vector<std::string>& arguments = {}) {
    std::string output = outputs_.path() + "/" + std::to_string(++started_);
    std::vector<std::string> command = test_support::toolCommand(REPUBLISH_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = workspace.environment;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open((output + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open((output + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || chdir(workspace.directory.c_str()) != 0) _exit(120);
      if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
      if (setpgid(0, 0) != 0) _exit(124);
      signal(SIGINT, SIG_DFL);
      if (prepare) prepare();
      close_range(3, ~0U, 0);
      execve(argv[0], argv.data(), envp.data());
      _exit(123);
    }
    running_[pid] = output;
    return pid;
  }

  Outcome finish(pid_t pid) {
    Outcome outcome;
    EXPECT_EQ(waitpid(pid, &outcome.status, 0), pid);
    outcome.out = readFile(running_[pid] + ".out");
    outcome.err = readFile(running_[pid] + ".err");
    running_.erase(pid);
    return outcome;
  }

  Outcome run(const Workspace& workspace) { return finish(start(workspace)); }

  // Waits (a minute at most: the tool may run under a memory checker) for the stand-in's call
  // number `call` to block, and returns its process id, or 0.
  static pid_t waitForBlockedCall(const Workspace& workspace, int call) {
    std::string waiting = workspace.path("records/" + std::to_string(call) + "/waiting");
    for (int i = 0; i < 6000 && !exists(waiting); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!exists(waiting)) return 0;
    return std::stoi(readFile(waiting));
  }

  // Waits a minute at most for the child `pid` to end, so that a client that outlives what should
  // have ended it fails the test instead of hanging it; it is killed then. Returns what waitpid
  // returned, or 0 after the minute.
  static pid_t waitForExit(pid_t pid, int& status) {
    for (int i = 0; i < 6000; ++i) {
      pid_t reaped = waitpid(pid, &status, WNOHANG);
      if (reaped != 0) return reaped;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    return 0;
  }

  static int exitStatus(const Outcome& outcome) {
    return WIFEXITED(outcome.status) ? WEXITSTATUS(outcome.status) : -1;
  }

  static int killedBy(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

  // The client's own lines for calls `first` to `last`, as they reach the tool's output or error.
  static std::string clientLines(const std::string& stream, int first, int last) {
    std::string lines;
    for (int call = first; call <= last; ++call)
      lines += "docker " + stream + " " + std::to_string(call) + "\n";
    return lines;
  }

  ScopedTempDir top_;
  ScopedTempDir outputs_;
  std::map<pid_t, std::string> running_;  // started and not yet waited for
  int started_ = 0;
};

// Every entry below `root` (directories with a trailing "/"), relative to it, leaving out the
// subtrees named in `skipped`.
void listTree(const std::string& root, const std::string& relative,
              const std::set<std::string>& skipped, std::set<std::string>& entries) {
  DIR* dir = opendir((root + "/" + relative).c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = relative.empty() ? name : relative + "/" + name;
    if (skipped.count(child) != 0) continue;
    struct stat status;
    if (lstat((root + "/" + child).c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      entries.insert(child + "/");
      listTree(root, child, skipped, entries);
    } else {
      entries.insert(child);
    }
  }
  closedir(dir);
}

std::set<std::string> tree(const std::string& root, const std::set<std::string>& skipped = {}) {
  std::set<std::string> entries;
  listTree(root, "", skipped, entries);
  return entries;
}

// `entries` without the build logs in them, whose contents are checked on their own.
std::set<std::string> withoutLogs(std::set<std::string> entries) {
  std::erase_if(entries, [](const std::string& entry) {
    size_t slash = entry.rfind('/');
    return entry.compare(slash == std::string::npos ? 0 : slash + 1, 6, "build_") == 0;
  });
  return entries;
}

// "t<i>". Not written as "t" + std::to_string(i), which g++ 12 at -O3 warns about wrongly.
std::string tagName(int i) {
  char name[16];
  snprintf(name, sizeof name, "t%d", i);
  return name;
}

// The lines of `text`, each without its line feed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(text.substr(start, end - start));
  return result;
}

TEST_F(Faults, ALogOnAFullDeviceLosesTheRecordsButNotTheBuilds) {
  // Every write to the log fails with "no space left on device"; opening it succeeds.
  const std::string list = R"(target: reg
images:
  - name: app
    tags:
      - tag: "1"
      - tag: %
      - tag: "2"
  - name: lib
    tags:
      - tag: "3"
)";
  struct Case {
    const char* failingTag;
    int status;  // a failed build still decides the status when its record cannot be written
  } cases[] = {{"\"4\"", 0}, {"exit-3", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingTag);
    Workspace workspace(top_.path() + "/" + std::to_string(c.status));
    for (const std::string& name : test_support::logNamesNearNow())
      ASSERT_EQ(symlink("/dev/full", workspace.path(name).c_str()), 0);
    std::string text = list;
    writeFile(workspace.path("images.yaml"), text.replace(text.find('%'), 1, c.failingTag));

    Outcome outcome = run(workspace);
    EXPECT_EQ(exitStatus(outcome), c.status);
    // Every tag was built; the tool said nothing of its own about the lost records.
    EXPECT_EQ(workspace.calls(), 4);
    EXPECT_EQ(outcome.out, clientLines("out", 1, 4));
    EXPECT_EQ(outcome.err, clientLines("err", 1, 4));
    EXPECT_FALSE(exists(workspace.path("Dockerfile.app:1")));
    EXPECT_FALSE(exists(workspace.path("Dockerfile.app:2")));
    EXPECT_FALSE(exists(workspace.path("Dockerfile.lib:3")));
    EXPECT_EQ(exists(workspace.path("Dockerfile.app:exit-3")), c.status != 0);
    // Nothing else took the log's place.
    std::set<std::string> expected = {"bin/", "bin/docker", "images.yaml"};
    for (const std::string& name : test_support::logNamesNearNow()) expected.insert(name);
    if (c.status != 0) expected.insert("Dockerfile.app:exit-3");
    EXPECT_EQ(tree(workspace.directory, {"records"}), expected);
  }
}

TEST_F(Faults, KilledInTheMiddleOfABuildEveryEarlierRecordIsWhole) {
  Workspace workspace(top_.path() + "/work");
  writeFile(workspace.path("images.yaml"), R"(target: reg
images:
  - name: app
    tags:
      - tag: "1"
        platforms: [linux/amd64]
      - tag: exit-2
      - tag: block
      - tag: after
)");
  pid_t tool = start(workspace);
  pid_t client = waitForBlockedCall(workspace, 3);
  ASSERT_NE(client, 0) << "the third build never started";
  ASSERT_EQ(kill(tool, SIGKILL), 0);
  Outcome outcome = finish(tool);
  EXPECT_EQ(killedBy(outcome.status), SIGKILL);
  // The client, orphaned, finishes on its own once released.
  workspace.release();
  int clientStatus = -1;
  EXPECT_EQ(waitForExit(client, clientStatus), client);
  EXPECT_TRUE(WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0);

  // The records written before the kill, each whole; no summary.
  EXPECT_EQ(workspace.log(),
            "Process started at: <T>\n"
            "<T> | Image: app | Tag: 1 | Platforms: linux/amd64 | Pushed to: reg/app:1 | "
            "Duration: <D>\n"
            "<T> | Error building image app:exit-2 for platforms : exit status 2\n");
  EXPECT_FALSE(exists(workspace.path("Dockerfile.app:1")));
  EXPECT_EQ(readFile(workspace.path("Dockerfile.app:exit-2")), "FROM app:exit-2\n");
  EXPECT_EQ(readFile(workspace.path("Dockerfile.app:block")), "FROM app:block\n");
  EXPECT_FALSE(exists(workspace.path("Dockerfile.app:after")));
  EXPECT_EQ(workspace.calls(), 3);
  EXPECT_EQ(outcome.err, clientLines("err", 1, 3));
}

TEST_F(Faults, AnInterruptAtTheTerminalEndsToolAndClientWithoutSummary) {
  const char* kList = R"(target: reg
images:
  - name: app
    tags:
      - tag: "1"
      - tag: block
      - tag: after
)";
  // The interrupt reaches the whole process group, as the terminal sends it.
  {
    SCOPED_TRACE("interrupt not ignored");
    Workspace workspace(top_.path() + "/default");
    writeFile(workspace.path("images.yaml"), kList);
    pid_t tool = start(workspace);
    pid_t client = waitForBlockedCall(workspace, 2);
    ASSERT_NE(client, 0) << "the second build never started";
    ASSERT_EQ(kill(-tool, SIGINT), 0);
    Outcome outcome = finish(tool);
    EXPECT_EQ(killedBy(outcome.status), SIGINT);
    // The interrupt reaches the two processes one after the other, so the tool may already have
    // collected the client before the interrupt ended it (always possible, and frequent under
    // valgrind, which hands signals to the tool only between its own steps). The blocked client
    // can only have ended by the interrupt; either way no record of its end was written.
    int clientStatus = -1;
    pid_t reaped = waitForExit(client, clientStatus);
    if (reaped == client) {
      EXPECT_EQ(killedBy(clientStatus), SIGINT);
    } else {
      EXPECT_TRUE(reaped == -1 && errno == ECHILD) << "the client outlived the interrupt";
    }

    EXPECT_EQ(workspace.log(),
              "Process started at: <T>\n"
              "<T> | Image: app | Tag: 1 | Platforms:  | Pushed to: reg/app:1 | Duration: <D>\n");
    EXPECT_EQ(readFile(workspace.path("Dockerfile.app:block")), "FROM app:block\n");
    EXPECT_FALSE(exists(workspace.path("Dockerfile.app:after")));
    EXPECT_EQ(outcome.err, clientLines("err", 1, 2));
  }
  // Started with the interrupt ignored (a background job, nohup): the same interrupt ends
  // neither, and the run goes on to its summary once the build finishes.
  {
    SCOPED_TRACE("interrupt ignored");
    Workspace workspace(top_.path() + "/ignored");
    writeFile(workspace.path("images.yaml"), kList);
    pid_t tool = start(workspace, [] { signal(SIGINT, SIG_IGN); });
    ASSERT_NE(waitForBlockedCall(workspace, 2), 0) << "the second build never started";
    ASSERT_EQ(kill(-tool, SIGINT), 0);
    workspace.release();
    Outcome outcome = finish(tool);
    EXPECT_EQ(exitStatus(outcome), 0);
    EXPECT_EQ(workspace.log(),
              "Process started at: <T>\n"
              "<T> | Image: app | Tag: 1 | Platforms:  | Pushed to: reg/app:1 | Duration: <D>\n"
              "<T> | Image: app | Tag: block | Platforms:  | Pushed to: reg/app:block | "
              "Duration: <D>\n"
              "<T> | Image: app | Tag: after | Platforms:  | Pushed to: reg/app:after | "
              "Duration: <D>\n" +
                  summary(1, 3));
    EXPECT_EQ(workspace.calls(), 3);
  }
}

TEST_F(Faults, ARecordCutShortDoesNotTearTheRecordsAfterIt) {
  // The log of an earlier run, whole; both day names lead to it, so a run at midnight finds it.
  Workspace workspace(top_.path() + "/work");
  const std::string shared = top_.path() + "/shared.log";
  for (const std::string& name : test_support::logNamesNearNow())
    ASSERT_EQ(symlink(shared.c_str(), workspace.path(name).c_str()), 0);
  const std::string earlier = "Process started at: 2026-01-01T00:00:00Z\n";
  writeFile(shared, earlier);
  writeFile(workspace.path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    tags:\n"
            "      - tag: \"1\"\n");

  // A file-size limit 10 bytes past the log's end, with the signal for it ignored (as some
  // service managers start jobs): the start line is cut short and every later record refused.
  // The builds go on regardless.
  Outcome limited = finish(start(workspace, [&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {earlier.size() + 10, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
  }));
  EXPECT_EQ(exitStatus(limited), 0);
  EXPECT_EQ(readFile(shared), earlier + "Process st");

  // The next run finds the log ending without a line feed and starts on a line of its own.
  EXPECT_EQ(exitStatus(run(workspace)), 0);
  EXPECT_EQ(masked(readFile(shared)),
            "Process started at: <T>\nProcess st\nProcess started at: <T>\n"
            "<T> | Image: app | Tag: 1 | Platforms:  | Pushed to: reg/app:1 | Duration: <D>\n" +
                summary(1, 1));
  EXPECT_EQ(workspace.calls(), 2);
}

TEST_F(Faults, ASecondRunInTheSameDirectoryIsRefusedWhileTheFirstBuilds) {
  // Overlapping cron jobs: both runs would write and remove the same Dockerfiles.
  Workspace workspace(top_.path() + "/work");
  writeFile(workspace.path("images.yaml"), R"(target: reg
images:
  - name: app
    tags:
      - tag: block
      - tag: after
)");
  pid_t first = start(workspace);
  ASSERT_NE(waitForBlockedCall(workspace, 1), 0) << "the first build never started";
  Outcome second = run(workspace);
  EXPECT_EQ(exitStatus(second), 1);
  EXPECT_EQ(second.out + second.err, "");
  EXPECT_EQ(workspace.calls(), 1);
  EXPECT_EQ(readFile(workspace.path("Dockerfile.app:block")), "FROM app:block\n");

  workspace.release();
  EXPECT_EQ(exitStatus(finish(first)), 0);
  EXPECT_EQ(workspace.log(),
            "Process started at: <T>\n"
            "Process started at: <T>\n"
            "<T> | Error locking working directory: another run is in progress here\n"
            "<T> | Image: app | Tag: block | Platforms:  | Pushed to: reg/app:block | "
            "Duration: <D>\n"
            "<T> | Image: app | Tag: after | Platforms:  | Pushed to: reg/app:after | "
            "Duration: <D>\n" +
                summary(1, 2));
  EXPECT_EQ(workspace.calls(), 2);
  EXPECT_FALSE(exists(workspace.path("Dockerfile.app:block")));

  // The lock ends with its run: the next run in the directory goes ahead.
  EXPECT_EQ(exitStatus(run(workspace)), 0);
  EXPECT_EQ(workspace.calls(), 4);
}

TEST_F(Faults, TwoRunsAppendingToOneLogAtOnceKeepEveryRecordWhole) {
  // Two working directories whose logs are links to one file. Records are a few kilobytes each,
  // and most are failures written back to back, a thousand at a time without a build in between,
  // so the two runs write at the same time for most of their lives.
  const std::string shared = top_.path() + "/shared.log";
  const std::string kLongText(2000, 'n');
  constexpr int kRounds = 2, kFailingTags = 1000, kBuiltTags = 5, kPlatforms = 60;

  std::map<std::string, std::vector<std::string>> expected;  // per run, its records in order
  std::vector<Workspace> workspaces;
  workspaces.reserve(2);
  for (std::string run : {"a", "b"}) {
    Workspace& workspace = workspaces.emplace_back(top_.path() + "/" + run);
    for (const std::string& name : test_support::logNamesNearNow())
      ASSERT_EQ(symlink(shared.c_str(), workspace.path(name).c_str()), 0);
    std::string target = "reg.example/" + run + kLongText;
    std::string platforms;
    for (int i = 0; i < kPlatforms; ++i)
      platforms += (i > 0 ? "," : "") + run + "/platform-" + std::to_string(i);
    std::string list = "target: " + target + "\nimages:\n";
    std::vector<std::string>& records = expected[run];
    for (int round = 0; round < kRounds; ++round) {
      // A name below a directory that does not exist: the Dockerfile cannot be written.
      std::string missing = run + "/" + kLongText + std::to_string(round);
      list += "  - name: " + missing + "\n    tags:\n";
      for (int i = 0; i < kFailingTags; ++i) {
        const std::string tag = tagName(i);
        list += "      - tag: " + tag + "\n";
        records.push_back("<T> | Error generating Dockerfile for " + missing + ":" + tag +
                          ": open Dockerfile." + missing + ":" + tag +
                          ": no such file or directory");
      }
      std::string built = run + "-built-" + std::to_string(round);
      list += "  - name: " + built + "\n    tags:\n";
      for (int i = 0; i < kBuiltTags; ++i) {
        const std::string tag = tagName(i);
        list += "      - tag: " + tag + "\n        platforms: [" + platforms + "]\n";
        records.push_back("<T> | Image: " + built + " | Tag: " + tag +
                          " | Platforms: " + platforms + " | Pushed to: " + target + "/" + built +
                          ":" + tag + " | Duration: <D>");
      }
    }
    writeFile(workspace.path("images.yaml"), list);
  }

  pid_t first = start(workspaces[0]);
  pid_t second = start(workspaces[1]);
  EXPECT_EQ(exitStatus(finish(first)), 1);
  EXPECT_EQ(exitStatus(finish(second)), 1);

  // Every line is a whole record of one run, and each run's records appear in its own order.
  // The log runs to megabytes: masked line by line, without regular expressions.
  std::map<std::string, std::vector<std::string>> seen;
  std::map<std::string, int> commonLines;  // start and summary lines, alike in both runs
  int torn = 0;
  for (std::string line : lines(readFile(shared))) {
    for (const char* label : {"Process started at: ", "Build completed at: "}) {
      if (line.rfind(label, 0) == 0 && line.size() == strlen(label) + 20) line = label + "<T>"s;
    }
    if (line.rfind("Total execution time: ", 0) == 0) line = "Total execution time: <D>";
    if (line.size() > 20 && line[4] == '-' && line[10] == 'T' && line[19] == 'Z')
      line.replace(0, 20, "<T>");
    if (size_t duration = line.rfind(" | Duration: "); duration != std::string::npos)
      line.replace(duration, std::string::npos, " | Duration: <D>");
    bool fromA = line.find("reg.example/a" + kLongText) != std::string::npos ||
                 line.find("for a/" + kLongText) != std::string::npos;
    bool fromB = line.find("reg.example/b" + kLongText) != std::string::npos ||
                 line.find("for b/" + kLongText) != std::string::npos;
    if (!fromA && !fromB) {
      ++commonLines[line];
    } else if (fromA && fromB) {
      ++torn;
    } else {
      seen[fromA ? "a" : "b"].push_back(line);
    }
  }
  EXPECT_EQ(torn, 0);
  std::map<std::string, int> expectedCommon = {{"Process started at: <T>", 2}};
  for (const std::string& line : lines(summary(kRounds, kRounds * (kFailingTags + kBuiltTags))))
    expectedCommon[line] = 2;
  EXPECT_EQ(commonLines, expectedCommon);
  for (const std::string run : {"a", "b"}) {
    SCOPED_TRACE("run " + run);
    ASSERT_EQ(seen[run].size(), expected[run].size());
    for (size_t i = 0; i < expected[run].size(); ++i)
      ASSERT_EQ(seen[run][i], expected[run][i]) << "record " << i;
  }
}

// The error record of a list the decoder refuses, whatever its wording.
const std::regex kParseError("Process started at: <T>\n<T> \\| Error parsing YAML: yaml: [^\n]+\n");

TEST_F(Faults, BadlyEncodedAndDeeplyNestedListsAreRefusedCleanly) {
  auto utf16le = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
  };
  auto utf16be = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string(1, '\0') + c;
    return out;
  };
  constexpr int kDepth = 100'000;
  const std::string tail = "images:\n  - name: app\n    tags:\n      - tag: \"1\"\n";
  struct Case {
    const char* what;
    std::string list;
    bool mayDecode;  // deep nesting may be a clean result as well as a clean error
  } cases[] = {
      {"a byte that begins no UTF-8 character", "target: \xff\n" + tail, false},
      {"an overlong UTF-8 form of '/'", "target: \xc0\xaf\n" + tail, false},
      {"a UTF-8 character cut short at the end", tail + "target: \xe2\x82", false},
      {"a UTF-16 surrogate written in UTF-8", tail + "target: \"\xed\xa0\x80\"\n", false},
      {"UTF-16LE with a lone high surrogate",
       "\xff\xfe"s + utf16le(tail + "target: ") + "\x00\xd8"s + utf16le("x\n"), false},
      {"UTF-16BE with a lone low surrogate",
       "\xfe\xff"s + utf16be(tail + "target: ") + "\xdc\x00"s + utf16be("x\n"), false},
      {"UTF-16BE with an odd number of bytes", "\xfe\xff"s + utf16be(tail + "target: t\n") + "x",
       false},
      {"a NUL byte outside any text", tail + "target: t\0t\n"s, false},
      {"flow sequences 100 000 deep",
       "target: " + std::string(kDepth, '[') + std::string(kDepth, ']') + "\n" + tail, true},
      {"flow mappings 100 000 deep",
       "images: " +
           [] {
             std::string text;
             for (int i = 0; i < kDepth; ++i) text += "{a: ";
             return text + "b" + std::string(kDepth, '}') + "\n";
           }(),
       true},
      {"unclosed flow sequences 100 000 deep", "target: " + std::string(kDepth, '['), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace workspace(top_.path() + "/" + std::to_string(&c - cases));
    writeFile(workspace.path("images.yaml"), c.list);
    Outcome outcome = run(workspace);
    std::string log = workspace.log();
    if (c.mayDecode && std::regex_search(log, std::regex("Build completed"))) {
      EXPECT_EQ(exitStatus(outcome), 0) << log;
    } else {
      EXPECT_TRUE(std::regex_match(log, kParseError)) << log.substr(0, 1000);
      EXPECT_EQ(exitStatus(outcome), 1);
      EXPECT_EQ(workspace.calls(), 0);
    }
    EXPECT_EQ(outcome.out + outcome.err, "");
  }
}

TEST_F(Faults, HugeListsAndLines) {
  Workspace workspace(top_.path() + "/work");
  const std::string head = "target: reg\nimages:\n  - name: app\n    tags:\n";

  // A tag of 10 MB on one line: its Dockerfile name is far too long, and the record saying so
  // reaches the log in one piece. A platform of 10 MB is far too long for an argument.
  const std::string hugeTag(10 << 20, 't');
  const std::string hugePlatform(10 << 20, 'p');
  writeFile(workspace.path("images.yaml"), head + "      - tag: " + hugeTag +
                                               "\n      - tag: \"1\"\n        platforms: [" +
                                               hugePlatform + "]\n      - tag: \"2\"\n");
  Outcome outcome = run(workspace);
  EXPECT_EQ(exitStatus(outcome), 1);
  std::vector<std::string> records = lines(workspace.rawLog());
  ASSERT_EQ(records.size(), 8u);
  // Past the timestamp, which is 20 bytes long in UTC. Compared without printing megabytes.
  EXPECT_TRUE(records[1].substr(20) == " | Error generating Dockerfile for app:" + hugeTag +
                                           ": open Dockerfile.app:" + hugeTag +
                                           ": file name too long")
      << records[1].substr(0, 100) << "... " << records[1].size() << " bytes";
  if (!test_support::toolIsWrapped()) {
    EXPECT_TRUE(records[2].substr(20) == " | Error building image app:1 for platforms " +
                                             hugePlatform + ": fork/exec " + workspace.path("bin") +
                                             "/docker: argument list too long")
        << records[2].substr(0, 100) << "... " << records[2].size() << " bytes";
  }
  EXPECT_EQ(records[3].substr(20, 22), " | Image: app | Tag: 2");
  EXPECT_EQ(records[5], "Total images built: 1");
  EXPECT_EQ(readFile(workspace.path("Dockerfile.app:1")), "FROM app:1\n");
  EXPECT_EQ(workspace.calls(), 1);

  // A list of 100 MB, nearly all of it comments, with the one tag at its end. Reading and
  // decoding it takes seconds in a plain build and minutes under a memory checker or the
  // sanitizers, where it is left out; its size alone tests nothing those tools look at.
  if (test_support::toolIsSlowed()) return;
  Workspace hugeList(top_.path() + "/huge");
  std::string list = head;
  const std::string comment = "      # " + std::string(91, 'c') + "\n";
  list.reserve(100 << 20);
  while (list.size() < (100u << 20)) list += comment;
  list += "      - tag: \"3\"\n";
  writeFile(hugeList.path("images.yaml"), list);
  outcome = run(hugeList);
  EXPECT_EQ(exitStatus(outcome), 0);
  EXPECT_EQ(hugeList.log(),
            "Process started at: <T>\n"
            "<T> | Image: app | Tag: 3 | Platforms:  | Pushed to: reg/app:3 | Duration: <D>\n" +
                summary(1, 1));
  EXPECT_EQ(hugeList.calls(), 1);
}

TEST_F(Faults, RunningOutOfMemoryIsOneErrorRecordAndNeverAnAbort) {
  // Under a memory checker or the sanitizers the tool's address space is theirs to lay out, and a
  // limit on it means nothing for the tool's own use.
  if (test_support::toolIsSlowed()) GTEST_SKIP() << "an address-space limit cannot apply";
  // 20 MB: 200 000 images without tags, then the one that is built.
  std::string list = "target: reg.example/mirror\nimages:\n";
  list.reserve(21 << 20);
  for (int i = 0; i < 200'000; ++i) {
    char image[128];
    snprintf(image, sizeof image,
             "  - name: image-%06d\n    from: registry.example.com/upstream/library/image-%06d\n"
             "    tags: []\n",
             i, i);
    list += image;
  }
  list += "  - name: app\n    tags:\n      - tag: \"1\"\n";
  const std::string built =
      "Process started at: <T>\n"
      "<T> | Image: app | Tag: 1 | Platforms:  | Pushed to: reg.example/mirror/app:1 | "
      "Duration: <D>\n" +
      summary(1, 1);
  const std::string tooLarge =
      "Process started at: <T>\n<T> | Error parsing YAML: yaml: document is too large\n";
  // Past the list's loading, a step that fails has its own record, and the run goes on.
  const std::regex otherStep("Process started at: <T>\n<T> \\| Error [^\n]+\n" +
                             std::regex_replace(summary(0, 1), std::regex("[|.*+?()]"), "\\$&"));

  bool sawTooLarge = false, sawBuilt = false;
  // Limits on the address space, in KiB: from one that leaves no room for the list to one that
  // leaves plenty; between them memory runs out while reading, while decoding, or later.
  for (rlim_t kib :
       {20'000, 60'000, 100'000, 120'000, 130'000, 140'000, 150'000, 170'000, 200'000, 400'000}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    Workspace workspace(top_.path() + "/" + std::to_string(kib));
    writeFile(workspace.path("images.yaml"), list);
    Outcome outcome = finish(start(workspace, [kib] {
      struct rlimit limit = {kib * 1024, kib * 1024};
      setrlimit(RLIMIT_AS, &limit);
    }));
    ASSERT_TRUE(WIFEXITED(outcome.status)) << "ended by signal " << killedBy(outcome.status);
    std::string log = workspace.log();
    if (exitStatus(outcome) == 0) {
      EXPECT_EQ(log, built);
      sawBuilt = true;
    } else {
      EXPECT_EQ(exitStatus(outcome), 1);
      EXPECT_TRUE(log == tooLarge || std::regex_match(log, otherStep)) << log;
      sawTooLarge = sawTooLarge || log == tooLarge;
    }
    // Nothing of the tool's own on its output or error: at most the client's lines.
    int calls = workspace.calls();
    EXPECT_LE(calls, 1);
    EXPECT_EQ(outcome.out, clientLines("out", 1, calls));
    EXPECT_EQ(outcome.err, clientLines("err", 1, calls));

    // The dry run loads the same list and then makes its script: it prints one or the other
    // message, or the script, and never aborts.
    Outcome dryRun = finish(start(workspace,
                                  [kib] {
                                    struct rlimit limit = {kib * 1024, kib * 1024};
                                    setrlimit(RLIMIT_AS, &limit);
                                  },
                                  {"--dry-run"}));
    ASSERT_TRUE(WIFEXITED(dryRun.status)) << "ended by signal " << killedBy(dryRun.status);
    if (exitStatus(dryRun) == 0) {
      EXPECT_EQ(dryRun.out.rfind("#!/bin/sh\n", 0), 0u);
      EXPECT_EQ(dryRun.err, "");
    } else {
      EXPECT_EQ(exitStatus(dryRun), 1);
      EXPECT_EQ(dryRun.out, "");
      EXPECT_TRUE(dryRun.err == "Error parsing YAML: yaml: document is too large\n" ||
                  dryRun.err == "republish: cannot allocate memory\n")
          << dryRun.err;
    }
  }
  // The table reaches both ends.
  EXPECT_TRUE(sawTooLarge);
  EXPECT_TRUE(sawBuilt);
}

TEST_F(Faults, NulBytesInNamesTagsAndPlatforms) {
  Workspace workspace(top_.path() + "/work");
  writeFile(workspace.path("images.yaml"), R"(target: reg
images:
  - name: "a\0b"
    tags:
      - tag: "1"
  - name: app
    tags:
      - tag: "t\0u"
  - name: src
    from: "x\0y"
    tags:
      - tag: "1"
  - name: plat
    tags:
      - tag: "1"
        platforms: ["p\0q", linux/amd64]
)");
  const std::set<std::string> before = tree(workspace.directory);
  Outcome outcome = run(workspace);
  EXPECT_EQ(exitStatus(outcome), 1);
  // A path cut short at the NUL byte would name some other file: nothing is opened instead.
  EXPECT_EQ(workspace.log(),
            "Process started at: <T>\n"
            "<T> | Error generating Dockerfile for a\0b:1: open Dockerfile.a\0b:1: invalid "
            "argument\n"
            "<T> | Error generating Dockerfile for app:t\0u: open Dockerfile.app:t\0u: invalid "
            "argument\n"
            "<T> | Image: src | Tag: 1 | Platforms:  | Pushed to: reg/src:1 | Duration: <D>\n"
            "<T> | Error building image plat:1 for platforms p\0q,linux/amd64: fork/exec "s +
                workspace.path("bin") + "/docker: invalid argument\n" + summary(1, 4));
  // The source image is only text in the Dockerfile, NUL and all.
  ASSERT_EQ(workspace.calls(), 1);
  EXPECT_EQ(readFile(workspace.path("records/1/dockerfile")), "FROM x\0y:1\n"s);

  // The log aside, the one Dockerfile left by the failed build is all that was added.
  std::set<std::string> after = withoutLogs(tree(workspace.directory, {"records"}));
  std::set<std::string> expected = before;
  expected.erase("records/");
  expected.insert("Dockerfile.plat:1");
  EXPECT_EQ(after, expected);
}

TEST_F(Faults, DotsSlashesAndColonsInEveryPositionWriteOnlyWhereThePathRulesSay) {
  // The working directory lies three levels below the top of the test's tree, so that the paths
  // that climb out of it still land inside the tree, where they can be seen.
  ASSERT_EQ(mkdir((top_.path() + "/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top_.path() + "/a/b").c_str(), 0755), 0);
  Workspace workspace(top_.path() + "/a/b/cwd");
  // Every build fails, so each Dockerfile that was written stays where it went.
  workspace.environment.push_back("FAKE_DOCKER_EXIT=1");
  ASSERT_EQ(mkdir(workspace.path("Dockerfile.d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(workspace.path("Dockerfile.").c_str(), 0755), 0);

  struct Case {
    std::string name;
    std::string tag;
    std::string path;    // the cleaned Dockerfile path, relative to the working directory
    std::string reason;  // why it cannot be written; empty when it can
  } cases[] = {
      // ".." in the name, alone or at either end.
      {"..", "1", "Dockerfile...:1", ""},
      {"../x", "1", "Dockerfile.../x:1", "no such file or directory"},
      {"x/..", "1", "Dockerfile.x/..:1", "no such file or directory"},
      {"d/../..", "1", "..:1", ""},
      {"../../..", "/../..", "..", "is a directory"},
      // ".." in the tag, climbing out of the working directory as far as it says.
      {"d", "/../../up", "../up", ""},
      {"x", "/../../../../over", "../../../over", ""},
      {"d/x", "y/../../z", "z", ""},
      {"d/x", "y/..", "Dockerfile.d", "is a directory"},
      {"..", "/..", ".", "is a directory"},
      {"d/..", "/..", "Dockerfile.d", "is a directory"},
      // "/" at either end or doubled.
      {"/", "1", "Dockerfile./:1", ""},
      {"/..", "x", "Dockerfile./..:x", ""},
      {"//..//", "..", ":..", ""},
      {"d//", "1", "Dockerfile.d/:1", ""},
      {"d/", "/1", "Dockerfile.d/:/1", "no such file or directory"},
      // ":" anywhere is an ordinary byte.
      {":", ":", "Dockerfile.:::", ""},
      {"a:b", "c:d", "Dockerfile.a:b:c:d", ""},
      {":/..", "", "Dockerfile.:/..:", "no such file or directory"},
      {"", "", "Dockerfile.:", ""},
  };
  std::string list = "target: reg\nimages:\n";
  for (const Case& c : cases)
    list += "  - name: \"" + c.name + "\"\n    tags:\n      - tag: \"" + c.tag + "\"\n";
  writeFile(workspace.path("images.yaml"), list);
  const std::set<std::string> before = tree(top_.path(), {"a/b/cwd/records"});

  Outcome outcome = run(workspace);
  EXPECT_EQ(exitStatus(outcome), 1);

  std::string expectedLog = "Process started at: <T>\n";
  std::set<std::string> expectedTree = before;
  int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ":" + c.tag);
    std::string reference = c.name + ":" + c.tag;
    if (!c.reason.empty()) {
      expectedLog += "<T> | Error generating Dockerfile for " + reference + ": open " + c.path +
                     ": " + c.reason + "\n";
      continue;
    }
    expectedLog += "<T> | Error building image " + reference + " for platforms : exit status 1\n";
    EXPECT_EQ(readFile(workspace.path(c.path)), "FROM " + reference + "\n");
    expectedTree.insert("a/b/cwd/" + c.path);
    // The client was pointed at the same path.
    ++calls;
    EXPECT_EQ(readFile(workspace.path("records/" + std::to_string(calls) + "/dockerfile")),
              "FROM " + reference + "\n");
  }
  EXPECT_EQ(workspace.calls(), calls);
  EXPECT_EQ(workspace.log(), expectedLog + summary(0, static_cast<int>(std::size(cases))));

  // Nothing else appeared anywhere in the tree.
  std::set<std::string> after = withoutLogs(tree(top_.path(), {"a/b/cwd/records"}));
  std::set<std::string> normalised;
  for (const std::string& entry : expectedTree) {
    // "a/b/cwd/../up" is "a/b/up": resolve the climbing paths the way the directory tree does.
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash; (slash = entry.find('/', start)) != std::string::npos; start = slash + 1)
      parts.push_back(entry.substr(start, slash - start));
    parts.push_back(entry.substr(start));
    std::vector<std::string> kept;
    for (const std::string& part : parts) {
      if (part == ".." && !kept.empty()) {
        kept.pop_back();
      } else {
        kept.push_back(part);
      }
    }
    std::string joined;
    for (size_t i = 0; i < kept.size(); ++i) joined += (i > 0 ? "/" : "") + kept[i];
    normalised.insert(joined);
  }
  EXPECT_EQ(after, normalised);
}

}  // namespace
}  // namespace republish
