#include "image_list/written_tags.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

// The decoder's tests show the written forms in type errors; these show that whatever does not
// read back as the tag libyaml resolved gives the resolved form, never a wrong spelling.
TEST(WrittenTagsTest, FallsBackToTheResolvedTag) {
  const std::string input = "a: !e!foo x\nb: !<tag:e,2000:bar x\nc: !x%4 y\nd: !u!v z\n";
  yaml_tag_directive_t declared{reinterpret_cast<yaml_char_t*>(const_cast<char*>("!e!")),
                                reinterpret_cast<yaml_char_t*>(const_cast<char*>("tag:e,2000:"))};
  WrittenTags tags(input);
  tags.declare(&declared, &declared + 1);
  struct {
    const char* what;
    size_t index;
    const char* resolved;
    const char* expected;
  } cases[] = {
      {"spelled as resolved", 3, "tag:e,2000:foo", "!e!foo"},
      {"another tag than the one written there", 3, "tag:e,2000:fob", "tag:e,2000:fob"},
      {"no tag where the node starts", 0, "tag:e,2000:foo", "tag:e,2000:foo"},
      {"an unclosed verbatim tag", 15, "tag:e,2000:bar", "tag:e,2000:bar"},
      {"a broken escape", 37, "!xJ", "!xJ"},
      {"a handle never declared", 47, "tag:u:v", "tag:u:v"},
      {"past the end", 1000, "!a", "!a"},
      // Lookups normally come in document order; an earlier one starts the count again.
      {"back at the start", 3, "tag:e,2000:foo", "!e!foo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tags.spell(c.index, c.resolved), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace republish
