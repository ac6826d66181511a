#include "run/dry_run_script.h"

#include <gtest/gtest.h>

#include <string>

#include "run/list_fixture.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::tag;

// Everything after the fixed lines at the top.
std::string body(const std::string& script) {
  size_t end = script.find("\n}\n");
  return end == std::string::npos ? script : script.substr(end + 3);
}

TEST(DryRunScript, OneCommandPerTagWithTheRunsFileAndArguments) {
  Config config;
  config.Target = "reg.example/ns";
  config.Images.push_back(image("app", "", {tag("1.0", {"linux/amd64", "linux/arm64"})}));
  config.Images.push_back(image("it's", "docker.io/library/alpine", {tag("3.20", {})}));
  config.Images.push_back(image("none", "", {}));
  std::string script = dryRunScript(config);

  EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_EQ(body(script),
            "\n# Target reg.example/ns\n"
            "\n# Image app\n"
            "# Tag 1.0, platforms linux/amd64,linux/arm64\n"
            "printf 'FROM app:1.0\\n' > Dockerfile.app:1.0 &&\n"
            "  docker buildx build --push --platform linux/amd64,linux/arm64 "
            "-t reg.example/ns/app:1.0 -f Dockerfile.app:1.0 . </dev/null &&\n"
            "  remove Dockerfile.app:1.0 || status=1\n"
            "\n# Image 'it'\\''s', from docker.io/library/alpine\n"
            "# Tag 3.20, platforms ''\n"
            "printf 'FROM docker.io/library/alpine:3.20\\n' > 'Dockerfile.it'\\''s:3.20' &&\n"
            "  docker buildx build --push --platform '' -t 'reg.example/ns/it'\\''s:3.20' "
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
  EXPECT_EQ(body(dryRunScript(config)),
            "\n# Target reg\n"
            "\n# Image app\n"
            "# Tag 'a'\"$(printf '\\000')\"'b', platforms p\n"
            "# A run fails this tag, whose Dockerfile's path holds a NUL byte:\n"
            "# 'Error generating Dockerfile for app:a'\"$(printf '\\000')\"'b: open "
            "Dockerfile.app:a'\"$(printf '\\000')\"'b: invalid argument'\n"
            "status=1\n"
            "# Tag c, platforms 'x'\"$(printf '\\000')\"'y'\n"
            "printf 'FROM app:c\\n' > Dockerfile.app:c\n"
            "# A run cannot start docker for this tag, an argument holds a NUL byte:\n"
            "# 'Error building image app:c for platforms x'\"$(printf '\\000')\"'y: fork/exec "
            "<docker on PATH>: invalid argument'\n"
            "status=1\n"
            "\n# Image lib, from 'src'\"$(printf '\\000')\"'rc'\n"
            "# Tag d, platforms p\n"
            "printf 'FROM src\\000rc:d\\n' > Dockerfile.lib:d &&\n"
            "  docker buildx build --push --platform p -t reg/lib:d -f Dockerfile.lib:d . "
            "</dev/null &&\n"
            "  remove Dockerfile.lib:d || status=1\n"
            "\nexit \"$status\"\n");
}

}  // namespace
}  // namespace republish
