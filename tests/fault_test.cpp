// Faults around a run of the built republish: a log on a full device, the tool killed or
// interrupted in the middle of a build, two runs appending to one log at once, and inputs that
// are huge, deeply nested, badly encoded or full of bytes that mean something in a path. Each
// runs the tool as its own process against the recording stand-in for the Docker client.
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
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_text.h"
#include "test_support/directory_tree.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"
#include "tool_harness.h"
#include "workspace.h"

namespace republish {
namespace {

using test_support::exists;
using test_support::exitStatusOf;
using test_support::killingSignalOf;
using test_support::lines;
using test_support::masked;
using test_support::ProgramOutcome;
using test_support::readFile;
using test_support::RunningProgram;
using test_support::ScopedTempDir;
using test_support::sortedLines;
using test_support::summary;
using test_support::treeEntries;
using test_support::Workspace;
using test_support::writeFile;
using namespace std::string_literals;

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    // A client whose tool was killed is handed to this process, so a test can see how it ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  void TearDown() override {
    // Nothing may outlive a test: clients handed over are collected (a tool still running was
    // killed with its clients when the test dropped it).
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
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

  // The client's own lines for calls `first` to `last`, as they reach the tool's output or error.
  static std::string clientLines(const std::string& stream, int first, int last) {
    std::string lines;
    for (int call = first; call <= last; ++call)
      lines += "docker " + stream + " " + std::to_string(call) + "\n";
    return lines;
  }

  ScopedTempDir top_;
};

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

// The tool's arguments for `jobs` clients at once: none for one, as a run without options.
std::vector<std::string> jobsArguments(int jobs) {
  if (jobs == 1) return {};
  return {"-j", std::to_string(jobs)};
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
  for (int jobs : {1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.failingTag) + " with -j " + std::to_string(jobs));
      Workspace workspace(top_.path() + "/" + std::to_string(c.status) + "-" +
                          std::to_string(jobs));
      workspace.arguments = jobsArguments(jobs);
      for (const std::string& name : test_support::logNamesNearNow())
        ASSERT_EQ(symlink("/dev/full", workspace.path(name).c_str()), 0);
      std::string text = list;
      writeFile(workspace.path("images.yaml"), text.replace(text.find('%'), 1, c.failingTag));

      ProgramOutcome outcome = workspace.run();
      EXPECT_EQ(outcome.exitStatus(), c.status);
      // Every tag was built; the tool said nothing of its own about the lost records.
      EXPECT_EQ(workspace.calls(), 4);
      EXPECT_EQ(sortedLines(outcome.out), sortedLines(clientLines("out", 1, 4)));
      EXPECT_EQ(sortedLines(outcome.err), sortedLines(clientLines("err", 1, 4)));
      EXPECT_FALSE(exists(workspace.path("Dockerfile.app:1")));
      EXPECT_FALSE(exists(workspace.path("Dockerfile.app:2")));
      EXPECT_FALSE(exists(workspace.path("Dockerfile.lib:3")));
      EXPECT_EQ(exists(workspace.path("Dockerfile.app:exit-3")), c.status != 0);
      // Nothing else took the log's place.
      std::set<std::string> expected = {"bin/", "bin/docker", "images.yaml"};
      for (const std::string& name : test_support::logNamesNearNow()) expected.insert(name);
      if (c.status != 0) expected.insert("Dockerfile.app:exit-3");
      EXPECT_EQ(treeEntries(workspace.directory(), {"records"}), expected);
    }
  }
}

// `text` with its lines in sorted order, each with its line feed: what several clients at once
// write, in whatever order they end. An unfinished last line stays without one, so that it never
// passes for a whole line.
std::string sortedText(const std::string& text) {
  std::vector<std::string> pieces;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  std::sort(pieces.begin(), pieces.end());
  std::string sorted;
  for (const std::string& piece : pieces) sorted += piece;
  return sorted;
}

// `text` as a run with `jobs` clients at once must match it: exactly with one client, with its
// lines in any order with several, whose builds end in any order.
std::string asRun(const std::string& text, int jobs) {
  return jobs == 1 ? text : sortedText(text);
}

// A run killed or interrupted while its builds block, with one client at a time and with three
// at once: `blocked` clients are running then, the first one or three of the blocking tags.
struct BlockedRun {
  int jobs;
  int blocked;
};
constexpr BlockedRun kBlockedRuns[] = {{1, 1}, {3, 3}};
constexpr const char* kBlockingTags[] = {"a+block", "b+block", "c+block"};

// The Dockerfiles of the blocking tags: each blocked build's left in place, none written for a
// tag that never started.
void expectBlockedDockerfiles(const Workspace& workspace, int blocked) {
  for (int i = 0; i < 3; ++i) {
    std::string dockerfile = "Dockerfile.app:"s + kBlockingTags[i];
    if (i < blocked) {
      EXPECT_EQ(readFile(workspace.path(dockerfile)), "FROM app:"s + kBlockingTags[i] + "\n");
    } else {
      EXPECT_FALSE(exists(workspace.path(dockerfile))) << dockerfile;
    }
  }
  EXPECT_FALSE(exists(workspace.path("Dockerfile.app:after")));
}

TEST_F(Faults, KilledInTheMiddleOfABuildEveryEarlierRecordIsWholeAndTheClientsRunOn) {
  // Two tags end, one built and one failing, before the blocking ones start.
  const std::string list = R"(target: reg
images:
  - name: app
    tags:
      - tag: "1"
        platforms: [linux/amd64]
      - tag: exit-2
      - tag: a+block
      - tag: b+block
      - tag: c+block
      - tag: after
)";
  for (const BlockedRun& c : kBlockedRuns) {
    SCOPED_TRACE("-j " + std::to_string(c.jobs));
    Workspace workspace(top_.path() + "/" + std::to_string(c.jobs));
    workspace.arguments = jobsArguments(c.jobs);
    writeFile(workspace.path("images.yaml"), list);
    const int calls = 2 + c.blocked;
    RunningProgram tool = workspace.start();
    std::vector<pid_t> clients = workspace.waitForBlockedCalls(c.blocked, calls);
    ASSERT_EQ(clients.size(), static_cast<size_t>(c.blocked)) << "the blocking builds never ran";
    ASSERT_EQ(kill(tool.pid(), SIGKILL), 0);
    ProgramOutcome outcome = tool.finish();
    EXPECT_EQ(outcome.killedBy(), SIGKILL);
    // Orphaned, every client finishes its build once released.
    workspace.release();
    for (pid_t client : clients) {
      int clientStatus = -1;
      EXPECT_EQ(waitForExit(client, clientStatus), client);
      EXPECT_EQ(exitStatusOf(clientStatus), 0);
    }

    // The records written before the kill, each whole, in the order their builds ended; no
    // summary.
    const std::string log = workspace.log();
    EXPECT_EQ(asRun(log, c.jobs),
              asRun("Process started at: <T>\n"
                    "<T> | Image: app | Tag: 1 | Platforms: linux/amd64 | Pushed to: reg/app:1 | "
                    "Duration: <D>\n"
                    "<T> | Error building image app:exit-2 for platforms : exit status 2\n",
                    c.jobs));
    EXPECT_TRUE(log.starts_with("Process started at: <T>\n")) << log;
    EXPECT_FALSE(exists(workspace.path("Dockerfile.app:1")));
    EXPECT_EQ(readFile(workspace.path("Dockerfile.app:exit-2")), "FROM app:exit-2\n");
    expectBlockedDockerfiles(workspace, c.blocked);
    EXPECT_EQ(workspace.calls(), calls);
    EXPECT_EQ(asRun(outcome.err, c.jobs), asRun(clientLines("err", 1, calls), c.jobs));
  }
}

TEST_F(Faults, AnInterruptAtTheTerminalEndsToolAndClientsWithoutSummaryUnlessIgnored) {
  // One tag built before the blocking ones start.
  const std::string list = R"(target: reg
images:
  - name: app
    tags:
      - tag: "1"
      - tag: a+block
      - tag: b+block
      - tag: c+block
      - tag: after
)";
  auto built = [](const std::string& tag) {
    return "<T> | Image: app | Tag: " + tag + " | Platforms:  | Pushed to: reg/app:" + tag +
           " | Duration: <D>\n";
  };
  for (const BlockedRun& c : kBlockedRuns) {
    const int calls = 1 + c.blocked;
    // The interrupt reaches the whole process group, as the terminal sends it.
    {
      SCOPED_TRACE("-j " + std::to_string(c.jobs) + ", interrupt not ignored");
      Workspace workspace(top_.path() + "/default-" + std::to_string(c.jobs));
      workspace.arguments = jobsArguments(c.jobs);
      writeFile(workspace.path("images.yaml"), list);
      RunningProgram tool = workspace.start();
      std::vector<pid_t> clients = workspace.waitForBlockedCalls(c.blocked, calls);
      ASSERT_EQ(clients.size(), static_cast<size_t>(c.blocked)) << "the blocking builds never ran";
      ASSERT_EQ(kill(-tool.pid(), SIGINT), 0);
      ProgramOutcome outcome = tool.finish();
      EXPECT_EQ(outcome.killedBy(), SIGINT);
      // The interrupt reaches the processes one after the other, so the tool may already have
      // collected a client before the interrupt ended it (always possible, and frequent under
      // valgrind, which hands signals to the tool only between its own steps). A blocked client
      // can only have ended by the interrupt; either way no record of its end was written.
      for (pid_t client : clients) {
        int clientStatus = -1;
        pid_t reaped = waitForExit(client, clientStatus);
        if (reaped == client) {
          EXPECT_EQ(killingSignalOf(clientStatus), SIGINT);
        } else {
          EXPECT_TRUE(reaped == -1 && errno == ECHILD) << "a client outlived the interrupt";
        }
      }

      EXPECT_EQ(workspace.log(), "Process started at: <T>\n" + built("1"));
      expectBlockedDockerfiles(workspace, c.blocked);
      EXPECT_EQ(workspace.calls(), calls);
      EXPECT_EQ(asRun(outcome.err, c.jobs), asRun(clientLines("err", 1, calls), c.jobs));
    }
    // Started with the interrupt ignored (a background job, nohup): the same interrupt ends none
    // of them, and the run goes on to its summary once the builds finish.
    {
      SCOPED_TRACE("-j " + std::to_string(c.jobs) + ", interrupt ignored");
      Workspace workspace(top_.path() + "/ignored-" + std::to_string(c.jobs));
      workspace.arguments = jobsArguments(c.jobs);
      writeFile(workspace.path("images.yaml"), list);
      RunningProgram tool = workspace.start({}, {.prepare = [] { signal(SIGINT, SIG_IGN); }});
      ASSERT_EQ(workspace.waitForBlockedCalls(c.blocked, calls).size(),
                static_cast<size_t>(c.blocked))
          << "the blocking builds never ran";
      ASSERT_EQ(kill(-tool.pid(), SIGINT), 0);
      workspace.release();
      ProgramOutcome outcome = tool.finish();
      EXPECT_EQ(outcome.exitStatus(), 0);
      const std::string log = workspace.log();
      EXPECT_EQ(asRun(log, c.jobs),
                asRun("Process started at: <T>\n" + built("1") + built("a+block") +
                          built("b+block") + built("c+block") + built("after") + summary(1, 5),
                      c.jobs));
      EXPECT_TRUE(log.starts_with("Process started at: <T>\n")) << log;
      EXPECT_TRUE(log.ends_with(summary(1, 5))) << log;
      EXPECT_EQ(workspace.calls(), 5);
    }
  }
}

TEST_F(Faults, ARecordCutShortDoesNotTearTheRecordsAfterIt) {
  struct Case {
    const char* name;
    void (*fileSizeSignal)(int);  // SIGXFSZ as the tool is started with it
  } cases[] = {
      // The usual case: the signal at its default would kill the tool at the first write past
      // the limit, in the middle of the start line and before any build.
      {"default", SIG_DFL},
      // As some service managers start jobs: the write simply fails.
      {"ignored", SIG_IGN},
  };
  // Earlier runs' records, whole, and more bytes than the stand-in writes into any of its
  // records: the limit set below from the log's size must stop the tool's writes, not the
  // client's.
  std::string earlier;
  for (int i = 0; i < 4000; ++i) earlier += "Process started at: 2026-01-01T00:00:00Z\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("SIGXFSZ ") + c.name);
    // Both day names lead to the shared log, so a run at midnight finds it.
    Workspace workspace(top_.path() + "/work-" + c.name);
    const std::string shared = top_.path() + "/shared-" + c.name + ".log";
    for (const std::string& name : test_support::logNamesNearNow())
      ASSERT_EQ(symlink(shared.c_str(), workspace.path(name).c_str()), 0);
    writeFile(shared, earlier);
    writeFile(workspace.path("images.yaml"),
              "target: reg\nimages:\n  - name: app\n    tags:\n"
              "      - tag: \"1\"\n");

    // A file-size limit 10 bytes past the log's end: the start line is cut short and every later
    // record refused. The builds go on regardless.
    ProgramOutcome limited =
        workspace.run({}, {.prepare = [&] {
                        signal(SIGXFSZ, c.fileSizeSignal);
                        struct rlimit limit = {earlier.size() + 10, RLIM_INFINITY};
                        setrlimit(RLIMIT_FSIZE, &limit);
                      }});
    EXPECT_EQ(limited.exitStatus(), 0);
    EXPECT_EQ(readFile(shared), earlier + "Process st");
    ASSERT_EQ(workspace.calls(), 1);
    // The client gets the signal as the tool was started with it.
    const unsigned long long kFileSizeSignal = 1ull << (SIGXFSZ - 1);
    unsigned long long ignored = std::stoull(workspace.record(1, "ignored-signals"), nullptr, 16);
    EXPECT_EQ(ignored & kFileSizeSignal, c.fileSizeSignal == SIG_IGN ? kFileSizeSignal : 0u);

    // The next run finds the log ending without a line feed and starts on a line of its own.
    EXPECT_EQ(workspace.run().exitStatus(), 0);
    EXPECT_EQ(
        masked(readFile(shared)),
        masked(earlier) +
            "Process st\nProcess started at: <T>\n"
            "<T> | Image: app | Tag: 1 | Platforms:  | Pushed to: reg/app:1 | Duration: <D>\n" +
            summary(1, 1));
    EXPECT_EQ(workspace.calls(), 2);
  }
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
  RunningProgram first = workspace.start();
  ASSERT_EQ(workspace.waitForBlockedCalls(1, 1).size(), 1u) << "the first build never started";
  ProgramOutcome second = workspace.run();
  EXPECT_EQ(second.exitStatus(), 1);
  EXPECT_EQ(second.out + second.err, "");
  EXPECT_EQ(workspace.calls(), 1);
  EXPECT_EQ(readFile(workspace.path("Dockerfile.app:block")), "FROM app:block\n");

  workspace.release();
  EXPECT_EQ(first.finish().exitStatus(), 0);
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
  EXPECT_EQ(workspace.run().exitStatus(), 0);
  EXPECT_EQ(workspace.calls(), 4);
}

TEST_F(Faults, TwoRunsAppendingToOneLogAtOnceKeepEveryRecordWhole) {
  // Two working directories whose logs are links to one file. Records are a few kilobytes each,
  // and most are failures written back to back, a thousand at a time without a build in between,
  // so the two runs write at the same time for most of their lives.
  // Once with one client at a time, once with four.
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("-j " + std::to_string(jobs));
    const std::string shared = top_.path() + "/shared-" + std::to_string(jobs) + ".log";
    const std::string kLongText(2000, 'n');
    constexpr int kRounds = 2, kFailingTags = 1000, kBuiltTags = 5, kPlatforms = 60;

    std::map<std::string, std::vector<std::string>> expected;  // per run, its records in order
    std::vector<Workspace> workspaces;
    workspaces.reserve(2);
    for (std::string run : {"a", "b"}) {
      Workspace& workspace =
          workspaces.emplace_back(top_.path() + "/" + run + "-" + std::to_string(jobs));
      workspace.arguments = jobsArguments(jobs);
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

    RunningProgram first = workspaces[0].start();
    RunningProgram second = workspaces[1].start();
    EXPECT_EQ(first.finish().exitStatus(), 1);
    EXPECT_EQ(second.finish().exitStatus(), 1);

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
      // With several clients at once records come in the order builds end, not the list's.
      if (jobs > 1) {
        std::sort(seen[run].begin(), seen[run].end());
        std::sort(expected[run].begin(), expected[run].end());
      }
      for (size_t i = 0; i < expected[run].size(); ++i)
        ASSERT_EQ(seen[run][i], expected[run][i]) << "record " << i;
    }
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
    ProgramOutcome outcome = workspace.run();
    std::string log = workspace.log();
    if (c.mayDecode && std::regex_search(log, std::regex("Build completed"))) {
      EXPECT_EQ(outcome.exitStatus(), 0) << log;
    } else {
      EXPECT_TRUE(std::regex_match(log, kParseError)) << log.substr(0, 1000);
      EXPECT_EQ(outcome.exitStatus(), 1);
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
  ProgramOutcome outcome = workspace.run();
  EXPECT_EQ(outcome.exitStatus(), 1);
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
  outcome = hugeList.run();
  EXPECT_EQ(outcome.exitStatus(), 0);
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
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::to_string(kib) + " KiB, -j " + std::to_string(jobs));
      Workspace workspace(top_.path() + "/" + std::to_string(kib) + "-" + std::to_string(jobs));
      workspace.arguments = jobsArguments(jobs);
      writeFile(workspace.path("images.yaml"), list);
      const test_support::StartOptions limited = {.prepare = [kib] {
        struct rlimit limit = {kib * 1024, kib * 1024};
        setrlimit(RLIMIT_AS, &limit);
      }};
      ProgramOutcome outcome = workspace.run({}, limited);
      ASSERT_NE(outcome.exitStatus(), -1) << "ended by signal " << outcome.killedBy();
      std::string log = workspace.log();
      if (outcome.exitStatus() == 0) {
        EXPECT_EQ(log, built);
        sawBuilt = true;
      } else {
        EXPECT_EQ(outcome.exitStatus(), 1);
        EXPECT_TRUE(log == tooLarge || std::regex_match(log, otherStep)) << log;
        sawTooLarge = sawTooLarge || log == tooLarge;
      }
      // Nothing of the tool's own on its output or error: at most the client's lines.
      int calls = workspace.calls();
      EXPECT_LE(calls, 1);
      EXPECT_EQ(outcome.out, clientLines("out", 1, calls));
      EXPECT_EQ(outcome.err, clientLines("err", 1, calls));

      // The dry run loads the same list and then makes its script: it prints one or the other
      // message, or the script, and never aborts. It ignores -j, so once is enough.
      if (jobs != 1) continue;
      ProgramOutcome dryRun = workspace.run({"--dry-run"}, limited);
      ASSERT_NE(dryRun.exitStatus(), -1) << "ended by signal " << dryRun.killedBy();
      if (dryRun.exitStatus() == 0) {
        EXPECT_EQ(dryRun.out.rfind("#!/bin/sh\n", 0), 0u);
        EXPECT_EQ(dryRun.err, "");
      } else {
        EXPECT_EQ(dryRun.exitStatus(), 1);
        EXPECT_EQ(dryRun.out, "");
        EXPECT_TRUE(dryRun.err == "Error parsing YAML: yaml: document is too large\n" ||
                    dryRun.err == "republish: cannot allocate memory\n")
            << dryRun.err;
      }
    }
  }
  // The table reaches both ends.
  EXPECT_TRUE(sawTooLarge);
  EXPECT_TRUE(sawBuilt);
}

TEST_F(Faults, ALongListUnderAMemoryLimitNeverEndsSilently) {
  if (test_support::toolIsSlowed()) GTEST_SKIP() << "an address-space limit cannot apply";
  // 200 000 tags in 20 MB, five to an image. Their Dockerfiles would go into a directory that
  // does not exist, so each tag fails at once, and the run goes through the whole list without
  // starting a client or making a file.
  constexpr int kTags = 200'000;
  std::string list = "target: registry.example.com/mirror\nimages:\n";
  list.reserve(21 << 20);
  for (int i = 0; i < kTags; ++i) {
    char entry[256];
    if (i % 5 == 0) {
      snprintf(entry, sizeof entry,
               "  - name: missing/image-%06d\n    from: registry.example.com/upstream/image-%06d\n"
               "    tags:\n",
               i / 5, i / 5);
      list += entry;
    }
    snprintf(entry, sizeof entry,
             "      - tag: \"v1.%06d\"\n        platforms: [linux/amd64, linux/arm64, "
             "linux/arm/v7]\n",
             i);
    list += entry;
  }
  const std::string tooLarge =
      "Process started at: <T>\n<T> | Error parsing YAML: yaml: document is too large\n";
  const std::string unprepared = "Process started at: <T>\n"
                                 "<T> | Error preparing builds: cannot allocate memory\n" +
                                 summary(0, 0);
  const std::string firstFailure =
      "<T> | Error generating Dockerfile for missing/image-000000:v1.000000: open "
      "Dockerfile.missing/image-000000:v1.000000: no such file or directory";
  for (rlim_t kib : {130'000, 150'000, 200'000}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    Workspace workspace(top_.path() + "/" + std::to_string(kib));
    writeFile(workspace.path("images.yaml"), list);
    ProgramOutcome outcome = workspace.run({}, {.prepare = [kib] {
                                                  struct rlimit limit = {kib * 1024, kib * 1024};
                                                  setrlimit(RLIMIT_AS, &limit);
                                                }});
    EXPECT_EQ(outcome.exitStatus(), 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(workspace.calls(), 0);
    // The list does not fit; or what the run makes of it does not; or every tag has its record
    // and the run its summary. A log of 200 000 records is masked a line at a time.
    std::string log = workspace.rawLog();
    if (log.size() < 1000) {
      EXPECT_TRUE(masked(log) == tooLarge || masked(log) == unprepared) << log;
      continue;
    }
    std::vector<std::string> records = lines(log);
    ASSERT_EQ(records.size(), 1u + kTags + 4) << log.substr(0, 1000);
    EXPECT_EQ(masked(records[1]), firstFailure);
    EXPECT_EQ(masked(log.substr(log.rfind("Build completed at: "))), summary(0, kTags));
  }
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
  const std::set<std::string> before = treeEntries(workspace.directory());
  ProgramOutcome outcome = workspace.run();
  EXPECT_EQ(outcome.exitStatus(), 1);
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
  std::set<std::string> after = withoutLogs(treeEntries(workspace.directory(), {"records"}));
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
  const std::set<std::string> before = treeEntries(top_.path(), {"a/b/cwd/records"});

  ProgramOutcome outcome = workspace.run();
  EXPECT_EQ(outcome.exitStatus(), 1);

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
  std::set<std::string> after = withoutLogs(treeEntries(top_.path(), {"a/b/cwd/records"}));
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
