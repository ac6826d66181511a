#include "run/entry_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/list_fixture.h"

namespace republish {
namespace {

using list_fixture::image;
using list_fixture::list;
using list_fixture::tag;

TEST(ParseEntryOperand, TheTagFollowsTheFirstColonAfterTheLastSlash) {
  struct Case {
    const char* operand;
    const char* name;
    const char* tag;  // nullptr: every tag
  } cases[] = {
      {"app", "app", nullptr},
      {"app:1.27", "app", "1.27"},
      {"app:", "app", ""},  // the tag that is the empty text
      {"app:1:2", "app", "1:2"},
      {"lib/sub:3", "lib/sub", "3"},
      // A registry's port is part of the name.
      {"reg:5000/app", "reg:5000/app", nullptr},
      {"reg:5000/app:1", "reg:5000/app", "1"},
      // A slash after the colon makes it part of the name: a tag never holds one.
      {"app:x/y", "app:x/y", nullptr},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    EntryOperand parsed = parseEntryOperand(c.operand);
    EXPECT_EQ(parsed.name, c.name) << c.operand;
    const std::string kEveryTag = "(every tag)";
    EXPECT_EQ(parsed.tag.value_or(kEveryTag), c.tag != nullptr ? c.tag : kEveryTag) << c.operand;
  }
}

// "name:tag/platform,..." for every entry left, then the errors, one a line.
std::string describe(const EntrySelection& selection) {
  std::string text;
  for (const Image& each : selection.list.Images) {
    text += each.Name + (each.From.empty() ? "" : "<" + each.From) + ":";
    if (each.Tags.empty()) text += "(none)";
    for (const Tag& t : each.Tags) {
      text += " " + t.Tag;
      for (const std::string& platform : t.Platforms) text += "/" + platform;
    }
    text += "\n";
  }
  for (const std::string& error : selection.errors) text += error + "\n";
  return text;
}

TEST(SelectEntries, OperandsKeepTheirEntriesInListOrderAndNameThoseThatMatchNothing) {
  const Config kList =
      list("reg", {image("app", "", {tag("1", {"a"}), tag("2"), tag("1", {"b"})}),
                   image("lib/sub", "", {tag("3")}), image("reg:5000/x", "", {tag("y")}),
                   image("app", "upstream", {tag("3")}), image("none", "", {})});
  const std::string kWhole =
      "app: 1/a 2 1/b\nlib/sub: 3\nreg:5000/x: y\napp<upstream: 3\nnone:(none)\n";
  const std::string kNoMatch = "Error selecting images: no entry of images.yaml matches ";
  struct Case {
    std::vector<std::string> operands;
    std::string expected;
  } cases[] = {
      // No operand: everything, an image without tags included.
      {{}, kWhole},
      // A name: every tag of every image of that name.
      {{"app"}, "app: 1/a 2 1/b\napp<upstream: 3\n"},
      // A name and tag: every entry with that tag, a tag listed twice twice.
      {{"app:1"}, "app: 1/a 1/b\n"},
      {{"app:3"}, "app<upstream: 3\n"},
      // In list order, whatever the order of the operands; an entry once, whichever selected it.
      {{"reg:5000/x:y", "app:2", "app"}, "app: 1/a 2 1/b\nreg:5000/x: y\napp<upstream: 3\n"},
      {{"lib/sub", "lib/sub:3"}, "lib/sub: 3\n"},
      // Nothing to select: an image without tags has no entry, names and tags are exact.
      {{"none"}, kNoMatch + "'none'\n"},
      // With the one name or name:tag a typo away, if there is one: three tags are one edit
      // from "app:4".
      {{"App", "app:4", "app:1", "lib"},
       "app: 1/a 1/b\n" + kNoMatch + "'App'; did you mean 'app'?\n" + kNoMatch + "'app:4'\n" +
           kNoMatch + "'lib'\n"},
      {{"app:", ""}, kNoMatch + "'app:'\n" + kNoMatch + "''\n"},
      {{"ap:2", "lib/sbu:3"},
       kNoMatch + "'ap:2'; did you mean 'app:2'?\n" + kNoMatch +
           "'lib/sbu:3'; did you mean 'lib/sub:3'?\n"},
      // An image without tags is no suggestion: it would select nothing either.
      {{"nnoe"}, kNoMatch + "'nnoe'\n"},
      // The operand as the check shows values, on one line.
      {{"ap\np", "it's"}, kNoMatch + "'ap\\np'; did you mean 'app'?\n" + kNoMatch + "'it\\'s'\n"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& operand : c.operands) words += " '" + operand + "'";
    EXPECT_EQ(describe(selectEntries(kList, c.operands)), c.expected) << "operands:" << words;
  }
  EXPECT_EQ(selectEntries(kList, {"lib/sub"}).list.Target, "reg");
}

}  // namespace
}  // namespace republish
