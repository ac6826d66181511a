#include "image_list/yaml_composer.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

// Joins texts; unlike a chain of +, it builds one string and appends to it.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  ((out += parts), ...);
  return out;
}

// Writes the tree back out in flow style, aliases as *name, to show its shape.
std::string show(const YamlDocument& document, NodeIndex index) {
  const YamlNode& node = document.node(index);
  switch (node.kind) {
    case NodeKind::kScalar:
      return std::string(document.text(index));
    case NodeKind::kAlias:
      return cat("*", document.aliasName(index), "@", std::to_string(node.a));
    default: {
      bool mapping = node.kind == NodeKind::kMapping;
      std::string out = mapping ? "{" : "[";
      int position = 0;
      for (NodeIndex i = index + 1; i < node.a; i = document.after(i), ++position) {
        out += position == 0 ? "" : mapping && position % 2 ? ": " : ", ";
        out += show(document, i);
      }
      return out + (mapping ? "}" : "]");
    }
  }
}

TEST(YamlComposerTest, KeepsNodesInDocumentOrder) {
  YamlDocument document;
  ASSERT_TRUE(composeFirstDocument("a: &x [b, {c: d}]\ne: *x\nf: !!str g\n", document));
  EXPECT_EQ(show(document, document.root()), "{a: [b, {c: d}], e: *x@2, f: g}");
  // {, a, [, b, {, c, d, e, *x, f, g
  EXPECT_EQ(document.size(), 11u);
  EXPECT_EQ(document.node(2).line, 1u);
  EXPECT_EQ(document.node(8).line, 2u);
  EXPECT_EQ(document.node(9).line, 3u);
  EXPECT_TRUE(document.node(10).flags & kTaggedFlag);
  EXPECT_FALSE(document.node(9).flags & kTaggedFlag);
  EXPECT_EQ(document.tag(10).name, "!!str");
  EXPECT_EQ(document.tag(10).standard, StandardTag::kStr);
}

TEST(YamlComposerTest, KeepsAliasesAsReferences) {
  // Each level names the one before ten times: 10^30 values if copied, 31 small lists here.
  std::string bomb = "a0: &a0 [x]\n";
  for (int i = 1; i <= 30; ++i) {
    std::string level = std::to_string(i), previous = cat("*a", std::to_string(i - 1));
    bomb += cat("a", level, ": &a", level, " [", previous);
    for (int j = 1; j < 10; ++j) bomb += cat(", ", previous);
    bomb += "]\n";
  }
  YamlDocument document;
  ASSERT_TRUE(composeFirstDocument(bomb, document));
  EXPECT_EQ(document.size(), 1u + 31 * 2 + 1 + 30 * 10);
}

TEST(YamlComposerTest, StopsAtTheEndOfTheFirstDocument) {
  YamlDocument document;
  ASSERT_TRUE(composeFirstDocument("a\n--- [\n", document));
  EXPECT_EQ(show(document, document.root()), "a");
  YamlDocument empty;
  ASSERT_TRUE(composeFirstDocument("# nothing\n", empty));
  EXPECT_FALSE(empty.hasRoot());
}

}  // namespace
}  // namespace republish
