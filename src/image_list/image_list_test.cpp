#include "image_list/image_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace republish {
namespace {

using namespace std::string_literals;

// Joins texts; unlike a chain of +, it builds one string and appends to it.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  ((out += parts), ...);
  return out;
}

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// One line that shows every field: target:"r" images:[{name:"a" from:"" tags:[{tag:"t"
// platforms:["x","y"]}]}], a tag's digest only when it has one (digest:"sha256:...").
std::string render(const Config& config) {
  std::string out = cat("target:", quote(config.Target), " images:[");
  for (size_t i = 0; i < config.Images.size(); ++i) {
    const Image& image = config.Images[i];
    out += i ? ", " : "";
    out += cat("{name:", quote(image.Name), " from:", quote(image.From), " tags:[");
    for (size_t j = 0; j < image.Tags.size(); ++j) {
      const Tag& tag = image.Tags[j];
      out += j ? ", " : "";
      out += cat("{tag:", quote(tag.Tag), " platforms:[");
      for (size_t k = 0; k < tag.Platforms.size(); ++k) {
        out += cat(k ? "," : "", quote(tag.Platforms[k]));
      }
      out += "]";
      if (!tag.Digest.empty()) out += cat(" digest:", quote(tag.Digest));
      out += "}";
    }
    out += "]}";
  }
  return out + "]";
}

// The rendered config, or the whole error text.
std::string decode(const std::string& yaml) {
  Config config;
  Status status = decodeImageList(yaml, config);
  return status ? render(config) : status.error().text;
}

struct Case {
  const char* what;
  std::string yaml;
  std::string expected;  // a rendered config or an error text
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.yaml), c.expected) << c.what << "\n--- input:\n" << c.yaml;
  }
}

const std::string kEmpty = R"(target:"" images:[])";

// A config whose only field is its target, for the many cases about how one text decodes.
std::string withTarget(const std::string& target) {
  return cat("target:", quote(target), " images:[]");
}

std::string typeErrors(const std::string& lines) {
  return "yaml: unmarshal errors:" + lines;
}

// `text` in UTF-16 with a byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string out;
  std::u16string units = u"\ufeff";
  units += text;
  for (char16_t unit : units) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

TEST(ImageListTest, DecodesAWholeList) {
  expectAll({
      {"every field",
       "target: registry.example.com/mirror\n"
       "images:\n"
       "  - name: library/nginx\n"
       "    from: docker.io/library/nginx\n"
       "    tags:\n"
       "      - tag: \"1.25\"\n"
       "        platforms:\n"
       "          - linux/amd64\n"
       "          - linux/arm64\n"
       "      - tag: 1.10\n"
       "        platforms: [linux/amd64]\n"
       "  - name: alpine\n"
       "    tags: [{tag: '3.19', platforms: []}]\n",
       R"(target:"registry.example.com/mirror" images:[{name:"library/nginx" )"
       R"(from:"docker.io/library/nginx" tags:[{tag:"1.25" platforms:["linux/amd64",)"
       R"("linux/arm64"]}, {tag:"1.10" platforms:["linux/amd64"]}]}, {name:"alpine" from:"" )"
       R"(tags:[{tag:"3.19" platforms:[]}]}])"},
  });
}

// A decoded config is an ordinary value: moved, copied, decoded into again and grown afterwards
// (the sanitizer build checks the memory).
TEST(ImageListTest, DecodedListsBehaveAsOrdinaryValues) {
  const std::string yaml =
      "target: r\n"
      "images:\n"
      "  - {name: a, tags: [{tag: '1', platforms: [linux/amd64, linux/arm64]}]}\n"
      "  - {name: b, tags: [{tag: '2', platforms: [linux/s390x]}]}\n";
  const std::string rendered =
      R"(target:"r" images:[{name:"a" from:"" tags:[{tag:"1" platforms:["linux/amd64",)"
      R"("linux/arm64"]}]}, {name:"b" from:"" tags:[{tag:"2" platforms:["linux/s390x"]}]}])";
  Config copy;
  Config survivor;
  {
    Config config;
    ASSERT_TRUE(decodeImageList(yaml, config));
    copy = config;
    survivor.Images = std::move(config.Images);
    ASSERT_TRUE(decodeImageList("images: [{name: c}]", config));  // replaces, never mixes
    EXPECT_EQ(render(config), R"(target:"r" images:[{name:"c" from:"" tags:[]}])");
  }
  survivor.Target = "r";
  EXPECT_EQ(render(survivor), rendered);
  EXPECT_EQ(render(copy), rendered);

  // Growing a decoded list after decoding.
  survivor.Images[0].Tags[0].Platforms.push_back("linux/ppc64le");
  survivor.Images.push_back(copy.Images[1]);
  EXPECT_EQ(render(survivor),
            R"(target:"r" images:[{name:"a" from:"" tags:[{tag:"1" platforms:["linux/amd64",)"
            R"("linux/arm64","linux/ppc64le"]}]}, {name:"b" from:"" tags:[{tag:"2" )"
            R"(platforms:["linux/s390x"]}]}, {name:"b" from:"" tags:[{tag:"2" )"
            R"(platforms:["linux/s390x"]}]}])");
}

TEST(ImageListTest, ReadsOnlyTheFirstDocument) {
  expectAll({
      {"zero bytes", "", kEmpty},
      {"comments and blank lines", "# images.yaml\n\n   \n# nothing yet\n", kEmpty},
      {"a UTF-8 byte-order mark alone", "\xef\xbb\xbf", kEmpty},
      {"a UTF-8 byte-order mark is skipped", "\xef\xbb\xbftarget: r\n", withTarget("r")},
      {"an explicitly empty first document", "---\n---\ntarget: second\n", kEmpty},
      {"a null document", "~\n", kEmpty},
      {"a null document, spelled out", "--- null\n", kEmpty},
      {"a second document is never parsed", "target: a\n---\ntarget: [b\n  - : :\n",
       withTarget("a")},
      {"nor is anything after an end marker", "target: a\n...\n}}} not: [yaml\n", withTarget("a")},
      {"nor a second document's directive", "target: a\n---\n%YAML 2.0\n", withTarget("a")},
      {"UTF-16 little endian", utf16(u"target: caf\u00e9\n", false), withTarget("caf\xc3\xa9")},
      {"UTF-16 big endian", utf16(u"target: \u263a \U0001f433\n", true),
       withTarget("\xe2\x98\xba \xf0\x9f\x90\xb3")},
      {"YAML 1.1 named", "%YAML 1.1\n---\ntarget: a\n", withTarget("a")},
      {"YAML 1.2 is another language", "%YAML 1.2\n---\ntarget: a\n",
       "yaml: line 1: found incompatible YAML document"},
      {"after a comment", "# version\n%YAML 1.2\n---\n",
       "yaml: line 2: found incompatible YAML document"},
      // libyaml passes the version on with the document, whose place is its first directive.
      {"after a tag directive", "%TAG !e! tag:e,2000:\n%YAML 1.2\n---\n",
       "yaml: line 1: found incompatible YAML document"},
      {"so is YAML 2.0", "# version\n%YAML 2.0\n---\n",
       "yaml: line 2: found incompatible YAML document"},
      {"two %YAML directives", "%YAML 1.1\n%YAML 1.1\n---\n",
       "yaml: line 2: found duplicate %YAML directive"},
      {"a tag handle declared twice", "%TAG !e! tag:a,2000:\n%TAG !e! tag:b,2000:\n---\n",
       "yaml: line 2: found duplicate %TAG directive"},
      {"a declared tag handle", "%TAG !e! tag:example.com,2000:\n---\ntarget: !e!x a\n",
       withTarget("a")},
  });
}

TEST(ImageListTest, TopLevelMustBeAMapping) {
  expectAll({
      {"a sequence", "- a\n", typeErrors("\n  line 1: cannot unmarshal !!seq into config")},
      {"a text", "\n\nimages\n",
       typeErrors("\n  line 3: cannot unmarshal !!str `images` into config")},
      {"a quoted empty text", "''\n",
       typeErrors("\n  line 1: cannot unmarshal !!str `` into config")},
      {"a number", "--- 12\n", typeErrors("\n  line 1: cannot unmarshal !!int `12` into config")},
  });
}

TEST(ImageListTest, RefusesTabsWhereAKeyCouldBegin) {
  expectAll({
      {"indenting a key", "\ttarget: a\n",
       "yaml: line 1: found character that cannot start any token"},
      {"after spaces", "images:\n  \t- name: a\n",
       "yaml: line 2: found character that cannot start any token"},
      {"on a blank line", "images: []\n\t\ntarget: a\n",
       "yaml: line 2: found character that cannot start any token"},
      {"before a comment", "images: []\n\t# note\n",
       "yaml: line 2: found character that cannot start any token"},
      {"continuing a plain text", "target: a\n\tb\n",
       "yaml: line 2: found a tab character that violates indentation"},
      {"after a list entry's dash", "images:\n-\tname: a\n",
       "yaml: line 2: found character that cannot start any token"},
      {"after a dash and a space", "images:\n- \tname: a\n",
       "yaml: line 2: found character that cannot start any token"},
      {"after a key indicator", "? \ttarget\n: a\n",
       "yaml: line 1: found character that cannot start any token"},
      {"indenting a block scalar", "target: |\n  a\n\tb\n",
       "yaml: line 3: found a tab character where an indentation space is expected"},
  });
  expectAll({
      {"after a key's colon", "target:\ta\n", withTarget("a")},
      {"after a value", "target: a\t\t# note\n", withTarget("a")},
      {"after a key", "target\t: a\n", withTarget("a")},
      {"inside a quoted text", "target: \"a\tb\"\n", withTarget("a\tb")},
      {"inside a plain text", "target: a\tb\n", withTarget("a\tb")},
      {"starting a quoted text's line", "target: \"a\n\tb\"\n", withTarget("a b")},
      {"in a flow collection", "images: [{name: a,\n\tfrom: b}]\n",
       R"(target:"" images:[{name:"a" from:"b" tags:[]}])"},
  });
}

// The decoding's problems as --check places them, one "line:column: text" a line: the one that
// stopped it, or else each type error.
std::string placed(const std::string& yaml) {
  YamlDocument document;
  Config config;
  DecodeProblems problems;
  Status status = decodeImageList(yaml, document, config, problems);
  std::string lines = status ? "" : "(run: " + status.error().text + ")\n";
  auto line = [&lines](const ListProblem& p) {
    lines += cat(std::to_string(p.at.line), ":", std::to_string(p.at.column), ": ", p.text, "\n");
  };
  if (problems.stop) line(*problems.stop);
  for (const ListProblem& p : problems.typeErrors) line(p);
  return lines;
}

TEST(ImageListTest, PlacesEachProblemForTheCheckWhereTheReaderFoundIt) {
  struct Row {
    const char* what;
    std::string yaml;
    std::string placed;  // the run's text first, as it was
  } rows[] = {
      // Syntax, with a hint where the cause is a common one.
      {"a tab continuing a text", "target: a\nimages:\n  - name: x\n\tfrom: y\n",
       "(run: yaml: line 4: found a tab character that violates indentation)\n"
       "4:1: found a tab character that violates indentation; indent with spaces\n"},
      {"a tab indenting a key", "images:\n  \t- name: a\n",
       "(run: yaml: line 2: found character that cannot start any token)\n"
       "2:3: found character that cannot start any token; indent with spaces\n"},
      {"a value starting with '@'", "target: a\nimages: [{name: @x}]\n",
       "(run: yaml: line 2: found character that cannot start any token)\n"
       "2:17: found character that cannot start any token; quote a value that starts with '@' "
       "or '`'\n"},
      {"a key indented less than its siblings", "images:\n  - name: a\n    from: b\n   tags: []\n",
       "(run: yaml: line 4: did not find expected '-' indicator)\n"
       "4:4: did not find expected '-' indicator; start each entry of a list with '- ', indented "
       "as the others\n"},
      {"a value after a value", "target: a: b\n",
       "(run: yaml: line 1: mapping values are not allowed in this context)\n"
       "1:10: mapping values are not allowed in this context; quote a value that holds ': '\n"},
      {"an unclosed quote", "target: \"abc\nimages: []\n",
       "(run: yaml: line 3: found unexpected end of stream)\n"
       "3:1: found unexpected end of stream; close the quote opened at line 1, column 9\n"},
      {"an unclosed flow list", "images: [a, b\n",
       "(run: yaml: line 2: did not find expected ',' or ']')\n"
       "2:1: did not find expected ',' or ']'; close the list with ']'\n"},
      // The column counts characters, on the line the reader stopped at.
      {"a control character after a wide one", "target: \xc3\xa9\x01\n",
       "(run: yaml: line 1: control characters are not allowed)\n"
       "1:10: control characters are not allowed\n"},
      {"invalid UTF-8 after CR LF", "target: a\r\n\r\ntarget: \xff\n",
       "(run: yaml: line 3: invalid leading UTF-8 octet)\n3:9: invalid leading UTF-8 octet\n"},
      // What else stops the decoding, where it stands.
      {"an unknown anchor", "target: a\nimages: *nope\n",
       "(run: yaml: unknown anchor 'nope' referenced)\n2:9: unknown anchor 'nope' referenced\n"},
      {"another YAML version", "%YAML 1.2\n---\ntarget: a\n",
       "(run: yaml: line 1: found incompatible YAML document)\n"
       "1:1: found incompatible YAML document\n"},
      {"a recursive alias", "images:\n  - &a {name: x, <<: *a}\n",
       "(run: yaml: anchor 'a' value contains itself)\n2:22: anchor 'a' value contains itself\n"},
      {"a merge of a text", "target: a\n<<: base\n",
       "(run: yaml: map merge requires map or sequence of maps as the value)\n"
       "2:5: map merge requires map or sequence of maps as the value\n"},
      {"a tag that does not fit", "target: a\nimages: [{name: !!int x}]\n",
       "(run: yaml: cannot decode !!str `x` as a !!int)\n2:17: cannot decode !!str `x` as a !!int\n"},
      // Type errors: each one placed, the decoding going on past it.
      {"values of the wrong kind",
       "target: [a]\nimages:\n  - name: {a: b}\n    tags:\n      - tag: \"1\"\n"
       "        platforms: linux/amd64\n      - \"2\"\n  - name: c\n    tags: x\n"
       "  - [name]\n",
       "(run: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!seq into text\n"
       "  line 3: cannot unmarshal !!map into text\n"
       "  line 6: cannot unmarshal !!str `linux/a...` into list of texts\n"
       "  line 7: cannot unmarshal !!str `2` into tag\n"
       "  line 9: cannot unmarshal !!str `x` into list of tags\n"
       "  line 10: cannot unmarshal !!seq into image)\n"
       "1:9: 'target' must be a text such as registry.example.com/mirror\n"
       "3:11: 'name' must be a text such as nginx\n"
       "6:20: 'platforms' must be a list such as [linux/amd64]\n"
       "7:9: a tag must be a mapping with 'tag' and 'platforms'\n"
       "9:11: 'tags' must be a list of tags, each starting with '- tag:'\n"
       "10:5: an image must be a mapping with 'name' and 'tags'\n"},
      {"a list where the mapping goes", "- a\n",
       "(run: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into config)\n"
       "1:1: the list must be a mapping with 'target' and 'images'\n"},
      {"a key, a list of images and a platform of the wrong kind",
       "target: a\n[k]: v\nimages: x\n---\n",
       "(run: yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into text\n"
       "  line 3: cannot unmarshal !!str `x` into list of images)\n"
       "2:1: a key must be a text\n"
       "3:9: 'images' must be a list of images, each starting with '- name:'\n"},
      {"a platform of the wrong kind",
       "images: [{name: n, tags: [{tag: '1', platforms: [[linux/amd64], linux/arm64]}]}]\n",
       "(run: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into text)\n"
       "1:50: a platform must be a text such as linux/amd64\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(placed(row.yaml), row.placed) << row.what << "\n--- input:\n" << row.yaml;
  }
}

TEST(ImageListTest, ReportsSyntaxProblemsWithTheirLine) {
  expectAll({
      {"an unclosed quote", "target: \"abc\nimages: []\n",
       "yaml: line 3: found unexpected end of stream"},
      {"a key indented less than its siblings", "images:\n  - name: a\n    from: b\n   tags: []\n",
       "yaml: line 4: did not find expected '-' indicator"},
      {"a key indented less than its mapping", "target:\n  a: 1\n b: 2\n",
       "yaml: line 3: did not find expected key"},
      {"a value after a value", "target: a: b\n",
       "yaml: line 1: mapping values are not allowed in this context"},
      {"a mapping entry at a list's indentation", "images:\n  - name: a\n  from: b\n",
       "yaml: line 3: did not find expected '-' indicator"},
      {"an unclosed flow sequence", "images: [a, b\n",
       "yaml: line 2: did not find expected ',' or ']'"},
      {"a tag handle never declared", "target: !e!x a\n",
       "yaml: line 1: found undefined tag handle"},
      {"a control character", "target: a\x01\n",
       "yaml: line 1: control characters are not allowed"},
      {"a NUL byte", "\n\ntarget: a\0"s, "yaml: line 3: control characters are not allowed"},
      {"invalid UTF-8", "target: a\r\n\r\ntarget: \xff\n",
       "yaml: line 3: invalid leading UTF-8 octet"},
      {"a cut UTF-8 sequence", "target: \xc3", "yaml: line 1: incomplete UTF-8 octet sequence"},
      {"invalid UTF-16", "\xff\xfet\0\n\0\x00\xdc"s, "yaml: line 2: unexpected low surrogate area"},
  });
}

TEST(ImageListTest, MapsKeysOntoFields) {
  expectAll({
      {"keys compare case included",
       "Target: a\nimages:\n  - Name: b\n    name: c\n    Tags: [x]\n",
       R"(target:"" images:[{name:"c" from:"" tags:[]}])"},
      {"unknown keys are ignored, whatever their value",
       "version: 2\nextra: {deep: [1, !!int x]}\ntarget: a\n", withTarget("a")},
      {"the later of two keys wins", "target: a\ntarget: b\n", withTarget("b")},
      {"a later list replaces the earlier one whole",
       "images: [{name: a}, {name: b}]\nimages: [{name: c}]\n",
       R"(target:"" images:[{name:"c" from:"" tags:[]}])"},
      {"a later null empties a list", "images: [{name: a}]\nimages:\n", kEmpty},
      {"a null key is the empty text and matches nothing", "? \n: a\n~: b\ntarget: c\n",
       withTarget("c")},
      {"a complex scalar key", "? target\n: a\n", withTarget("a")},
      {"a quoted key", "'target': a\n\"images\": []\n", withTarget("a")},
      {"a key decoded from base64", "!!binary dGFyZ2V0: a\n", withTarget("a")},
      {"empty lists and texts are kept", "target: ''\nimages:\n  - name: ''\n    tags: []\n",
       R"(target:"" images:[{name:"" from:"" tags:[]}])"},
  });
}

// A pin is a text like any other: the decoding takes whatever is written, and --check and the run
// judge its form.
TEST(ImageListTest, DecodesATagsDigestAsAText) {
  const std::string digest = "sha256:" + std::string(64, 'a');
  const std::string tagged = R"(target:"" images:[{name:"a" from:"" tags:[{tag:"1" platforms:[])";
  expectAll({
      {"a pin", "images: [{name: a, tags: [{tag: 1, platforms: [], digest: " + digest + "}]}]\n",
       tagged + " digest:\"" + digest + "\"}]}]"},
      {"kept as written, not judged", "images: [{name: a, tags: [{tag: 1, digest: 'sha1:x '}]}]\n",
       R"(target:"" images:[{name:"a" from:"" tags:[{tag:"1" platforms:[] digest:"sha1:x "}]}])"},
      {"a plain number stays as written", "images: [{name: a, tags: [{tag: 1, digest: 1.10}]}]\n",
       R"(target:"" images:[{name:"a" from:"" tags:[{tag:"1" platforms:[] digest:"1.10"}]}])"},
      {"null leaves the tag unpinned", "images: [{name: a, tags: [{tag: 1, digest: ~}]}]\n",
       tagged + "}]}]"},
      {"the key compares case included", "images: [{name: a, tags: [{tag: 1, Digest: x}]}]\n",
       tagged + "}]}]"},
      {"a list is a type error",
       "images:\n  - name: a\n    tags:\n      - tag: 1\n        digest: [x]\n",
       typeErrors("\n  line 5: cannot unmarshal !!seq into text")},
  });
}

TEST(ImageListTest, NullGivesTheEmptyValue) {
  expectAll({
      {"nothing after the colon", "target:\n", kEmpty},
      {"a tilde", "target: ~\n", kEmpty},
      {"null", "target: null\n", kEmpty},
      {"Null", "target: Null\n", kEmpty},
      {"NULL", "target: NULL\n", kEmpty},
      {"a null tagged !!null", "target: !!null\n", kEmpty},
      {"quoted, the words are texts", "target: 'null'\n", withTarget("null")},
      {"a quoted tilde", "target: \"~\"\n", withTarget("~")},
      {"a tilde tagged !!str", "target: !!str ~\n", withTarget("~")},
      {"a tilde with the non-specific tag", "target: ! ~\n", withTarget("~")},
      {"nULL is a text", "target: nULL\n", withTarget("nULL")},
      {"null elements stay in lists",
       "images:\n  -\n  - name: a\n    tags:\n      - ~\n      - platforms: [~, '', x]\n",
       R"(target:"" images:[{name:"" from:"" tags:[]}, {name:"a" from:"" tags:[{tag:"" )"
       R"(platforms:[]}, {tag:"" platforms:["","","x"]}]}])"},
      {"a null list", "images: [{tags: ~}]\n", R"(target:"" images:[{name:"" from:"" tags:[]}])"},
  });
}

TEST(ImageListTest, TextsStayAsWritten) {
  expectAll({
      {"a float", "target: 1.10\n", withTarget("1.10")},
      {"another", "target: 1.1\n", withTarget("1.1")},
      {"quoted", "target: '1.10'\n", withTarget("1.10")},
      {"a leading zero", "target: 08\n", withTarget("08")},
      {"a boolean word", "target: yes\n", withTarget("yes")},
      {"a date", "target: 2024-01-31\n", withTarget("2024-01-31")},
      {"hexadecimal", "target: 0x1F\n", withTarget("0x1F")},
      {"underscores", "target: 1_000\n", withTarget("1_000")},
      {"infinity", "target: -.inf\n", withTarget("-.inf")},
      {"a merge key's spelling as a value", "target: <<\n", withTarget("<<")},
      {"a plain text folded over lines", "target: a\n  b\n\n  c\n", withTarget("a b\nc")},
      {"double-quoted escapes",
       R"(target: "a\tb\u00e9\x41\"\\\0")"
       "\n",
       withTarget("a\tb\xc3\xa9"
                  "A\"\\\0"s)},
      {"single-quoted", "target: 'it''s \\n'\n", withTarget("it's \\n")},
      {"a literal block", "target: |\n  a\n   b\n\nimages: []\n", withTarget("a\n b\n")},
      {"a folded block, stripped", "target: >-\n  a\n  b\n", withTarget("a b")},
      {"a literal block, kept", "target: |+\n  a\n\n", withTarget("a\n\n")},
      {"explicit standard tags keep the text", "target: !!float 12\n", withTarget("12")},
      {"a boolean tagged !!bool", "target: !!bool yes\n", withTarget("yes")},
      {"a date tagged !!timestamp", "target: !!timestamp 2024-01-31 10:00:00\n",
       withTarget("2024-01-31 10:00:00")},
      {"an integer tagged !!int, quoted", "target: !!int '0o17'\n", withTarget("0o17")},
      {"a custom tag", "target: !custom value\n", withTarget("value")},
      {"a verbatim tag", "target: !<tag:yaml.org,2002:str> value\n", withTarget("value")},
      {"a scalar tagged !!map", "target: !!map value\n", withTarget("value")},
      {"bytes as they are", "target: caf\xc3\xa9 \xf0\x9f\x90\xb3\n",
       withTarget("caf\xc3\xa9 \xf0\x9f\x90\xb3")},
  });
}

TEST(ImageListTest, DecodesBinaryTexts) {
  expectAll({
      {"base64", "target: !!binary aGVsbG8=\n", withTarget("hello")},
      {"line breaks inside are skipped", "target: !!binary |\n  aGVs\n  bG8=\n",
       withTarget("hello")},
      {"any bytes", "target: !!binary AP8K\n", withTarget("\0\xff\n"s)},
      {"empty", "target: !!binary ''\n", kEmpty},
      {"a list element", "images: [{tags: [{platforms: [!!binary bGludXgvYXJt]}]}]\n",
       R"(target:"" images:[{name:"" from:"" tags:[{tag:"" platforms:["linux/arm"]}]}])"},
      {"missing padding", "target: !!binary aGVsbG8\n",
       "yaml: !!binary value contains invalid base64 data"},
      {"a folded plain text has spaces", "target: !!binary aGVs\n  bG8=\n",
       "yaml: !!binary value contains invalid base64 data"},
      {"a tilde is not null here", "target: !!binary ~\n",
       "yaml: !!binary value contains invalid base64 data"},
      {"checked even where a list is expected", "images: !!binary a\n",
       "yaml: !!binary value contains invalid base64 data"},
      {"a valid one there is a type error showing the written text",
       "images: !!binary aGVsbG8gd29ybGQ=\n",
       typeErrors("\n  line 1: cannot unmarshal !!binary `aGVsbG8...` into list of images")},
      {"a tag handle redefined away from the standard tags",
       "%TAG !! tag:example.com,2000:\n---\ntarget: !!binary aGVsbG8\n", withTarget("aGVsbG8")},
  });
}

TEST(ImageListTest, FollowsAliasesToTheLatestAnchor) {
  expectAll({
      {"a shared platform list",
       "x-platforms: &all [linux/amd64, linux/arm64]\n"
       "images:\n"
       "  - name: a\n"
       "    tags: [{tag: '1', platforms: *all}, {tag: '2', platforms: *all}]\n",
       R"(target:"" images:[{name:"a" from:"" tags:[{tag:"1" platforms:["linux/amd64",)"
       R"("linux/arm64"]}, {tag:"2" platforms:["linux/amd64","linux/arm64"]}]}])"},
      {"a shared image entry", "images:\n  - &img {name: a, tags: [{tag: t}]}\n  - *img\n",
       R"(target:"" images:[{name:"a" from:"" tags:[{tag:"t" platforms:[]}]}, {name:"a" from:"" )"
       R"(tags:[{tag:"t" platforms:[]}]}])"},
      {"a text", "a: &x one\ntarget: *x\n", withTarget("one")},
      {"a null", "a: &x\ntarget: *x\n", kEmpty},
      {"an anchor defined again", "a: &x one\nb: &x two\ntarget: *x\n", withTarget("two")},
      {"an alias before the new definition keeps the old one", "a: &x one\ntarget: *x\nb: &x two\n",
       withTarget("one")},
      {"a key", "a: &k target\n*k : value\n", withTarget("value")},
      {"an anchored value is decoded where it stands too", "target: &x a\nimages: [{name: *x}]\n",
       R"(target:"a" images:[{name:"a" from:"" tags:[]}])"},
      {"an unknown anchor", "target: *nope\n", "yaml: unknown anchor 'nope' referenced"},
      {"an anchor defined only further down", "target: *x\nb: &x one\n",
       "yaml: unknown anchor 'x' referenced"},
      {"found while parsing, before any type error", "images: 5\ntarget: *x\n",
       "yaml: unknown anchor 'x' referenced"},
      {"and before a later syntax problem", "target: *x\nimages: [\n",
       "yaml: unknown anchor 'x' referenced"},
      {"an alias inside the value it names", "images:\n  - &a {name: x, <<: *a}\n",
       "yaml: anchor 'a' value contains itself"},
      {"through a merge sequence", "images:\n  - &a {<<: [{name: x}, *a]}\n",
       "yaml: anchor 'a' value contains itself"},
      {"a self-reference never decoded is harmless", "x: &a [*a]\ntarget: t\n", withTarget("t")},
      {"nor one where decoding stops at a type error", "target: &a [*a]\n",
       typeErrors("\n  line 1: cannot unmarshal !!seq into text")},
  });
}

TEST(ImageListTest, MergesMappingsInOrder) {
  const std::string base =
      "x-base: &base {name: base, from: src/base}\n"
      "x-other: &other {name: other, tags: [{tag: t}]}\n";
  expectAll({
      {"keys after the merge override it", base + "images:\n  - <<: *base\n    name: own\n",
       R"(target:"" images:[{name:"own" from:"src/base" tags:[]}])"},
      {"keys before the merge are overridden", base + "images:\n  - name: own\n    <<: *base\n",
       R"(target:"" images:[{name:"base" from:"src/base" tags:[]}])"},
      {"in a sequence the first mapping wins", base + "images:\n  - <<: [*other, *base]\n",
       R"(target:"" images:[{name:"other" from:"src/base" tags:[{tag:"t" platforms:[]}]}])"},
      {"the other way round", base + "images:\n  - <<: [*base, *other]\n",
       R"(target:"" images:[{name:"base" from:"src/base" tags:[{tag:"t" platforms:[]}]}])"},
      {"a mapping written in place", "<<: {target: t, images: [{name: a}]}\n",
       R"(target:"t" images:[{name:"a" from:"" tags:[]}])"},
      {"tagged !!merge", "images:\n  - !!merge <<: {name: a}\n",
       R"(target:"" images:[{name:"a" from:"" tags:[]}])"},
      {"a quoted << is an ordinary, unknown key", "images:\n  - '<<': {name: a}\n",
       R"(target:"" images:[{name:"" from:"" tags:[]}])"},
      {"merges nest", "images:\n  - <<: {<<: {<<: {name: deep}, from: mid}, tags: [{tag: t}]}\n",
       R"(target:"" images:[{name:"deep" from:"mid" tags:[{tag:"t" platforms:[]}]}])"},
      {"an alias to a sequence", "s: &s [{name: a}]\nimages: [{<<: *s}]\n",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"a null", "images: [{<<: }]\n",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"a text", "<<: base\n", "yaml: map merge requires map or sequence of maps as the value"},
      {"a sequence holding a text", base + "images: [{<<: [*base, x]}]\n",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"a sequence holding an alias to a text", "t: &t x\nimages: [{<<: [*t]}]\n",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"a sequence of sequences", "images: [{<<: [[{name: a}]]}]\n",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"an empty sequence merges nothing", "<<: []\ntarget: t\n", withTarget("t")},
      {"a merge's type errors are recorded", "images: [{<<: {name: [x]}}]\n",
       typeErrors("\n  line 1: cannot unmarshal !!seq into text")},
  });
}

TEST(ImageListTest, CollectsTypeErrorsInDocumentOrder) {
  expectAll({
      {"a text where a list is expected, cut after 7 bytes",
       "images:\n  - tags:\n      - platforms: linux/amd64\n",
       typeErrors("\n  line 3: cannot unmarshal !!str `linux/a...` into list of texts")},
      {"a float", "images: [{tags: [{platforms: 1.10}]}]\n",
       typeErrors("\n  line 1: cannot unmarshal !!float `1.10` into list of texts")},
      {"ten bytes are shown whole", "images: abcdefghij\n",
       typeErrors("\n  line 1: cannot unmarshal !!str `abcdefghij` into list of images")},
      {"the cut counts bytes", "images: \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n",
       typeErrors("\n  line 1: cannot unmarshal !!str `\xc3\xa9\xc3\xa9\xc3\xa9\xc3...` into list "
                  "of images")},
      {"kinds of plain texts",
       "images: [{tags: yes}, {tags: 2024-01-31}, {tags: 0x1F}, {tags: 'yes'}]\n",
       typeErrors("\n  line 1: cannot unmarshal !!bool `yes` into list of tags"
                  "\n  line 1: cannot unmarshal !!timestamp `2024-01-31` into list of tags"
                  "\n  line 1: cannot unmarshal !!int `0x1F` into list of tags"
                  "\n  line 1: cannot unmarshal !!str `yes` into list of tags")},
      {"block scalars are texts", "images: |\n  12\n",
       typeErrors("\n  line 1: cannot unmarshal !!str `12\n` into list of images")},
      {"a sequence where a text is expected", "target: [a]\n",
       typeErrors("\n  line 1: cannot unmarshal !!seq into text")},
      {"a mapping where a text is expected", "target:\n  a: b\n",
       typeErrors("\n  line 2: cannot unmarshal !!map into text")},
      {"a mapping where a list is expected", "images: {name: a}\n",
       typeErrors("\n  line 1: cannot unmarshal !!map into list of images")},
      {"a text where an image is expected", "images: [nginx]\n",
       typeErrors("\n  line 1: cannot unmarshal !!str `nginx` into image")},
      {"a sequence where a tag is expected", "images: [{tags: [[a]]}]\n",
       typeErrors("\n  line 1: cannot unmarshal !!seq into tag")},
      {"a sequence or mapping as a key", "? [a]\n: b\n? {c: d}\n: e\ntarget: t\n",
       typeErrors("\n  line 1: cannot unmarshal !!seq into text"
                  "\n  line 3: cannot unmarshal !!map into text")},
      {"explicit tags name the kind",
       "images: [{tags: !!str abc}, {tags: !x abc}, {tags: !!int 12}]\n",
       typeErrors("\n  line 1: cannot unmarshal !!str `abc` into list of tags"
                  "\n  line 1: cannot unmarshal !x `abc` into list of tags"
                  "\n  line 1: cannot unmarshal !!int `12` into list of tags")},
      {"tagged collections show empty backquotes",
       "images: [{name: !x [a]}, {name: !!set {a: b}}, {name: !<tag:example.com,2000:y> []}]\n",
       typeErrors("\n  line 1: cannot unmarshal !x `` into text"
                  "\n  line 1: cannot unmarshal !!set `` into text"
                  "\n  line 1: cannot unmarshal !<tag:example.com,2000:y> `` into text")},
      {"except under the standard collection tags", "target: !!seq [a]\nimages: !!map {}\n",
       typeErrors("\n  line 1: cannot unmarshal !!seq into text"
                  "\n  line 2: cannot unmarshal !!map into list of images")},
      {"a scalar tagged !!map", "images: !!map x\n",
       typeErrors("\n  line 1: cannot unmarshal !!map into list of images")},
      {"an aliased value names the anchor's line",
       "x-platforms: &p\n  a: b\nimages:\n  - tags:\n      - platforms: *p\n",
       typeErrors("\n  line 1: cannot unmarshal !!map into list of texts")},
      {"each alias of a bad value is an error", "x: &p []\nimages: [*p, *p]\n",
       typeErrors("\n  line 1: cannot unmarshal !!seq into image"
                  "\n  line 1: cannot unmarshal !!seq into image")},
      {"decoding goes on after an error",
       "target: [a]\nimages:\n  - name: a\n  - x\n  - name: {b: c}\n    tags: [{tag: t, platforms: "
       "[[p]]}]\n",
       typeErrors("\n  line 1: cannot unmarshal !!seq into text"
                  "\n  line 4: cannot unmarshal !!str `x` into image"
                  "\n  line 5: cannot unmarshal !!map into text"
                  "\n  line 6: cannot unmarshal !!seq into text")},
      {"a fatal error drops the type errors before it", "target: [a]\nimages: [{tags: !!int x}]\n",
       "yaml: cannot decode !!str `x` as a !!int"},
  });
}

TEST(ImageListTest, ChecksValuesAgainstTheirExplicitTags) {
  expectAll({
      {"a text tagged !!int", "images: [{tags: [{tag: !!int abc}]}]\n",
       "yaml: cannot decode !!str `abc` as a !!int"},
      {"the whole text, uncut", "target: !!int this is a long text\n",
       "yaml: cannot decode !!str `this is a long text` as a !!int"},
      {"quoting does not help", "target: !!int 'abc'\n",
       "yaml: cannot decode !!str `abc` as a !!int"},
      {"an integer tagged !!float is fine", "target: !!float 0x10\n", withTarget("0x10")},
      {"a float tagged !!int", "target: !!int 1.5\n",
       "yaml: cannot decode !!float `1.5` as a !!int"},
      {"an integer tagged !!bool", "target: !!bool 1\n",
       "yaml: cannot decode !!int `1` as a !!bool"},
      {"a null tagged !!float", "target: !!float ~\n",
       "yaml: cannot decode !!null `~` as a !!float"},
      {"a text tagged !!null", "target: !!null x\n", "yaml: cannot decode !!str `x` as a !!null"},
      {"a date tagged !!int", "target: !!int 2024-01-31\n",
       "yaml: cannot decode !!timestamp `2024-01-31` as a !!int"},
      {"a zoneless time tagged !!timestamp", "target: !!timestamp 2024-01-31T10:00:00\n",
       "yaml: cannot decode !!str `2024-01-31T10:00:00` as a !!timestamp"},
      {"in a key", "!!bool maybe: x\n", "yaml: cannot decode !!str `maybe` as a !!bool"},
      {"where a record is expected", "images: [!!int x]\n",
       "yaml: cannot decode !!str `x` as a !!int"},
      {"a verbatim standard tag", "target: !<tag:yaml.org,2002:int> x\n",
       "yaml: cannot decode !!str `x` as a !!int"},
      {"a value under an unknown key is never decoded", "other: !!int x\n", kEmpty},
  });
}

// libyaml resolves every tag before the decoder sees it; a type error still names a tag the way
// the document writes it, and a standard one as "!!" and its name however it was written.
TEST(ImageListTest, NamesExplicitTagsAsWritten) {
  const std::string e = "%TAG !e! tag:example.com,2000:\n---\n";
  // One type error naming `kind`, for an empty text or a collection, which both show ``.
  auto named = [](int line, const std::string& kind, const std::string& into) {
    return typeErrors(
        cat("\n  line ", std::to_string(line), ": cannot unmarshal ", kind, " `` into ", into));
  };
  expectAll({
      {"a handle declared by %TAG", e + "images: !e!foo ''\n",
       named(3, "!e!foo", "list of images")},
      {"the primary handle redefined", "%TAG ! tag:example.com,2000:\n---\nimages: !foo ''\n",
       named(3, "!foo", "list of images")},
      {"the secondary handle redefined, even over a standard name",
       "%TAG !! tag:example.com,2000:\n---\nimages: !!foo ''\ntarget: !!int []\n",
       named(3, "!!foo", "list of images") + "\n  line 4: cannot unmarshal !!int `` into text"},
      {"a verbatim tag", "images: !<tag:example.com,2000:foo> ''\n",
       named(1, "!<tag:example.com,2000:foo>", "list of images")},
      {"a verbatim local tag, with a comma inside a flow collection",
       "images: [{tags: !<!a,b> ''}]\n", named(1, "!<!a,b>", "list of tags")},
      {"one tag written two ways", e + "images: [!e!foo '', !<tag:example.com,2000:foo> '']\n",
       named(3, "!e!foo", "image") + "\n  line 3: cannot unmarshal " +
           "!<tag:example.com,2000:foo> `` into image"},
      {"escapes stay as written", e + "images: !e!f%6Fo ''\ntarget: !x%41 []\n",
       named(3, "!e!f%6Fo", "list of images") + "\n  line 4: cannot unmarshal !x%41 `` into text"},
      {"a verbatim standard tag", "images: !<tag:yaml.org,2002:str> ''\n",
       named(1, "!!str", "list of images")},
      {"a standard tag through a declared handle",
       "%TAG !y! tag:yaml.org,2002:\n---\nimages: !y!str ''\n",
       named(3, "!!str", "list of images")},
      {"a standard tag with an escape", "images: !!st%72 ''\n",
       named(1, "!!str", "list of images")},
      {"on a block mapping", e + "target: !e!map\n  a: b\n", named(3, "!e!map", "text")},
      {"on a flow sequence", e + "target: !e!seq [a]\n", named(3, "!e!seq", "text")},
      {"after an anchor, a comment and a line break",
       e + "images: &a # the anchor first\n  # and a comment\n  !e!foo ''\n",
       named(3, "!e!foo", "list of images")},
      {"before an anchor", e + "images: !e!foo &a ''\n", named(3, "!e!foo", "list of images")},
      {"an alias names the anchor's line", e + "x: &a !e!foo ''\n\nimages: *a\n",
       named(3, "!e!foo", "list of images")},
      {"after a byte-order mark and characters of several bytes",
       "\xef\xbb\xbf" + e + "x: \u00e9\U0001F433\nimages: !e!foo ''\n",
       named(4, "!e!foo", "list of images")},
  });
  // libyaml counts characters, and a character outside the BMP takes two UTF-16 units.
  for (bool bigEndian : {false, true}) {
    std::u16string text =
        u"%TAG !e! tag:example.com,2000:\n---\nx: \u00e9\U0001F433\nimages: !e!foo ''\n";
    EXPECT_EQ(decode(utf16(text, bigEndian)), named(4, "!e!foo", "list of images"))
        << (bigEndian ? "big-endian" : "little-endian");
  }
}

TEST(ImageListTest, StopsExcessiveAliasing) {
  // Eleven nodes are decoded outside the alias: the document, the top mapping, the keys "x",
  // "images", "tags" and "platforms", the images and tags lists, the image and tag mappings and
  // the alias itself. Through the alias come the list and its elements: 1089 elements make
  // 1090 of 1101 nodes, just over 99%.
  auto shared = [](int elements) {
    std::string yaml = "x: &p [";
    for (int i = 0; i < elements; ++i) yaml += i ? ",a" : "a";
    return yaml + "]\nimages:\n  - tags:\n      - platforms: *p\n";
  };
  Config config;
  ASSERT_TRUE(decodeImageList(shared(1088), config));
  EXPECT_EQ(config.Images.at(0).Tags.at(0).Platforms.size(), 1088u);
  EXPECT_EQ(decode(shared(1089)), "yaml: document contains excessive aliasing");

  // Mappings merging the one before twice: 2^40 merges if nothing stopped them.
  std::string bomb = "m0: &m0 {name: x}\n";
  for (int i = 1; i <= 40; ++i) {
    std::string level = std::to_string(i), previous = std::to_string(i - 1);
    bomb += cat("m", level, ": &m", level, " {<<: [*m", previous, ", *m", previous, "]}\n");
  }
  EXPECT_EQ(decode(bomb + "images: [{<<: *m40}]\n"), "yaml: document contains excessive aliasing");
  // The same document decodes while the bomb stays under an unknown key.
  EXPECT_EQ(decode(bomb + "target: t\n"), withTarget("t"));

  // One long text shared by many aliases: few nodes, but a lot of bytes to copy.
  std::string longText = "x: &t " + std::string(1 << 16, 'a') + "\nimages: [{tags: [{platforms: [";
  std::string manyCopies = longText;
  for (int i = 0; i < 2000; ++i) manyCopies += "*t,";
  EXPECT_EQ(decode(manyCopies + "]}]}]\n"), "yaml: document contains excessive aliasing");
  std::string someCopies = longText;
  for (int i = 0; i < 200; ++i) someCopies += "*t,";
  config = {};
  ASSERT_TRUE(decodeImageList(someCopies + "]}]}]\n", config));
  EXPECT_EQ(config.Images[0].Tags[0].Platforms.size(), 200u);
}

TEST(ImageListTest, SurvivesDeepNesting) {
  constexpr int kDepth = 100'000;
  std::string dashes;
  for (int i = 0; i < kDepth; ++i) dashes += "- ";
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  expectAll({
      {"deep block sequences where a text is expected", "target:\n" + dashes + "a\n",
       typeErrors("\n  line 2: cannot unmarshal !!seq into text")},
      {"where an image is expected", "images:\n- " + dashes + "a\n",
       typeErrors("\n  line 2: cannot unmarshal !!seq into image")},
      {"as a key", "? " + dashes + "a\n: b\ntarget: t\n",
       typeErrors("\n  line 1: cannot unmarshal !!seq into text")},
      {"under an unknown key", "x:\n" + dashes + "a\ntarget: t\n", withTarget("t")},
      {"a hundred flow levels", "x: " + nested(100) + "\ntarget: t\n", withTarget("t")},
      {"a hundred and one", "x: " + nested(101) + "\n",
       "yaml: line 1: flow collections nested more than 100 levels deep"},
      {"counted from the outermost flow collection", "x:\n" + dashes + nested(101) + "\n",
       "yaml: line 2: flow collections nested more than 100 levels deep"},
      {"many levels", "target: " + nested(kDepth) + "\n",
       "yaml: line 1: flow collections nested more than 100 levels deep"},
  });
  std::string merges;
  for (int i = 0; i < 99; ++i) merges += "{<<: ";
  merges += "{target: deep}";
  for (int i = 0; i < 99; ++i) merges += ", images: []}";
  EXPECT_EQ(decode("<<: " + merges + "\n"), withTarget("deep"));

  // A chain of aliased merges, each level naming the one before. The keys m0, m1, ... are
  // decoded outside any alias, which keeps the aliasing within bounds.
  std::string chain = "m0: &m0 {target: t}\n";
  for (int i = 1; i < kDepth; ++i) {
    std::string level = std::to_string(i), previous = std::to_string(i - 1);
    chain += cat("m", level, ": &m", level, " {<<: *m", previous, "}\n");
  }
  EXPECT_EQ(decode(cat(chain, "<<: *m", std::to_string(kDepth - 1), "\n")), withTarget("t"));
}

// The edge cases an operator meets first.
TEST(ImageListTest, EverydayEdgeCases) {
  expectAll({
      {"a tag written 1.10",
       "images: [{tags: [{tag: 1.10}, {tag: 1.1}, {tag: '1.10'}, {tag: yes}]}]\n",
       R"(target:"" images:[{name:"" from:"" tags:[{tag:"1.10" platforms:[]}, {tag:"1.1" )"
       R"(platforms:[]}, {tag:"1.10" platforms:[]}, {tag:"yes" platforms:[]}]}])"},
      {"from left empty three ways, or the word null",
       "images:\n  - {name: a, from: }\n  - {name: b, from: ~}\n  - {name: c, from: ''}\n"
       "  - {name: d, from: 'null'}\n",
       R"(target:"" images:[{name:"a" from:"" tags:[]}, {name:"b" from:"" tags:[]}, )"
       R"({name:"c" from:"" tags:[]}, {name:"d" from:"null" tags:[]}])"},
      {"tags: null", "images:\n  - name: a\n    tags:\n",
       R"(target:"" images:[{name:"a" from:"" tags:[]}])"},
      {"a lone dash as a tag", "images:\n  - name: a\n    tags:\n      -\n",
       R"(target:"" images:[{name:"a" from:"" tags:[{tag:"" platforms:[]}]}])"},
      {"two type errors, three lines",
       "images:\n  - name: a\n    tags:\n      - tag: t\n        platforms: linux/amd64\n"
       "      - tag: u\n        platforms: 1.10\n",
       "yaml: unmarshal errors:\n  line 5: cannot unmarshal !!str `linux/a...` into list of texts"
       "\n  line 7: cannot unmarshal !!float `1.10` into list of texts"},
  });
}

}  // namespace
}  // namespace republish
