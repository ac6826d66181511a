#include "run/docker_command.h"

#include <gtest/gtest.h>

namespace republish {
namespace {

TEST(JoinPlatforms, CommasBetweenNothingAround) {
  using List = std::vector<std::string>;
  EXPECT_EQ(joinPlatforms(List{}), "");
  EXPECT_EQ(joinPlatforms(List{"linux/amd64"}), "linux/amd64");
  EXPECT_EQ(joinPlatforms(List{"linux/amd64", "linux/arm64", "linux/arm/v7"}),
            "linux/amd64,linux/arm64,linux/arm/v7");
  EXPECT_EQ(joinPlatforms(List{"", "a", ""}), ",a,");
}

TEST(BuildArguments, TheClientsNameAndTenArgumentsInOrder) {
  EXPECT_EQ(
      buildArguments("linux/amd64,linux/arm64", "reg.example/ns/app:1.0", "Dockerfile.app:1.0"),
      (std::vector<std::string>{"docker", "buildx", "build", "--push", "--platform",
                                "linux/amd64,linux/arm64", "-t", "reg.example/ns/app:1.0", "-f",
                                "Dockerfile.app:1.0", "."}));
  // Empty values stay as arguments of their own.
  std::vector<std::string> empty = buildArguments("", "/:", ".");
  ASSERT_EQ(empty.size(), 11u);
  EXPECT_EQ(empty[5], "");
  EXPECT_EQ(empty[7], "/:");
  EXPECT_EQ(publishedReference("", "app", "1"), "/app:1");
  EXPECT_EQ(publishedReference("reg.example/ns", "app", "1.10"), "reg.example/ns/app:1.10");
}

TEST(WithMetadataFile, TheOptionJustBeforeTheBuildContext) {
  EXPECT_EQ(withMetadataFile(buildArguments("p", "reg/app:1", "Dockerfile.app:1"),
                             "/tmp/republish-x/build-0.json"),
            (std::vector<std::string>{"docker", "buildx", "build", "--push", "--platform", "p",
                                      "-t", "reg/app:1", "-f", "Dockerfile.app:1",
                                      "--metadata-file", "/tmp/republish-x/build-0.json", "."}));
}

}  // namespace
}  // namespace republish
