#include "run/build_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/read_file.h"
#include "run/fake_build_clients.h"
#include "run/list_fixture.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::list;
using list_fixture::tag;
using test_support::ScopedTempDir;

bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

class BuildLoopTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_{/*enter=*/true};  // for the Dockerfiles
};

TEST_F(BuildLoopTest, EveryOutcomeHasItsRecordAndOnlyImagesWithABuildCount) {
  Config config = list("reg", {image("app", "", {tag("1", {"linux/amd64"}), tag("2", {"a", "b"})}),
                               image("lib", "docker.io/library/alpine", {tag("3.20")}),
                               image("gone", "", {tag("1")}), image("none", "", {})});
  // Tag 0 (app:1) is built at once and tag 1 (app:2) at its second attempt; tag 2's client cannot
  // start; tag 3 fails at every attempt.
  LoopOutcome outcome = runLoop(
      config, BuildSettings{.retries = 1, .firstRetryDelayNanoseconds = 5 * kSecond},
      [](const Attempt& attempt) {
        return Behaviour{.starts = attempt.tag != 2,
                         .succeeds = attempt.tag == 0 || (attempt.tag == 1 && attempt.number == 1)};
      });

  // A build record is stamped with its start, a failure with the moment it is reported.
  EXPECT_EQ(outcome.log,
            "2025-01-15T10:03:07Z | Image: app | Tag: 1 | Platforms: linux/amd64"
            " | Pushed to: reg/app:1 | Duration: 10s\n"
            "2025-01-15T10:03:27Z | Retrying image app:2 for platforms a,b in 5s: exit status 1\n"
            "2025-01-15T10:03:32Z | Image: app | Tag: 2 | Platforms: a,b"
            " | Pushed to: reg/app:2 | Duration: 10s\n"
            "2025-01-15T10:03:42Z | Error building image lib:3.20 for platforms : exec: \"docker\":"
            " executable file not found in $PATH\n"
            "2025-01-15T10:03:52Z | Retrying image gone:1 for platforms  in 5s: exit status 1\n"
            "2025-01-15T10:04:07Z | Error building image gone:1 for platforms : exit status 1\n");
  EXPECT_EQ(outcome.totalImages, 1);
  EXPECT_EQ(outcome.totalTags, 4);
  EXPECT_TRUE(outcome.failed);

  // The client gets the tag's own arguments.
  ASSERT_FALSE(outcome.runs.empty());
  EXPECT_EQ(
      outcome.runs[0].arguments,
      (std::vector<std::string>{"docker", "buildx", "build", "--push", "--platform", "linux/amd64",
                                "-t", "reg/app:1", "-f", "Dockerfile.app:1", "."}));
  // Removed once built; a failed tag keeps its Dockerfile, written from From where it is set.
  EXPECT_FALSE(exists("Dockerfile.app:1"));
  EXPECT_FALSE(exists("Dockerfile.app:2"));
  EXPECT_EQ(readWholeFile("Dockerfile.lib:3.20").value(), "FROM docker.io/library/alpine:3.20\n");
  EXPECT_EQ(readWholeFile("Dockerfile.gone:1").value(), "FROM gone:1\n");
}

TEST_F(BuildLoopTest, ADockerfileThatCannotBeWrittenOrRemovedIsAnErrorAndTheRunGoesOn) {
  // No directory "missing" to write into; app:1's Dockerfile is gone when its build ends.
  Config config = list("reg", {image("missing/app", "", {tag("1")}), image("app", "", {tag("1")})});
  LoopOutcome outcome = runLoop(config, BuildSettings{}, [](const Attempt&) {
    EXPECT_EQ(unlink("Dockerfile.app:1"), 0);
    return Behaviour{};
  });

  EXPECT_EQ(outcome.log,
            "2025-01-15T10:03:07Z | Error generating Dockerfile for missing/app:1: open "
            "Dockerfile.missing/app:1: no such file or directory\n"
            "2025-01-15T10:03:07Z | Image: app | Tag: 1 | Platforms:  | Pushed to: reg/app:1"
            " | Duration: 10s\n"
            "2025-01-15T10:03:17Z | Error deleting Dockerfile Dockerfile.app:1: remove "
            "Dockerfile.app:1: no such file or directory\n");
  // Nothing was started for the first; the second was pushed, so its image counts.
  ASSERT_EQ(outcome.runs.size(), 1u);
  EXPECT_EQ(outcome.runs[0].tag, 1u);
  EXPECT_EQ(outcome.totalImages, 1);
  EXPECT_EQ(outcome.totalTags, 2);
  EXPECT_TRUE(outcome.failed);
}

TEST_F(BuildLoopTest, NoDockerfileIsWrittenOverTheRunsLogOrItsList) {
  // Both tags' paths clean down to a file the run needs: writing would truncate it, and removing
  // it after the build would delete it.
  test_support::writeFile(kFakeLogName, "Process started at: 2025-01-15T10:00:00Z\n");
  test_support::writeFile("images.yaml", "target: reg\n");
  Config config =
      list("reg",
           {image("y", "",
                  {tag(std::string("x/../") + kFakeLogName), tag("x/../images.yaml"), tag("1")})});
  LoopOutcome outcome = runLoop(config, BuildSettings{}, tenSecondsEach);
  EXPECT_EQ(outcome.log,
            "2025-01-15T10:03:07Z | Error generating Dockerfile for y:x/../build_20250115.log: "
            "open build_20250115.log: refusing to overwrite the build log\n"
            "2025-01-15T10:03:07Z | Error generating Dockerfile for y:x/../images.yaml: "
            "open images.yaml: refusing to overwrite the image list\n"
            "2025-01-15T10:03:07Z | Image: y | Tag: 1 | Platforms:  | Pushed to: reg/y:1"
            " | Duration: 10s\n");
  ASSERT_EQ(outcome.runs.size(), 1u);
  EXPECT_EQ(outcome.runs[0].tag, 2u);
  EXPECT_EQ(readWholeFile(kFakeLogName).value(), "Process started at: 2025-01-15T10:00:00Z\n");
  EXPECT_EQ(readWholeFile("images.yaml").value(), "target: reg\n");
  EXPECT_EQ(outcome.totalTags, 3);
  EXPECT_TRUE(outcome.failed);
}

TEST_F(BuildLoopTest, AListWithoutTagsStartsAndWaitsForNothing) {
  LoopOutcome outcome =
      runLoop(list("reg", {image("app", "", {})}), BuildSettings{.jobs = 4}, tenSecondsEach);
  EXPECT_TRUE(outcome.runs.empty());
  EXPECT_EQ(outcome.log, "");
  EXPECT_EQ(outcome.totalImages, 0);
  EXPECT_EQ(outcome.totalTags, 0);
  EXPECT_FALSE(outcome.failed);
}

}  // namespace
}  // namespace republish
