#include "image_list/list_check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "image_list/config.h"
#include "image_list/image_list.h"
#include "image_list/quoted_text.h"

namespace republish {
namespace {

// Names under "missing/" have no Dockerfile directory; every name asked about is kept.
std::vector<std::string> askedAbout;
std::optional<std::string> fakeMissingDirectory(std::string_view name) {
  askedAbout.emplace_back(name);
  if (name.starts_with("missing/")) return "Dockerfile.missing";
  return std::nullopt;
}

// The problems checkList finds in a list that decodes, perhaps with type errors, one line each as
// --check prints them.
std::string check(const std::string& yaml) {
  YamlDocument document;
  Config config;
  DecodeProblems placed;
  if (Status decoded = decodeImageList(yaml, document, config, placed); placed.stop) {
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
    tmae: x
    tags:
      - tag: "1"
        platforms: [linux/amd64]
        Name: b
        "": empty key
        ~: null key
        null: null key
  - name: other
    imgs: []
)",
       "images.yaml:2:1: unknown key 'image' at top level; did you mean 'images'?\n"
       "images.yaml:5:5: unknown key 'form' in image; did you mean 'from'?\n"
       "images.yaml:7:9: missing 'platforms' in tag\n"
       "images.yaml:8:9: unknown key 'platform' in tag; did you mean 'platforms'?\n"
       "images.yaml:9:5: unknown key 'nmae' in image; did you mean 'name'?\n"
       "images.yaml:11:5: unknown key 'tag' in image; did you mean 'tags'?\n"
       // A short key is one edit from the one meant, or no guess is made.
       "images.yaml:12:5: unknown key 'tame' in image; did you mean 'name'?\n"
       "images.yaml:13:5: unknown key 'tmae' in image\n"
       "images.yaml:17:9: unknown key 'Name' in tag\n"
       "images.yaml:18:9: unknown key '' in tag\n"
       "images.yaml:19:9: unknown key ~ in tag\n"
       "images.yaml:20:9: unknown key ~ in tag\n"
       "images.yaml:22:5: unknown key 'imgs' in image\n"},
  });
}

TEST(ListCheckTest, AValueOfTheWrongKindIsLeftToItsTypeError) {
  // Each value here is refused by the decoding, which says so; the check adds nothing about it,
  // nor calls what holds it incomplete, and goes on with the rest.
  expectAll({
      {"wrong kinds everywhere",
       R"(target: [reg]
images:
  - name: {a: b}
    from: [x]
    tags:
      - tag: [1]
        platforms: linux/amd64
      - tag: "2"
        platforms: [[linux/amd64], linux/amd64]
      - "3"
      - [tag]
  - name: b
    tags: x
    [key]: v
    nmae: b
  - [name]
  - plain
)",
       "images.yaml:15:5: unknown key 'nmae' in image; did you mean 'name'?\n"},
      {"a whole list of the wrong kind", "- target: a\n", ""},
      {"images of the wrong kind", "target: reg\nimages: {name: a}\n", ""},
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
          - linux/armv7
          - linux/amd
          - linux/x86_64
          - lnux/arm64
)",
       "images.yaml:7:13: invalid platform 'linux': not os/arch or os/arch/variant\n"
       "images.yaml:8:13: invalid platform 'linux/amd64/v8/x': not os/arch or os/arch/variant\n"
       "images.yaml:9:13: invalid platform 'linux//amd64': not os/arch or os/arch/variant\n"
       "images.yaml:10:13: invalid platform 'Linux/amd64': uppercase letter 'L'\n"
       "images.yaml:11:13: invalid platform 'linux/ amd64': character ' ' is not allowed\n"
       // Names docker does not know; one it normalises builds as written.
       "images.yaml:14:13: invalid platform 'linux/armv7': unknown architecture 'armv7'; did you "
       "mean 'linux/arm/v7'?\n"
       "images.yaml:15:13: invalid platform 'linux/amd': unknown architecture 'amd'; did you mean "
       "'linux/amd64'?\n"
       "images.yaml:17:13: invalid platform 'lnux/arm64': unknown OS 'lnux'; did you mean "
       "'linux/arm64'?\n"},
  });
}

// A list of one image with one tag per entry, from line 5 on; each entry is written into its
// tag's mapping after the tag's own fields, so that its value stands at column 54.
std::string tagsWith(std::initializer_list<std::string> entries) {
  std::string yaml = "target: reg\nimages:\n  - name: a\n    tags:\n";
  int tag = 0;
  for (const std::string& entry : entries)
    yaml +=
        "      - {tag: '" + std::to_string(++tag) + "', platforms: [linux/amd64], " + entry + "}\n";
  return yaml;
}

TEST(ListCheckTest, DigestPins) {
  const std::string hex(64, 'a');
  const std::string notADigest = "': not sha256: and 64 lowercase hexadecimal digits\n";
  expectAll({
      {"well-formed pins, plain and quoted",
       tagsWith({"digest: sha256:" + hex, "digest: 'sha256:" + hex + "'"}), ""},
      {"every other value",
       tagsWith({"digest: sha256:" + hex.substr(1), "digest: SHA256:" + hex, "digest: " + hex,
                 "digest: ''", "digest: ~", "digest: 1.10", "digets: x"}),
       // Cut as every text a problem shows is, past 64 bytes.
       "images.yaml:5:54: invalid digest 'sha256:" + hex.substr(11) + "..." + notADigest +
           "images.yaml:6:54: invalid digest 'SHA256:" + hex.substr(11) + "..." + notADigest +
           "images.yaml:7:54: invalid digest '" + hex + notADigest +
           "images.yaml:8:54: empty 'digest'\n"
           "images.yaml:9:54: empty 'digest'\n"
           "images.yaml:10:54: invalid digest '1.10" +
           notADigest + "images.yaml:11:46: unknown key 'digets' in tag; did you mean 'digest'?\n"},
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

// The check walks a record as the decoding does, merges included, so that it judges the values a
// run uses and not ones a merge or a later key replaced. These rows put a value the check refuses
// on one side of each such choice, and compare what the check judged with what was decoded.

// The judgements the decoded values call for, each once: an empty target, name or tag, a tag
// without platforms, an empty platform, and every text holding '!', which neither a reference,
// a tag nor a platform may hold.
std::set<std::string> judgementsOfValues(const Config& config) {
  std::set<std::string> out;
  auto judge = [&out](const std::string& field, const std::string& text, bool required) {
    if (text.empty()) {
      if (required) out.insert(field + " empty");
    } else if (text.find('!') != std::string::npos) {
      out.insert("invalid " + field + " " + quotedText(text));
    }
  };
  judge("target", config.Target, true);
  for (const Image& image : config.Images) {
    judge("name", image.Name, true);
    judge("from", image.From, false);
    for (const Tag& tag : image.Tags) {
      judge("tag", tag.Tag, true);
      if (tag.Platforms.empty()) out.insert("platforms empty");
      for (const std::string& platform : tag.Platforms) judge("platform", platform, true);
      judge("digest", tag.Digest, false);
    }
  }
  return out;
}

// The same judgements read from the check's problems; the others (keys, duplicates) are left out.
std::set<std::string> judgementsOfCheck(const std::vector<ListProblem>& problems) {
  std::set<std::string> out;
  for (const ListProblem& problem : problems) {
    const std::string& text = problem.text;
    if (text.starts_with("invalid ")) {
      out.insert(text.substr(0, text.find(": ")));
      continue;
    }
    if (text == "empty platform") out.insert("platform empty");
    for (std::string field : {"target", "name", "tag", "platforms"}) {
      if (text == "empty '" + field + "'" || text.starts_with("missing '" + field + "' ")) {
        out.insert(field + " empty");
      }
    }
  }
  return out;
}

// The decoded list on one line: "target t; name from f tag[platform,...] ...; ...", '' for an
// empty text.
std::string summary(const Config& config) {
  std::string out;
  auto add = [&out](std::string_view before, const std::string& text) {
    out += before;
    out += text.empty() ? "''" : text;
  };
  add("target ", config.Target);
  for (const Image& image : config.Images) {
    add("; ", image.Name);
    if (!image.From.empty()) add(" from ", image.From);
    for (const Tag& tag : image.Tags) {
      add(" ", tag.Tag);
      for (size_t i = 0; i < tag.Platforms.size(); ++i) add(i ? "," : "[", tag.Platforms[i]);
      out += tag.Platforms.empty() ? "[]" : "]";
    }
  }
  return out;
}

TEST(ListCheckTest, JudgesTheValuesTheDecodingKeeps) {
  struct Row {
    const char* what;
    std::string yaml;
    std::string decoded;  // the summary of the decoded list, which the check must agree with
  };
  const std::vector<Row> rows = {
      {"keys after a merge override it, keys before it are overridden",
       R"(x-base: &base {name: base!, from: src!}
target: reg/mirror
images:
  - <<: *base
    name: after
    from: src
    tags: [{tag: "1", platforms: [linux/amd64]}]
  - name: before!
    from: src/before!
    <<: *base
    tags: [{tag: "2", platforms: [linux/amd64]}]
)",
       "target reg/mirror; after from src 1[linux/amd64]; base! from src! 2[linux/amd64]"},
      {"in a sequence of merges the first listed wins, and keys after them win over all",
       R"(x-a: &a {name: a!, tags: [{tag: "1", platforms: [linux/amd64]}]}
x-b: &b {name: b!, from: b/from!, tags: [{tag: "2!", platforms: [linux/amd64]}]}
target: reg/mirror
images:
  - <<: [*a, *b]
  - <<: [{name: c, from: c/from}, *b]
  - <<: [*b, *a]
    name: d
    tags: [{tag: "3", platforms: [linux/arm64]}]
)",
       "target reg/mirror; a! from b/from! 1[linux/amd64]; c from c/from 2![linux/amd64]; "
       "d from b/from! 3[linux/arm64]"},
      {"merges nest, written in place and through aliases",
       R"(x-inner: &inner {name: inner!, tags: [{tag: "1", platforms: [linux/amd64]}]}
x-outer: &outer {<<: *inner, name: outer}
target: reg/mirror
images:
  - <<: *outer
  - <<: {<<: {<<: *inner, tags: [{tag: "2", platforms: [x!/y]}]}, from: mid/from!}
    name: own
  - <<: {name: outer!, <<: *outer}
)",
       "target reg/mirror; outer 1[linux/amd64]; own from mid/from! 2[x!/y]; "
       "outer 1[linux/amd64]"},
      {"a merged null or empty value empties the field; one overridden does not",
       R"(target: reg/mirror
images:
  - name: named
    <<: {name: ~}
    tags:
      - tag: "1"
        platforms: [linux/amd64]
        <<: {platforms: ~}
      - <<: [{tag: ""}, {tag: "3!", platforms: [linux/amd64]}]
  - <<: {name: "", tags: ~}
    name: other
  - <<: {from: src}
)",
       "target reg/mirror; '' 1[] ''[linux/amd64]; other; '' from src"},
      {"a key twice in one mapping, merged or not: the later one counts",
       R"(target: reg/mirror
images:
  - name: first!
    name: second
    <<: {from: a/first!, from: a/second}
    tags: [{tag: "1", platforms: [linux/amd64], platforms: [x!/y]}]
)",
       "target reg/mirror; second from a/second 1[x!/y]"},
      {"aliased records and lists, keys through aliases, texts in every form",
       R"(x-name: &name name
x-tag: &tag {tag: !!binary MSE=, platforms: &p [linux/amd64, !!str x!/y]}
target: reg/mirror
images:
  - &image {*name : image!, tags: [*tag]}
  - <<: *image
    !!binary bmFtZQ==: second
    tags: [{tag: "2", platforms: *p}, {<<: *tag, platforms: [linux/arm64]}]
  - *image
)",
       "target reg/mirror; image! 1![linux/amd64,x!/y]; "
       "second 2[linux/amd64,x!/y] 1![linux/arm64]; image! 1![linux/amd64,x!/y]"},
      {"a digest merged in, and one overridden",
       R"(x-pin: &pin {digest: sha256!one}
target: reg/mirror
images:
  - name: a
    tags:
      - {<<: *pin, tag: "1", platforms: [linux/amd64]}
      - {digest: sha256!two, <<: *pin, tag: "2", platforms: [linux/amd64]}
      - {<<: *pin, digest: sha256!three, tag: "3", platforms: [linux/amd64]}
)",
       "target reg/mirror; a 1[linux/amd64] 2[linux/amd64] 3[linux/amd64]"},
      {"a target merged in after the key is the one used",
       "target: reg/mirror\n<<: {target: \"\"}\n", "target ''"},
      {"a target given after the merge overrides it",
       "<<: [{target: reg!}, {target: other!}]\ntarget: reg/mirror\n", "target reg/mirror"},
  };
  for (const Row& row : rows) {
    YamlDocument document;
    Config config;
    Status decoded = decodeImageList(row.yaml, document, config);
    ASSERT_TRUE(decoded) << row.what << ": " << decoded.error().text;
    EXPECT_EQ(summary(config), row.decoded) << row.what;
    EXPECT_EQ(judgementsOfCheck(checkList(document, fakeMissingDirectory)),
              judgementsOfValues(config))
        << row.what << "\n--- input:\n"
        << row.yaml;
  }
}

}  // namespace
}  // namespace republish
