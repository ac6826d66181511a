#include "image_list/yaml_document.h"

#include <algorithm>

namespace republish {
namespace {

constexpr std::string_view kStandardPrefix = "tag:yaml.org,2002:";

// An image list written by hand has a node for every 10 to 15 bytes (a key, its value, a platform
// on a line of its own). Reserving one for every 8 covers denser lists too; the pages of the
// spare end are never touched, so they cost address space only.
constexpr size_t kInputBytesPerNode = 8;

StandardTag standardTag(std::string_view suffix) {
  static constexpr std::pair<std::string_view, StandardTag> kNames[] = {
      {"str", StandardTag::kStr},
      {"binary", StandardTag::kBinary},
      {"bool", StandardTag::kBool},
      {"int", StandardTag::kInt},
      {"float", StandardTag::kFloat},
      {"null", StandardTag::kNull},
      {"timestamp", StandardTag::kTimestamp},
      {"merge", StandardTag::kMerge},
      {"seq", StandardTag::kSeq},
      {"map", StandardTag::kMap},
  };
  for (auto [name, tag] : kNames) {
    if (suffix == name) return tag;
  }
  return StandardTag::kOther;
}

}  // namespace

const YamlTag& YamlDocument::tag(NodeIndex index) const {
  auto it = std::lower_bound(taggedNodes_.begin(), taggedNodes_.end(), index,
                             [](const auto& entry, NodeIndex i) { return entry.first < i; });
  return tags_[it->second];
}

YamlPosition YamlDocument::position(NodeIndex index) const {
  const YamlNode& n = node(index);
  if (n.column != kWideColumn) return {n.line, n.column};
  auto it = std::lower_bound(wideColumns_.begin(), wideColumns_.end(), index,
                             [](const auto& entry, NodeIndex i) { return entry.first < i; });
  return {n.line, it->second};
}

void YamlDocument::reserveFor(size_t inputBytes) {
  nodes_.reserve(inputBytes / kInputBytesPerNode + 1);
  // Scalars are the input less its indentation, punctuation and quotes; only escapes such as
  // "\L" and UTF-16 input make them longer than it, and then the text grows as it must.
  text_.reserve(inputBytes);
}

bool YamlDocument::addNode(YamlNode node, YamlPosition at, NodeIndex& index) {
  if (nodes_.size() >= kNoNode) return false;
  index = static_cast<NodeIndex>(nodes_.size());
  if (at.column >= kWideColumn) wideColumns_.emplace_back(index, at.column);
  node.column = static_cast<uint16_t>(std::min<uint32_t>(at.column, kWideColumn));
  nodes_.push_back(node);
  return true;
}

bool YamlDocument::appendText(std::string_view bytes, uint32_t& offset) {
  if (text_.size() + bytes.size() > UINT32_MAX) return false;
  offset = static_cast<uint32_t>(text_.size());
  text_ += bytes;
  return true;
}

bool YamlDocument::addScalar(YamlPosition at, std::string_view text, bool plain, NodeIndex& index) {
  uint32_t offset = 0;
  if (!appendText(text, offset)) return false;
  YamlNode n{at.line,
             offset,
             static_cast<uint32_t>(text.size()),
             NodeKind::kScalar,
             plain ? kPlainFlag : uint8_t{0},
             0};
  return addNode(n, at, index);
}

bool YamlDocument::addCollection(NodeKind kind, YamlPosition at, NodeIndex& index) {
  // The end stays open until closeCollection.
  return addNode(YamlNode{at.line, 0, 0, kind, 0, 0}, at, index);
}

bool YamlDocument::addAlias(YamlPosition at, NodeIndex target, std::string_view name,
                            NodeIndex& index) {
  uint32_t offset = 0;
  if (aliasNames_.size() >= UINT32_MAX || !appendText(name, offset)) return false;
  aliasNames_.emplace_back(offset, static_cast<uint32_t>(name.size()));
  uint32_t nameIndex = static_cast<uint32_t>(aliasNames_.size() - 1);
  return addNode(YamlNode{at.line, target, nameIndex, NodeKind::kAlias, 0, 0}, at, index);
}

bool YamlDocument::isStandardTag(std::string_view fullTag) {
  return fullTag.starts_with(kStandardPrefix);
}

void YamlDocument::tagLastNode(std::string_view fullTag, std::string_view written) {
  NodeIndex index = static_cast<NodeIndex>(size() - 1);
  node(index).flags |= kTaggedFlag;
  bool standard = isStandardTag(fullTag);
  std::string_view key = standard ? fullTag : written;
  auto [it, added] = tagIds_.try_emplace(std::string(key), static_cast<uint32_t>(tags_.size()));
  if (added) {
    YamlTag t{std::string(written), StandardTag::kOther};
    if (standard) {
      std::string_view suffix = fullTag.substr(kStandardPrefix.size());
      t.name = "!!" + std::string(suffix);
      t.standard = standardTag(suffix);
    }
    tags_.push_back(std::move(t));
  }
  taggedNodes_.emplace_back(index, it->second);
}

}  // namespace republish
