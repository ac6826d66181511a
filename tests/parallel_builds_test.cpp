// Parallel builds and retries, end to end: the built republish with -j, --retries and
// --retry-delay against the recording stand-in, which notes when each client started and ended.
// Every check of timing is one of order or overlap between those notes, never of wall-clock
// length, so that the tests hold under a memory checker and the sanitizers too.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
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

// One call of the stand-in, as it recorded it.
struct Call {
  Lines argv;
  std::string dockerfile;
  int64_t start = 0;
  int64_t end = -1;  // -1 when a signal ended it
};

Lines lines(const std::string& text) {
  Lines result;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(text.substr(start, end - start));
  return result;
}

std::string summary(int images, int tags) {
  return "Build completed at: <T>\nTotal images built: " + std::to_string(images) +
         "\nTotal tags processed: " + std::to_string(tags) + "\nTotal execution time: <D>\n";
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
  void SetUp() override {
    ASSERT_EQ(mkdir(path("bin").c_str(), 0755), 0);
    ASSERT_EQ(symlink(FAKE_DOCKER, path("bin/docker").c_str()), 0);
    environment_ = {"PATH=" + path("bin"), "TZ=UTC"};
    useRecords("records");
  }

  // Has the stand-in record its calls in a new directory `name`, numbered from 1 again.
  void useRecords(const std::string& name) {
    records_ = path(name);
    ASSERT_EQ(mkdir(records_.c_str(), 0755), 0);
    std::erase_if(environment_, [](const std::string& entry) {
      return entry.rfind("FAKE_DOCKER_RECORDS=", 0) == 0;
    });
    environment_.push_back("FAKE_DOCKER_RECORDS=" + records_);
  }

  std::string path(const std::string& name) const { return work_.path() + "/" + name; }

  // Runs republish with `arguments` in the working directory; returns its exit status, or -1
  // when it did not exit.
  int run(const Lines& arguments) {
    std::vector<std::string> command = test_support::toolCommand(REPUBLISH_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment_) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string output = outputs_.path() + "/output";
    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || chdir(work_.path().c_str()) != 0) _exit(120);
      if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(121);
      close_range(3, ~0U, 0);
      execve(argv[0], argv.data(), envp.data());
      _exit(123);
    }
    int status = -1;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The day's log, masked; removed, so that the next run starts a fresh one.
  std::string takeLog() {
    std::string text;
    DIR* dir = opendir(work_.path().c_str());
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.rfind("build_", 0) != 0) continue;
      text += readFile(path(name));
      unlink(path(name).c_str());
    }
    closedir(dir);
    return masked(text);
  }

  // Every call the stand-in recorded, in the order they began.
  std::vector<Call> calls() const {
    std::vector<Call> result;
    for (int call = 1; exists(records_ + "/" + std::to_string(call)); ++call) {
      std::string dir = records_ + "/" + std::to_string(call) + "/";
      Call& c = result.emplace_back();
      std::string bytes = readFile(dir + "argv");
      for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
           start = end + 1)
        c.argv.push_back(bytes.substr(start, end - start));
      c.dockerfile = readFile(dir + "dockerfile");
      long long start = 0, end = -1;
      sscanf(readFile(dir + "times").c_str(), "%lld %lld", &start, &end);
      c.start = start;
      c.end = end;
    }
    std::sort(result.begin(), result.end(),
              [](const Call& a, const Call& b) { return a.start < b.start; });
    return result;
  }

  ScopedTempDir work_;
  ScopedTempDir outputs_;
  Lines environment_;
  std::string records_;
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
    writeFile(path("images.yaml"), list);
    useRecords("records-" + std::to_string(jobs));

    EXPECT_EQ(run({"-j", std::to_string(jobs)}), 0);
    std::vector<Call> recorded = calls();
    ASSERT_EQ(recorded.size(), static_cast<size_t>(tags));
    EXPECT_EQ(mostAtOnce(recorded), jobs);

    // Every record whole, one per tag in the order the builds ended, the summary last.
    Lines log = lines(takeLog());
    ASSERT_EQ(log.size(), static_cast<size_t>(tags + 5));
    EXPECT_EQ(log.front(), "Process started at: <T>");
    Lines records(log.begin() + 1, log.end() - 4);
    std::sort(records.begin(), records.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(records, expected);
    Lines tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, lines(summary(1, tags)));
    for (int i = 0; i < tags; ++i)
      EXPECT_FALSE(exists(path("Dockerfile.app:" + gatedTag(i, jobs))));
  }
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
