#include "run/skip_decision.h"

#include <gtest/gtest.h>

#include "fakes/list_fixture.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::list;
using list_fixture::tag;

const std::string kOld = "sha256:" + std::string(64, '1');
const std::string kNew = "sha256:" + std::string(64, '2');
const std::string kPushed = "sha256:" + std::string(64, '3');
const std::string kOther = "sha256:" + std::string(64, '4');

TagBuild build() {
  Config config =
      list("reg", {image("app", "docker.io/library/alpine", {tag("3.20", {"a", "b"})})});
  return describeTag(config, config.Images[0], config.Images[0].Tags[0]);
}

TEST(SkipDecision, OnlyTheSameSourceContentForTheSamePlatformsStillInTheTargetIsSkipped) {
  const TagBuild tagBuild = build();
  const StateEntry recorded{"reg/app:3.20", "docker.io/library/alpine", "a,b", kOld, kPushed};
  const StateEntry otherSource{"reg/app:3.20", "app", "a,b", kOld, kPushed};
  const StateEntry otherPlatforms{"reg/app:3.20", "docker.io/library/alpine", "a", kOld, kPushed};
  using Digest = std::optional<std::string>;
  struct Case {
    const char* what;
    const StateEntry* recorded;
    Digest source;
    Digest target;
    bool lookAtTarget;
    bool skip;
  };
  const Case cases[] = {
      {"unchanged", &recorded, kOld, kPushed, true, true},
      {"never built", nullptr, kOld, kPushed, false, false},
      {"source changed upstream", &recorded, kNew, kPushed, false, false},
      {"source unknown", &recorded, std::nullopt, kPushed, false, false},
      {"From changed in the list", &otherSource, kOld, kPushed, false, false},
      {"platforms changed in the list", &otherPlatforms, kOld, kPushed, false, false},
      {"target overwritten", &recorded, kOld, kOther, true, false},
      {"target gone or unknown", &recorded, kOld, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(builtFromThisSource(c.recorded, tagBuild, c.source), c.lookAtTarget) << c.what;
    EXPECT_EQ(upToDate(c.recorded, tagBuild, c.source, c.target), c.skip) << c.what;
  }
}

TEST(SkipDecision, AKnownSourceDigestIsPinnedAndRecorded) {
  const TagBuild tagBuild = build();
  EXPECT_EQ(pinnedDockerfileContent(tagBuild, kNew),
            "FROM docker.io/library/alpine:3.20@" + kNew + "\n");
  EXPECT_EQ(pinnedDockerfileContent(tagBuild, std::nullopt),
            "FROM docker.io/library/alpine:3.20\n");
  EXPECT_EQ(builtEntry(tagBuild, kNew, kPushed),
            (StateEntry{"reg/app:3.20", "docker.io/library/alpine", "a,b", kNew, kPushed}));
}

}  // namespace
}  // namespace republish
