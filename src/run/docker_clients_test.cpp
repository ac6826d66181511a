#include "run/docker_clients.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "test_support/scoped_temp_dir.h"
#include "test_support/scoped_variable.h"

namespace republish {
namespace {

using test_support::ScopedTempDir;
using test_support::ScopedVariable;

TEST(DockerClients, DockerIsLookedUpAtEveryStartAndEndsWithItsTagAndStart) {
  ScopedTempDir dir;
  ScopedVariable path("PATH", dir.path());
  DockerClients clients;

  Status missing = clients.start({"docker"}, 0, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "exec: \"docker\": executable file not found in $PATH");

  // Installed while the run goes on: the next start finds it.
  const std::string docker = dir.path() + "/docker";
  std::ofstream(docker) << "#!/bin/sh\nexit 3\n";
  ASSERT_EQ(chmod(docker.c_str(), 0755), 0);
  ClockReading start;
  start.wall.seconds = 1736935387;
  start.monotonicNanoseconds = 42;
  Status started = clients.start({"docker"}, 7, start);
  ASSERT_TRUE(started.ok()) << started.error().text;

  std::optional<BuildClients::Ended> ended = clients.waitForNext(std::nullopt);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->tag, 7u);
  EXPECT_EQ(ended->start.wall.seconds, 1736935387);
  EXPECT_EQ(ended->start.monotonicNanoseconds, 42);
  ASSERT_FALSE(ended->status.ok());
  EXPECT_EQ(ended->status.error().text, "exit status 3");
}

TEST(DockerClients, ALookupHandsBackWhatItPrintedAndABuildNothing) {
  ScopedTempDir dir;
  ScopedVariable path("PATH", dir.path());
  const std::string docker = dir.path() + "/docker";
  // Prints its tag argument and, when asked to, fails after printing.
  std::ofstream(docker)
      << "#!/bin/sh\nprintf 'answer %s\\n' \"$1\"\n[ \"$2\" = fail ] && exit 1\nexit 0\n";
  ASSERT_EQ(chmod(docker.c_str(), 0755), 0);
  DockerClients clients;
  ASSERT_TRUE(clients.startLookup({"docker", "3"}, 3, {}).ok());
  ASSERT_TRUE(clients.startLookup({"docker", "4", "fail"}, 4, {}).ok());

  std::map<size_t, BuildClients::Ended> ended;
  for (int i = 0; i < 2; ++i) {
    std::optional<BuildClients::Ended> next = clients.waitForNext(std::nullopt);
    ASSERT_TRUE(next);
    ended.emplace(next->tag, std::move(*next));
  }
  EXPECT_TRUE(ended.at(3).status.ok());
  EXPECT_EQ(ended.at(3).output, "answer 3\n");
  EXPECT_EQ(ended.at(4).status.error().text, "exit status 1");
  EXPECT_EQ(ended.at(4).output, "answer 4\n");

  // A build's output is the tool's own: nothing comes back, also for a tag that looked up before.
  ASSERT_TRUE(clients.start({"docker", "3"}, 3, {}).ok());
  std::optional<BuildClients::Ended> build = clients.waitForNext(std::nullopt);
  ASSERT_TRUE(build);
  EXPECT_EQ(build->output, "");
}

TEST(DockerClients, ALookupPrintingMoreThanAnAnswerCanHoldAnswersNothing) {
  ScopedTempDir dir;
  ScopedVariable path("PATH", dir.path());
  const std::string docker = dir.path() + "/docker";
  // Prints its argument as it is.
  std::ofstream(docker) << "#!/bin/sh\nprintf '%s' \"$1\"\n";
  ASSERT_EQ(chmod(docker.c_str(), 0755), 0);
  const std::string digestLine = "sha256:" + std::string(64, 'a') + "\n";
  ASSERT_EQ(digestLine.size(), 72u);
  struct Case {
    std::string printed;
    std::string answer;
  } cases[] = {
      {digestLine, digestLine},
      {std::string(kLookupAnswerLimit, 'x'), std::string(kLookupAnswerLimit, 'x')},
      {std::string(kLookupAnswerLimit + 1, 'x'), ""},
  };
  DockerClients clients;
  for (size_t tag = 0; tag < std::size(cases); ++tag)
    ASSERT_TRUE(clients.startLookup({"docker", cases[tag].printed}, tag, {}).ok());
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::optional<BuildClients::Ended> ended = clients.waitForNext(std::nullopt);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->status.ok());
    EXPECT_EQ(ended->output, cases[ended->tag].answer) << "tag " << ended->tag;
  }
}

}  // namespace
}  // namespace republish
