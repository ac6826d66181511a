#include "run/tag_build.h"

#include <gtest/gtest.h>

#include "fakes/list_fixture.h"

namespace republish {
namespace {

// A list of one image with one tag.
Config listOf(std::string name, std::string from, std::string tagText,
              std::initializer_list<std::string> platforms) {
  return list_fixture::list(
      "reg.example/ns", {list_fixture::image(name, from, {list_fixture::tag(tagText, platforms)})});
}

TagBuild describeOnly(const Config& config) {
  return describeTag(config, config.Images[0], config.Images[0].Tags[0]);
}

TEST(TagBuild, FromFeedsOnlyTheFromLineAndTheNameEverythingElse) {
  Config config =
      listOf("tools", "docker.io/library/alpine", "3.20", {"linux/amd64", "linux/arm64"});
  TagBuild build = describeOnly(config);
  EXPECT_EQ(build.source, "docker.io/library/alpine");
  EXPECT_EQ(build.dockerfileContent, "FROM docker.io/library/alpine:3.20\n");
  EXPECT_EQ(build.dockerfilePath, "Dockerfile.tools:3.20");
  EXPECT_EQ(build.reference, "reg.example/ns/tools:3.20");
  EXPECT_EQ(build.arguments,
            (std::vector<std::string>{"docker", "buildx", "build", "--push", "--platform",
                                      "linux/amd64,linux/arm64", "-t", "reg.example/ns/tools:3.20",
                                      "-f", "Dockerfile.tools:3.20", "."}));

  // Without From the name is the source too.
  config = listOf("library/nginx", "", "1.27", {});
  build = describeOnly(config);
  EXPECT_EQ(build.source, "library/nginx");
  EXPECT_EQ(build.dockerfileContent, "FROM library/nginx:1.27\n");
  EXPECT_EQ(build.dockerfilePath, "Dockerfile.library/nginx:1.27");
  EXPECT_EQ(build.platforms, "");
  EXPECT_EQ(build.arguments[5], "");
}

TEST(TagBuild, APinIsNamedInTheFromLineAndAMalformedOneRefusesTheTag) {
  const std::string pin = "sha256:" + std::string(64, 'e');
  Config config = list_fixture::list(
      "reg.example/ns",
      {list_fixture::image("tools", "docker.io/library/alpine",
                           {list_fixture::pinnedTag("3.20", {"linux/amd64"}, pin)})});
  TagBuild build = describeOnly(config);
  EXPECT_TRUE(build.pinned());
  EXPECT_EQ(build.pinRefusal(), std::nullopt);
  EXPECT_EQ(build.dockerfileContent, "FROM docker.io/library/alpine:3.20@" + pin + "\n");
  // The pin changes nothing else: the path, the reference and the client's arguments.
  EXPECT_EQ(build.dockerfilePath, "Dockerfile.tools:3.20");
  EXPECT_EQ(build.arguments, describeOnly(listOf("tools", "x", "3.20", {"linux/amd64"})).arguments);

  for (const std::string& malformed : {"sha256:" + std::string(63, 'e'), "SHA256:" + pin.substr(7),
                                       pin + " ", std::string("latest")}) {
    config.Images[0].Tags[0].Digest = malformed;
    build = describeOnly(config);
    EXPECT_FALSE(build.pinned()) << malformed;
    EXPECT_EQ(build.generateError(build.pinRefusal().value_or("")),
              "Error generating Dockerfile for tools:3.20: invalid digest '" + malformed + "'");
  }
  // Without a digest nothing is pinned and nothing refused.
  config.Images[0].Tags[0].Digest.clear();
  build = describeOnly(config);
  EXPECT_FALSE(build.pinned());
  EXPECT_EQ(build.pinRefusal(), std::nullopt);
  EXPECT_EQ(build.dockerfileContent, "FROM docker.io/library/alpine:3.20\n");
}

TEST(TagBuild, ErrorRecordsNameTheImageTagPlatformsAndPath) {
  // A tag "x/.." cleans the path down to ".": the texts keep the tag as written.
  TagBuild build = describeOnly(listOf("app", "base", "x/..", {"linux/amd64", "linux/arm64"}));
  EXPECT_EQ(build.generateError("open .: is a directory"),
            "Error generating Dockerfile for app:x/..: open .: is a directory");
  EXPECT_EQ(build.buildError("exit status 1"),
            "Error building image app:x/.. for platforms linux/amd64,linux/arm64: exit status 1");
  EXPECT_EQ(build.deleteError("remove .: invalid argument"),
            "Error deleting Dockerfile .: remove .: invalid argument");
}

}  // namespace
}  // namespace republish
