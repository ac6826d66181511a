#include "image_list/mapping_walk.h"

namespace republish {

NodeIndex MappingWalk::mergedMapping(NodeIndex merged) const {
  const YamlNode& n = doc_.node(merged);
  NodeIndex mapping = n.kind == NodeKind::kAlias ? n.a : merged;
  return doc_.node(mapping).kind == NodeKind::kMapping ? mapping : YamlDocument::kNoNode;
}

void MappingWalk::pushSequence(NodeIndex sequence) {
  NodeIndex first = static_cast<NodeIndex>(mergeElements_.size());
  for (NodeIndex i = sequence + 1, end = doc_.node(sequence).a; i < end; i = doc_.after(i)) {
    mergeElements_.push_back(i);
  }
  frames_.push_back(
      Frame{static_cast<NodeIndex>(mergeElements_.size()), first, YamlDocument::kNoNode, true});
}

}  // namespace republish
