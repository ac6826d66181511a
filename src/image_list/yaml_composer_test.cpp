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

TEST(YamlComposerTest, KeepsWhereEachNodeStarts) {
  // Columns count characters, as libyaml does: "\u00e9" is two bytes and one column. A node
  // that starts past 64K columns keeps its column too.
  const std::string wide(70'000, 'x');
  YamlDocument document;
  ASSERT_TRUE(
      composeFirstDocument(cat("a:\n  - \u00e9: [b, &c !!str c]\nw: [", wide, ", y]\n"), document));
  ASSERT_EQ(document.size(), 12u);
  struct Case {
    NodeIndex node;
    YamlPosition expected;
  } cases[] = {
      {0, {1, 1}},        // the top mapping starts at its first key
      {2, {2, 3}},        // a block sequence at its first "-"
      {3, {2, 5}},        // a block mapping inside it at its first key
      {5, {2, 8}},        // a flow sequence at its "["
      {6, {2, 9}},        // b
      {7, {2, 12}},       // a node with an anchor or a tag starts there
      {8, {3, 1}},        // w
      {10, {3, 5}},       // the wide scalar
      {11, {3, 70'007}},  // y, past the wide scalar
  };
  for (const Case& c : cases) {
    YamlPosition at = document.position(c.node);
    EXPECT_EQ(at.line, c.expected.line) << "node " << c.node;
    EXPECT_EQ(at.column, c.expected.column) << "node " << c.node;
    EXPECT_EQ(document.node(c.node).line, c.expected.line) << "node " << c.node;
  }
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
