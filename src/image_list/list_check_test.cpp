#include "image_list/list_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_list/config.h"
#include "image_list/image_list.h"

namespace republish {
namespace {

// Names under "missing/" have no Dockerfile directory; every name asked about is kept.
std::vector<std::string> askedAbout;
std::optional<std::string> fakeMissingDirectory(std::string_view name) {
  askedAbout.emplace_back(name);
  if (name.starts_with("missing/")) return "Dockerfile.missing";
  return std::nullopt;
}

// The problems of a list that must decode, one line each as --check prints them.
std::string check(const std::string& yaml) {
  YamlDocument document;
  Config config;
  if (Status decoded = decodeImageList(yaml, document, config); !decoded) {
    return "does not decode: " + decoded.error().text;
  }
  std::string lines;
  for (const ListProblem& problem : checkList(document, fakeMissingDirectory)) {
    lines += describeProblem("images.yaml", problem) + "\n";
  }
  return lines;
}

struct Case {
  const char* what;
  std::string yaml;
  std::string problems;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.yaml), c.problems) << c.what << "\n--- input:\n" << c.yaml;
  }
}

TEST(ListCheckTest, CleanListsHaveNoProblems) {
  expectAll({
      {"the list of the manual",
       R"(target: registry.example.com/mirror
images:
  - name: nginx
    tags:
      - tag: "1.27"
        platforms: [linux/amd64, linux/arm64]
  - name: tools
    from: docker.io/library/alpine
    tags:
      - tag: "3.20"
        platforms: [linux/amd64, linux/arm64, linux/arm/v7]
)",
       ""},
      {"anchors, merges, extension keys, binary and null where they are allowed",
       R"(x-platforms: &all [linux/amd64, linux/arm64]
target: localhost:5000
images:
  - &base
    name: nginx
    from: ~
    tags:
      - tag: "1.27"
        platforms: *all
        x-note: the latest
  - <<: *base
    name: nginx-copy
  - <<: [{name: first}, {name: second}]
    tags: [{tag: !!binary MS4w, platforms: [linux/amd64]}]
  - name: empty-tags
    tags: []
)",
       ""},
      {"nothing to build", "target: reg\nimages:\n", ""},
  });
}

TEST(ListCheckTest, UnknownKeysWithTheKeyMeant) {
  expectAll({
      {"typos a run passes over",
       R"(target: reg/mirror
image: []
images:
  - name: tools
    form: docker.io/library/alpine
    tags:
      - tag: "3.20"
        platform: [linux/amd64]
  - nmae: web
    name: web
    tag: "1"
    tame: x
    tags:
      - tag: "1"
        platforms: [linux/amd64]
        Name: b
        "": null key
)",
       "images.yaml:2:1: unknown key 'image' at top level; did you mean 'images'?\n"
       "images.yaml:5:5: unknown key 'form' in image; did you mean 'from'?\n"
       "images.yaml:7:9: missing 'platforms' in tag\n"
       "images.yaml:8:9: unknown key 'platform' in tag; did you mean 'platforms'?\n"
       "images.yaml:9:5: unknown key 'nmae' in image; did you mean 'name'?\n"
       "images.yaml:11:5: unknown key 'tag' in image; did you mean 'tags'?\n"
       // Two keys are that close: no guess.
       "images.yaml:12:5: unknown key 'tame' in image\n"
       "images.yaml:16:9: unknown key 'Name' in tag\n"
       "images.yaml:17:9: unknown key '' in tag\n"},
  });
}

TEST(ListCheckTest, MissingEmptyAndNullFields) {
  expectAll({
      {"no document", "", "images.yaml:1:1: missing 'target' at top level\n"},
      {"only a comment", "\n# later\n", "images.yaml:1:1: missing 'target' at top level\n"},
      {"a null document", "\n~\n", "images.yaml:2:1: missing 'target' at top level\n"},
      {"target empty", "target: ''\n", "images.yaml:1:9: empty 'target'\n"},
      {"target null", "target:\nimages: []\n", "images.yaml:1:8: empty 'target'\n"},
      {"every field of every record",
       R"(images:
  - tags:
      - platforms: [linux/amd64]
  - name: ""
    tags:
      - tag: ~
        platforms: []
      - tag: "2"
      - tag: "3"
        platforms:
      - tag: "4"
        platforms: [linux/amd64, "", ~]
      -
  - ~
)",
       "images.yaml:1:1: missing 'target' at top level\n"
       "images.yaml:2:5: missing 'name' in image\n"
       "images.yaml:3:9: missing 'tag' in tag\n"
       "images.yaml:4:11: empty 'name'\n"
       "images.yaml:6:14: empty 'tag'\n"
       "images.yaml:7:20: empty 'platforms'\n"
       "images.yaml:8:9: missing 'platforms' in tag\n"
       "images.yaml:10:19: empty 'platforms'\n"
       "images.yaml:12:34: empty platform\n"
       "images.yaml:12:38: empty platform\n"
       "images.yaml:13:8: missing 'tag' in tag\n"
       "images.yaml:13:8: missing 'platforms' in tag\n"
       "images.yaml:14:5: missing 'name' in image\n"},
  });
}

TEST(ListCheckTest, TextsNoRegistryOrBuildTakes) {
  expectAll({
      {"references and tags",
       R"(target: https://reg.example.com/mirror
images:
  - name: Nginx
    tags:
      - tag: -rc1
        platforms: [linux/amd64]
  - name: tools
    from: alpine:3.20
    tags:
      - tag: "3.20/x"
        platforms: [linux/amd64]
      - tag: "a\nb"
        platforms: [linux/amd64]
)",
       "images.yaml:1:9: invalid target 'https://reg.example.com/mirror': 'https://' does not "
       "belong in a reference\n"
       "images.yaml:3:11: invalid name 'Nginx': uppercase letter 'N'\n"
       "images.yaml:5:14: invalid tag '-rc1': starts with '-', not a letter, digit or '_'\n"
       "images.yaml:8:11: invalid from 'alpine:3.20': a tag or digest does not belong here; tags "
       "go in 'tag'\n"
       "images.yaml:10:14: invalid tag '3.20/x': character '/' is not allowed\n"
       "images.yaml:12:14: invalid tag 'a\\nb': character '\\n' is not allowed\n"},
      {"platforms",
       R"(target: reg/mirror
images:
  - name: a
    tags:
      - tag: "1"
        platforms:
          - linux
          - linux/amd64/v8/x
          - linux//amd64
          - Linux/amd64
          - "linux/ amd64"
          - linux/arm/v7
          - windows/amd64/10.0.17763_x-y
)",
       "images.yaml:7:13: invalid platform 'linux': not os/arch or os/arch/variant\n"
       "images.yaml:8:13: invalid platform 'linux/amd64/v8/x': not os/arch or os/arch/variant\n"
       "images.yaml:9:13: invalid platform 'linux//amd64': not os/arch or os/arch/variant\n"
       "images.yaml:10:13: invalid platform 'Linux/amd64': uppercase letter 'L'\n"
       "images.yaml:11:13: invalid platform 'linux/ amd64': character ' ' is not allowed\n"},
  });
}

TEST(ListCheckTest, EntriesListedTwice) {
  expectAll({
      {"a reference, a key and a platform",
       R"(target: reg/mirror
images:
  - name: a
    tags:
      - tag: "1"
        platforms: [linux/amd64]
      - tag: "1"
        platforms: [linux/amd64]
  - name: b
    name: a
    tags:
      - tag: "2"
        platforms: &p [linux/arm64, linux/amd64, linux/arm64]
      - tag: "3"
        platforms: *p
)",
       "images.yaml:7:14: duplicate reference 'a:1'; first at line 5\n"
       "images.yaml:10:5: duplicate key 'name' in image; first at line 9\n"
       // Found in both tags, shown once.
       "images.yaml:13:50: duplicate platform 'linux/arm64' in tag; first at line 13\n"},
      {"through aliases: shown at the alias that repeats",
       R"(target: reg/mirror
images:
  - name: c
    tags:
      - &t {tag: "1", platforms: [&amd linux/amd64, *amd]}
  - name: c
    tags: [*t]
  - &d {name: d, tags: [{tag: "1", platforms: [linux/amd64]}]}
  - *d
)",
       "images.yaml:5:53: duplicate platform 'linux/amd64' in tag; first at line 5\n"
       "images.yaml:7:12: duplicate reference 'c:1'; first at line 5\n"
       "images.yaml:9:5: duplicate reference 'd:1'; first at line 8\n"},
  });
}

TEST(ListCheckTest, MergedEntriesCountOnceWhereTheyStand) {
  expectAll({
      {"a mistake in a shared entry is shown once, and merged fields count",
       R"(x-base: &base
  nmae: shared
  tags: [{tag: "1", platforms: [linux/amd64]}]
target: reg/mirror
images:
  - <<: *base
    name: a
  - <<: [{name: b}, *base]
  - <<: {tags: []}
)",
       "images.yaml:2:3: unknown key 'nmae' in image; did you mean 'name'?\n"
       "images.yaml:9:5: missing 'name' in image\n"},
  });
}

TEST(ListCheckTest, NamesWithASlashNeedTheirDockerfileDirectory) {
  askedAbout.clear();
  expectAll({
      {"one directory missing",
       R"(target: reg/mirror
images:
  - name: missing/node-exporter
    tags: [{tag: "1", platforms: [linux/amd64]}]
  - name: present/node-exporter
    tags: [{tag: "1", platforms: [linux/amd64]}]
  - name: plain
    tags: [{tag: "1", platforms: [linux/amd64]}]
)",
       "images.yaml:3:11: name 'missing/node-exporter' needs directory 'Dockerfile.missing', "
       "which does not exist; publish under a plain name with the full source in 'from'\n"},
  });
  // Names without "/" go into the working directory, which is there.
  EXPECT_EQ(askedAbout,
            (std::vector<std::string>{"missing/node-exporter", "present/node-exporter"}));
}

}  // namespace
}  // namespace republish
