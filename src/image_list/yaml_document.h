// The first YAML document of an input, composed into a compact tree: nodes in document order
// (a collection's descendants follow it directly), scalar bytes back to back in one text, and
// aliases kept as references to the node they name, so shared values cost nothing until they are
// decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace republish {

using NodeIndex = uint32_t;

enum class NodeKind : uint8_t { kScalar, kSequence, kMapping, kAlias };

// The standard tags the decoding gives a meaning to; every other tag is kOther.
enum class StandardTag : uint8_t {
  kOther,
  kStr,
  kBinary,
  kBool,
  kInt,
  kFloat,
  kNull,
  kTimestamp,
  kMerge,
  kSeq,
  kMap,
};

struct YamlTag {
  std::string name;  // as error texts show it: "!!binary" for a standard tag, others as written
  StandardTag standard;
};

// Where a node starts (its anchor or tag, when it has one): 1-based line, and 1-based column
// counted in characters, as libyaml counts them.
struct YamlPosition {
  uint32_t line;
  uint32_t column;
};

struct YamlNode {
  uint32_t line;  // 1-based line where the node starts
  uint32_t a;     // scalar: offset in the text; collection: index past its last descendant;
                  // alias: target
  uint32_t b;     // scalar: byte length; alias: index of its name
  NodeKind kind;
  uint8_t flags;    // kPlainFlag, kTaggedFlag, kExpandingFlag
  uint16_t column;  // 1-based column where the node starts, or kWideColumn
};

// A large list has a node for every few bytes of input, so the node's size sets the memory.
static_assert(sizeof(YamlNode) == 16);

inline constexpr uint8_t kPlainFlag = 1;      // an unquoted, non-block scalar
inline constexpr uint8_t kTaggedFlag = 2;     // written with an explicit tag
inline constexpr uint8_t kExpandingFlag = 4;  // an alias whose target is being decoded

// A column that does not fit a node's 16 bits; the document keeps it aside. Only a line of more
// than 64K characters has such columns, so the usual list pays nothing for them.
inline constexpr uint16_t kWideColumn = UINT16_MAX;

class YamlDocument {
 public:
  static constexpr NodeIndex kNoNode = UINT32_MAX;

  // True when the input held a document; an input of only comments and white space holds none.
  bool hasRoot() const { return !nodes_.empty(); }
  NodeIndex root() const { return 0; }
  size_t size() const { return nodes_.size(); }

  const YamlNode& node(NodeIndex index) const { return nodes_[index]; }
  YamlNode& node(NodeIndex index) { return nodes_[index]; }
  YamlPosition position(NodeIndex index) const;

  std::string_view text(NodeIndex index) const {
    const YamlNode& n = node(index);
    return n.kind == NodeKind::kScalar ? std::string_view(text_.data() + n.a, n.b)
                                       : std::string_view();
  }
  std::string_view aliasName(NodeIndex alias) const {
    auto [offset, length] = aliasNames_[node(alias).b];
    return std::string_view(text_.data() + offset, length);
  }
  // The explicit tag of a node carrying kTaggedFlag.
  const YamlTag& tag(NodeIndex index) const;

  // True for a key that merges mappings into its record: a plain "<<", or any "<<" tagged
  // "!!merge".
  bool isMergeKey(NodeIndex key) const {
    const YamlNode& n = node(key);
    if (n.kind != NodeKind::kScalar || text(key) != "<<") return false;
    if (n.flags & kTaggedFlag) return tag(key).standard == StandardTag::kMerge;
    return n.flags & kPlainFlag;
  }

  // The node after `index` and all its descendants: its next sibling, if it has one.
  NodeIndex after(NodeIndex index) const {
    const YamlNode& n = node(index);
    return n.kind == NodeKind::kSequence || n.kind == NodeKind::kMapping ? n.a : index + 1;
  }

  // Sizes the node list and the text for a document composed from `inputBytes` bytes, so that
  // a usual list fills them without ever moving them.
  void reserveFor(size_t inputBytes);

  // Building, in document order. Each returns false when the document outgrows 32-bit indices
  // and offsets; running out of memory throws std::bad_alloc, as in any standard container.
  bool addScalar(YamlPosition at, std::string_view text, bool plain, NodeIndex& index);
  bool addCollection(NodeKind kind, YamlPosition at, NodeIndex& index);
  void closeCollection(NodeIndex index) { node(index).a = static_cast<uint32_t>(size()); }
  bool addAlias(YamlPosition at, NodeIndex target, std::string_view name, NodeIndex& index);
  // True for a tag in the standard "tag:yaml.org,2002:" space, named "!!" and its name however
  // the document wrote it.
  static bool isStandardTag(std::string_view fullTag);
  // Gives the most recently added node an explicit tag: `fullTag` as libyaml resolved it
  // ("tag:yaml.org,2002:str", "tag:example.com,2000:x", "!local"), and `written` as the document
  // spells it ("!e!x"), which only a tag outside the standard space needs.
  void tagLastNode(std::string_view fullTag, std::string_view written);

 private:
  // Adds `node`, its column taken from `at` and its line already set.
  bool addNode(YamlNode node, YamlPosition at, NodeIndex& index);
  bool appendText(std::string_view bytes, uint32_t& offset);

  std::vector<YamlNode> nodes_;
  std::string text_;  // the bytes of every scalar and alias name, back to back
  std::vector<std::pair<uint32_t, uint32_t>> aliasNames_;  // offset in text_ and length
  std::vector<YamlTag> tags_;
  // A standard tag's full form, or any other's written form (which, within one document, names
  // one full tag), to its index in tags_.
  std::unordered_map<std::string, uint32_t> tagIds_;
  std::vector<std::pair<NodeIndex, uint32_t>> taggedNodes_;  // node and tag, by node
  std::vector<std::pair<NodeIndex, uint32_t>> wideColumns_;  // node and column, by node
};

}  // namespace republish
