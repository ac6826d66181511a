#include "run/kept_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run/dockerfile.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::ScopedTempDir;
using test_support::writeFile;

TEST(OverwriteRefusal, OnlyTheRunsOwnLogAndListAreRefused) {
  const KeptFiles kept{"build_20260101.log", "images.yaml"};
  struct Case {
    const char* name;
    const char* tag;
    const char* refusal;  // nullptr: the Dockerfile may be written
  } cases[] = {
      {"y", "x/../build_20260101.log",
       "open build_20260101.log: refusing to overwrite the build log"},
      {"y", "x/../images.yaml", "open images.yaml: refusing to overwrite the image list"},
      {"a/b", "x/../../images.yaml", "open images.yaml: refusing to overwrite the image list"},
      {"a/b", "x/../../../images.yaml", nullptr},  // ../images.yaml: the parent's list
      {"app", "1", nullptr},
      {"y", "x/../build_20251231.log", nullptr},  // another day's log is no run's own
      {"y", "x/../sub/images.yaml", nullptr},     // another list
      {"y", "x/../images.yml", nullptr},
  };
  for (const Case& c : cases) {
    std::string path = dockerfilePath(c.name, c.tag);
    std::optional<std::string> refusal = overwriteRefusal(path, kept);
    EXPECT_EQ(refusal.value_or("<may be written>"), c.refusal ? c.refusal : "<may be written>")
        << path;
  }
}

TEST(OverwriteRefusal, AStateFileIsRefusedWhenThereIsOne) {
  std::string path = dockerfilePath("y", "x/../republish.state");
  EXPECT_EQ(
      overwriteRefusal(path, KeptFiles{"build_20260101.log", "images.yaml", "republish.state"}),
      "open republish.state: refusing to overwrite the state file");
  EXPECT_EQ(overwriteRefusal(path, KeptFiles{"build_20260101.log", "images.yaml"}), std::nullopt);
  // No state file is no file named by the empty text.
  EXPECT_EQ(overwriteRefusal("", KeptFiles{"build_20260101.log", "images.yaml"}), std::nullopt);
}

TEST(OverwriteRefusal, TheStateFileIsComparedAsAFileNotAsTyped) {
  ScopedTempDir dir(/*enter=*/true);
  writeFile("republish.state", "republish-state 1\n");
  writeFile("Dockerfile.stale:1", "FROM stale:1\n");  // left by a failed build
  ASSERT_EQ(symlink("Dockerfile.linked:1", "linked.state"), 0);
  writeFile("Dockerfile.linked:1", "republish-state 1\n");
  struct Case {
    const char* stateFile;
    const char* name;
    const char* tag;
    bool refused;
  } cases[] = {
      {"./Dockerfile.nginx:1.27", "nginx", "1.27", true},  // typed otherwise, same path
      {"sub/../Dockerfile.nginx:1.27", "nginx", "1.27", true},
      {"linked.state", "linked", "1", true},  // a link to the Dockerfile
      {"republish.state", "stale", "1", false},
      {"./republish.state", "y", "x/../republish.state", true},
  };
  for (const Case& c : cases) {
    std::string path = dockerfilePath(c.name, c.tag);
    std::optional<std::string> refusal =
        overwriteRefusal(path, KeptFiles{"build_20260101.log", "images.yaml", c.stateFile});
    EXPECT_EQ(
        refusal.value_or("<may be written>"),
        c.refused ? "open " + path + ": refusing to overwrite the state file" : "<may be written>")
        << c.stateFile << " " << path;
  }
  // The log and the list the same way.
  ASSERT_EQ(symlink("images.yaml", "Dockerfile.list:1"), 0);
  writeFile("images.yaml", "images: []\n");
  EXPECT_EQ(overwriteRefusal("Dockerfile.list:1", KeptFiles{"build_20260101.log", "./images.yaml"}),
            "open Dockerfile.list:1: refusing to overwrite the image list");
}

TEST(OutputFileRefusal, TheRunsOwnFilesAreRefusedAsFilesWithThePathAsGiven) {
  ScopedTempDir dir(/*enter=*/true);
  writeFile("images.yaml", "target: reg\n");
  ASSERT_EQ(symlink("images.yaml", "list.prom"), 0);
  const KeptFiles kept{"build_20260101.log", "images.yaml", "state/republish.state"};
  struct Case {
    const char* path;
    const char* refusal;  // nullptr: it may be written
  } cases[] = {
      {"./images.yaml", "./images.yaml: refusing to overwrite the image list"},
      {"list.prom", "list.prom: refusing to overwrite the image list"},
      {"x/../build_20260101.log", "x/../build_20260101.log: refusing to overwrite the build log"},
      {"state//republish.state", "state//republish.state: refusing to overwrite the state file"},
      {"report.jsonl", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outputFileRefusal(c.path, kept).value_or("<may be written>"),
              c.refusal ? c.refusal : "<may be written>")
        << c.path;
  // Without a state file in use, its name is any other file's.
  EXPECT_EQ(
      outputFileRefusal("state/republish.state", KeptFiles{"build_20260101.log", "images.yaml"}),
      std::nullopt);
}

TEST(StateFileRefusal, TheLogAndTheListAreNoStateFileHoweverNamed) {
  ScopedTempDir dir(/*enter=*/true);
  writeFile("images.yaml", "images: []\n");
  writeFile("build_20260101.log", "");
  ASSERT_EQ(mkdir("cache", 0755), 0);
  ASSERT_EQ(symlink("../images.yaml", "cache/list.state"), 0);
  ASSERT_EQ(link("build_20260101.log", "cache/log.state"), 0);
  const KeptFiles kept{"build_20260101.log", "images.yaml"};
  struct Case {
    const char* stateFile;
    const char* refusal;  // nullptr: it may be the state file
  } cases[] = {
      {"images.yaml", "images.yaml: refusing to use the image list"},
      {"./images.yaml", "./images.yaml: refusing to use the image list"},
      {"cache/../images.yaml", "cache/../images.yaml: refusing to use the image list"},
      {"cache/list.state", "cache/list.state: refusing to use the image list"},  // a link
      {"build_20260101.log", "build_20260101.log: refusing to use the build log"},
      {"cache/log.state", "cache/log.state: refusing to use the build log"},  // a hard link
      {"republish.state", nullptr},
      {"cache/republish.state", nullptr},
      {"build_20251231.log", nullptr},  // another day's log is no run's own
  };
  for (const Case& c : cases)
    EXPECT_EQ(stateFileRefusal(c.stateFile, kept).value_or("<may be used>"),
              c.refusal ? c.refusal : "<may be used>")
        << c.stateFile;
}

}  // namespace
}  // namespace republish
