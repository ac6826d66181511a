#include "run/kept_files.h"

#include <gtest/gtest.h>

#include "run/dockerfile.h"

namespace republish {
namespace {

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

}  // namespace
}  // namespace republish
