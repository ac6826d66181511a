#include "run/docker_clients.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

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

}  // namespace
}  // namespace republish
