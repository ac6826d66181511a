#include "run/dry_run_script.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/list_fixture.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::tag;

// Everything after the fixed lines and the definitions at the top.
std::string body(const std::string& script) {
  size_t start = script.find("\n# Target ");
  return start == std::string::npos ? script : script.substr(start);
}

// The files no Dockerfile may be written over.
const KeptFiles kKept{"build_20260101.log", "images.yaml"};

TEST(DryRunScript, OneCommandPerTagWithTheRunsFileAndArguments) {
  Config config;
  config.Target = "reg.example/ns";
  config.Images.push_back(image("app", "", {tag("1.0", {"linux/amd64", "linux/arm64"})}));
  config.Images.push_back(image("it's", "docker.io/library/alpine", {tag("3.20", {})}));
  config.Images.push_back(image("none", "", {}));
  std::string script = dryRunScript(config, kKept);

  EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_EQ(body(script),
            "\n# Target reg.example/ns\n"
            "\n# Image app\n"
            "# Tag 1.0, platforms linux/amd64,linux/arm64\n"
            "write_dockerfile Dockerfile.app:1.0 'FROM app:1.0\\n' &&\n"
            "  find_docker 'Error building image app:1.0 for platforms "
            "linux/amd64,linux/arm64: ' &&\n"
            "  \"$docker\" buildx build --push --platform linux/amd64,linux/arm64 "
            "-t reg.example/ns/app:1.0 -f Dockerfile.app:1.0 . </dev/null &&\n"
            "  remove Dockerfile.app:1.0 || status=1\n"
            "\n# Image 'it'\\''s', from docker.io/library/alpine\n"
            "# Tag 3.20, platforms ''\n"
            "write_dockerfile 'Dockerfile.it'\\''s:3.20' 'FROM docker.io/library/alpine:3.20\\n' "
            "&&\n"
            "  find_docker 'Error building image it'\\''s:3.20 for platforms : ' &&\n"
            "  \"$docker\" buildx build --push --platform '' -t 'reg.example/ns/it'\\''s:3.20' "
            "-f 'Dockerfile.it'\\''s:3.20' . </dev/null &&\n"
            "  remove 'Dockerfile.it'\\''s:3.20' || status=1\n"
            "\n# Image none, no tags\n"
            "\nexit \"$status\"\n");
}

TEST(DryRunScript, TagsARunCannotStartAreCommentsWithTheRunsError) {
  using namespace std::string_literals;
  Config config;
  config.Target = "reg";
  // A NUL in the tag reaches the Dockerfile's path; one in a platform only docker's arguments;
  // one in the source image only the Dockerfile's content, which a run writes and builds.
  config.Images.push_back(image("app", "", {tag("a\0b"s, {"p"}), tag("c", {"x\0y"s})}));
  config.Images.push_back(image("lib", "src\0rc"s, {tag("d", {"p"})}));
  EXPECT_EQ(body(dryRunScript(config, kKept)),
            "\n# Target reg\n"
            "\n# Image app\n"
            "# Tag 'a'\"$(printf '\\000')\"'b', platforms p\n"
            "# A run fails this tag before writing its Dockerfile:\n"
            "# 'Error generating Dockerfile for app:a'\"$(printf '\\000')\"'b: open "
            "Dockerfile.app:a'\"$(printf '\\000')\"'b: invalid argument'\n"
            "status=1\n"
            "# Tag c, platforms 'x'\"$(printf '\\000')\"'y'\n"
            "write_dockerfile Dockerfile.app:c 'FROM app:c\\n'\n"
            "# A run cannot start docker for this tag, an argument holds a NUL byte:\n"
            "# 'Error building image app:c for platforms x'\"$(printf '\\000')\"'y: fork/exec "
            "<docker on PATH>: invalid argument'\n"
            "status=1\n"
            "\n# Image lib, from 'src'\"$(printf '\\000')\"'rc'\n"
            "# Tag d, platforms p\n"
            "write_dockerfile Dockerfile.lib:d 'FROM src\\000rc:d\\n' &&\n"
            "  find_docker 'Error building image lib:d for platforms p: ' &&\n"
            "  \"$docker\" buildx build --push --platform p -t reg/lib:d -f Dockerfile.lib:d . "
            "</dev/null &&\n"
            "  remove Dockerfile.lib:d || status=1\n"
            "\nexit \"$status\"\n");
}

TEST(DryRunScript, APinnedTagsDockerfileNamesItsPinAndAMalformedPinIsTheRunsError) {
  const std::string pin = "sha256:" + std::string(64, 'c');
  Config config;
  config.Target = "reg";
  config.Images.push_back(image(
      "app", "src",
      {list_fixture::pinnedTag("1", {"p"}, pin), list_fixture::pinnedTag("2", {"p"}, "latest")}));
  const std::string writePinned = "write_dockerfile Dockerfile.app:1 'FROM src:1@" + pin + "\\n'";
  EXPECT_EQ(body(dryRunScript(config, kKept)),
            "\n# Target reg\n"
            "\n# Image app, from src\n"
            "# Tag 1, platforms p\n" +
                writePinned +
                " &&\n"
                "  find_docker 'Error building image app:1 for platforms p: ' &&\n"
                "  \"$docker\" buildx build --push --platform p -t reg/app:1 -f Dockerfile.app:1 . "
                "</dev/null &&\n"
                "  remove Dockerfile.app:1 || status=1\n"
                "# Tag 2, platforms p\n"
                "# A run fails this tag before writing its Dockerfile:\n"
                "# 'Error generating Dockerfile for app:2: invalid digest '\\''latest'\\'''\n"
                "status=1\n"
                "\nexit \"$status\"\n");
}

TEST(DryRunScript, ARunsLogAndListAreNeverWrittenOverAndBytesAreDefinedOnceAtTheTop) {
  Config config;
  config.Target = "reg\x1b";
  config.Images.push_back(
      image("y", "", {tag("x/../images.yaml"), tag("x/../build_20260101.log"), tag("\x1b")}));
  std::string script = dryRunScript(config, kKept);
  EXPECT_EQ(body(script),
            "\n# Target 'reg'\"$b033\"\n"
            "\n# Image y\n"
            "# Tag x/../images.yaml, platforms ''\n"
            "# A run fails this tag before writing its Dockerfile:\n"
            "# 'Error generating Dockerfile for y:x/../images.yaml: open images.yaml: refusing to "
            "overwrite the image list'\n"
            "status=1\n"
            "# Tag x/../build_20260101.log, platforms ''\n"
            "# A run fails this tag before writing its Dockerfile:\n"
            "# 'Error generating Dockerfile for y:x/../build_20260101.log: open "
            "build_20260101.log: refusing to overwrite the build log'\n"
            "status=1\n"
            "# Tag \"$b033\", platforms ''\n"
            "write_dockerfile 'Dockerfile.y:'\"$b033\" 'FROM y:\\033\\n' &&\n"
            "  find_docker 'Error building image y:'\"$b033\"' for platforms : ' &&\n"
            "  \"$docker\" buildx build --push --platform '' -t 'reg'\"$b033\"'/y:'\"$b033\" -f "
            "'Dockerfile.y:'\"$b033\" . </dev/null &&\n"
            "  remove 'Dockerfile.y:'\"$b033\" || status=1\n"
            "\nexit \"$status\"\n");
  // The byte used throughout is named once, before anything uses it.
  EXPECT_NE(script.find("}\nnl='\n'\nb033=$(printf '\\033')\n\n# Target "), std::string::npos)
      << script;
}

// A plan's script: a tag up to date is one comment and nothing to run; a tag to build says why
// first and writes the Dockerfile the plan names, pinned; docker gets the arguments of a plain run
// (no metadata file: nothing is recorded). Words in the comments are quoted as in the others.
TEST(DryRunScript, APlanNamesWhatIsUpToDateAndSaysWhyTheRestIsBuilt) {
  Config config;
  config.Target = "reg";
  config.Images.push_back(image(
      "odd name", "src", {tag("a b", {"p"}), tag("1", {"p\nq"}), tag("x/../images.yaml", {})}));
  const std::string digest1 = "sha256:" + std::string(64, '1');
  const std::string digestA = "sha256:" + std::string(64, 'a');
  Plan plan;
  plan.tags = {PlannedTag{true, std::nullopt, digest1, digestA},
               PlannedTag{false, "platforms changed from p to p\nq", digest1, std::nullopt},
               PlannedTag{false, "not published by this tool before", std::nullopt, std::nullopt}};
  plan.dockerfileContents = {"", "FROM src:1@" + digest1 + "\n", "FROM src:x/../images.yaml\n"};
  const std::string script = dryRunScript(config, kKept, plan);

  EXPECT_NE(script.find("\n# would skip and updates no state.\n"), std::string::npos);
  EXPECT_EQ(dryRunScript(config, kKept).find("updates no state"), std::string::npos);
  EXPECT_EQ(body(script),
            "\n# Target reg\n"
            "\n# Image 'odd name', from src\n"
            "# Tag 'a b', platforms p\n"
            "# Up to date: 'reg/odd name:a b' holds " + digestA + ", built from 'src:a b@" +
                digest1 + "'\n"
            "# Tag 1, platforms 'p'\"$nl\"'q'\n"
            "# Build: 'platforms changed from p to p'\"$nl\"'q'\n"
            "write_dockerfile 'Dockerfile.odd name:1' 'FROM src:1@" + digest1 + "\\n' &&\n"
            "  find_docker 'Error building image odd name:1 for platforms p'\"$nl\"'q: ' &&\n"
            "  \"$docker\" buildx build --push --platform 'p'\"$nl\"'q' -t 'reg/odd name:1' "
            "-f 'Dockerfile.odd name:1' . </dev/null &&\n"
            "  remove 'Dockerfile.odd name:1' || status=1\n"
            "# Tag x/../images.yaml, platforms ''\n"
            "# Build: 'not published by this tool before'\n"
            "# A run fails this tag before writing its Dockerfile:\n"
            "# 'Error generating Dockerfile for odd name:x/../images.yaml: open images.yaml: "
            "refusing to overwrite the image list'\n"
            "status=1\n"
            "\nexit \"$status\"\n");
}

}  // namespace
}  // namespace republish
